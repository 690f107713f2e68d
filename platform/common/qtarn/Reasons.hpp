/*
 * Turns failures into English sentences that can later be taken apart again. fill() joins a phrase
 * and its parts into one plain string, which no longer says which phrase it came from;
 * reasonText() finds that out by trying the entries of All in order and taking the first whose
 * fixed text fits. Each wording is therefore message, search pattern and translation key at once,
 * and changing it affects all three. A new phrase has to be entered in All as well, or
 * reasonText() does not look for it and its reason is not translated as that phrase.
 */
#pragma once
// The fixed phrases of the reasons our libraries give for a failure, in one place. The libraries
// write them in English, filled in by fill() (so the console and their tests read them); a program
// that shows a reason to its user shows it through qtarn/ReasonText.hpp, which finds the phrase again
// and fills in its translation. "%1" stands for a path, "%2" and "%3" for the system's cause, another
// phrase, or a number or name the reason gives besides the path, in any order.
#include <string>

namespace qtarn::reason {

// The cause may itself be a filled-in phrase: "/a/b" with fill(NoFolder, "/a") gives "cannot write
// /a/b: no folder /a". reasonText() ends the path at the first ": " after "cannot write ", takes
// the rest up to the end as the cause, and calls itself on that, which finds NoFolder.
inline constexpr char CannotWrite[] = "cannot write %1: %2";
inline constexpr char CannotRead[] = "cannot read %1: %2";
// A phrase without a placeholder is recognised only when the whole text equals it, so NotAFile and
// NotAFileName cannot be confused although one begins with the other. It can stand alone or as the
// cause within another phrase.
inline constexpr char ItIsAFolder[] = "it is a folder";
inline constexpr char NoFolder[] = "no folder %1";
inline constexpr char TooManyLinks[] = "too many symbolic links";
inline constexpr char NotAFileName[] = "not a file name";
inline constexpr char EmptyLink[] = "empty link";
inline constexpr char CannotLoadBuildingFile[] = "cannot load the building file %1";
inline constexpr char NoFootprintsWithHeights[] = "the building files hold no footprints with heights";
inline constexpr char NoLineGavePoint[] = "no line gave a point (a header line alone? another delimiter?)";
inline constexpr char ShapefileMissing[] =
    "cannot read the shapefile %1 (.shp and .shx): a file is missing or not a regular file";
inline constexpr char AttributesMissing[] =
    "the attributes of %1 (.dbf) are missing: they hold the building heights (HEIGHT, HOEHE or MEASUREDHE)";
inline constexpr char ShapefileNoHeader[] = "cannot read the shapefile %1 (.shp and .shx): no shapefile header";
inline constexpr char ShapefileIndexCutShort[] =
    "cannot read the shapefile %1 (.shp and .shx): the index (.shx) is cut short";
inline constexpr char ShapefileUnreadable[] = "cannot read the shapefile %1 (.shp and .shx)";
inline constexpr char ShapefileCutShort[] = "the shapefile %1 is cut short: its shapes cannot be read";
// The number comes before the path in the sentence, yet the path is still the first argument of
// fill(): "a.shp" and "7" give "shape 7 of a.shp cannot be read: its record lies outside the
// .shp". reasonText() sorts the placeholders by their place to cut the text, then hands the parts
// on by their number.
inline constexpr char ShapeOutsideShp[] = "shape %2 of %1 cannot be read: its record lies outside the .shp";
inline constexpr char ShapeUnreadable[] = "shape %2 of %1 cannot be read";
inline constexpr char ShapePartsOutOfOrder[] = "shape %2 of %1 has parts out of order";
inline constexpr char ShapeCoordinateNotANumber[] = "shape %2 of %1 has a coordinate that is not a number";
inline constexpr char ShapeShortRing[] = "shape %2 of %1 has a ring of fewer than three points";
inline constexpr char ShapeOfAnotherType[] = "shape %2 of %1 is of another type than the file";
inline constexpr char ShapeNoValidHeight[] = "shape %2 of %1 has no valid height";
inline constexpr char ShapeNoHeight[] = "shape %2 of %1 has no height";
inline constexpr char AttributesUnreadable[] = "cannot read the attributes of %1 (.dbf)";
inline constexpr char AttributesCutShort[] = "the attributes of %1 (.dbf) are cut short";
inline constexpr char AttributesDoNotMatch[] = "the attributes of %1 (.dbf) do not match its shapes";
inline constexpr char FieldNotNumeric[] = "the field %2 of %1 is not numeric";
inline constexpr char NoHeightField[] = "the shapefile %1 has no height field (HEIGHT, HOEHE or MEASUREDHE)";
inline constexpr char WrongShapeType[] =
    "the shapefile %1 holds shapes of the type %2; building outlines are Polygon, PolygonZ or PolyLineZ";
inline constexpr char NoClosedRing[] = "the shapefile %1 holds no closed ring";
inline constexpr char TooManyPoints[] = "the shapefile %1 holds too many points";
inline constexpr char NoMemoryForShapes[] = "not enough memory for the shapes of %1";
// There is no "%1" here, so the text in brackets has to be passed as the second argument with an
// empty first one. The translation keeps "%2"; QString::arg() replaces the lowest-numbered
// placeholder present, whatever its number.
inline constexpr char HoldsSomethingElse[] = "it holds something else (%2)";
// Nothing fixed stands before the placeholder, so every text with this ending fits, and all that
// precedes it becomes "%1", which is decoded as a file name and not translated.
inline constexpr char UnknownElementType[] = "%1 of an unknown element type";
inline constexpr char CannotOpen[] = "cannot open %1: %2";
inline constexpr char NotAFile[] = "not a file";
inline constexpr char GridLine[] = "%1, line %2: %3";
inline constexpr char GridUnknownKeyword[] = "unknown keyword %2";
inline constexpr char GridSecondKeyword[] = "a second %2";
inline constexpr char GridKeywordWithoutValue[] = "%2 without a value";
inline constexpr char GridNcolsNotCount[] = "ncols %2 is no positive count";
inline constexpr char GridNrowsNotCount[] = "nrows %2 is no positive count";
// The phrases ending in "is no finite number" are told apart by their beginnings alone, so each
// beginning has to stay distinct.
inline constexpr char GridXNotNumber[] = "the x of the lower left %2 is no finite number";
inline constexpr char GridYNotNumber[] = "the y of the lower left %2 is no finite number";
inline constexpr char GridCellSizeNotNumber[] = "cellsize %2 is no finite number";
inline constexpr char GridNoDataNotNumber[] = "NODATA_value %2 is no finite number";
inline constexpr char GridHeightNotNumber[] = "the height %2 is no finite number";
inline constexpr char GridCellSizeNotPositive[] = "cellsize %2 is not positive";
inline constexpr char GridHeaderLacks[] = "the header has no %2";
inline constexpr char GridBeyondNumbers[] = "the lower left cell lies beyond the numbers";
inline constexpr char GridExtentXBeyondNumbers[] = "the grid's extent in x lies beyond the numbers";
inline constexpr char GridExtentYBeyondNumbers[] = "the grid's extent in y lies beyond the numbers";
inline constexpr char GridTextTooShort[] = "the text is too short for the %2 heights of the grid";
// Both numbers are causes, not paths, so the first argument stays empty: fill(GridEndsEarly, {},
// "10", "12") gives "the grid ends after 10 of 12 heights".
inline constexpr char GridEndsEarly[] = "the grid ends after %2 of %3 heights";
inline constexpr char GridTooManyHeights[] = "more than the %2 heights of the grid";
inline constexpr char NoGridFile[] = "no grid file";
inline constexpr char NoCellWithHeight[] = "no cell of the grids holds a height";
inline constexpr char NoMemoryForGrids[] = "not enough memory for the grids";
inline constexpr char NoPositionsColumn[] = "no column \"positions\" of points gives the positions";
inline constexpr char TwoColumnsOneField[] = "two columns would make the field %2";
inline constexpr char NoMemoryForPoints[] = "not enough memory for the points of the files";
inline constexpr char NoBuildingToTriangulate[] = "no building to triangulate";
inline constexpr char NoMemoryForBuildingModel[] = "not enough memory for the building model";
// Counts are handed over as text in the second place: fill(FootprintsNotTriangulated, {}, "3")
// begins with "3 footprints". As the placeholder opens the phrase, only the ending identifies it.
inline constexpr char FootprintsNotTriangulated[] = "%2 footprints could not be triangulated (crossing outlines)";
inline constexpr char RingsNotTriangulated[] = "%2 rings could not be triangulated (no area or crossing)";

// Every phrase, the most specific first: a phrase whose text another phrase's text may hold around a
// filled-in part (such as "shape %2 of %1 cannot be read" within its longer form) comes after it.
inline constexpr const char* All[] = {AttributesMissing,
                                      ShapefileMissing,
                                      ShapefileNoHeader,
                                      ShapefileIndexCutShort,
                                      ShapefileUnreadable,
                                      ShapefileCutShort,
                                      ShapeOutsideShp,
                                      ShapeUnreadable,
                                      ShapePartsOutOfOrder,
                                      ShapeCoordinateNotANumber,
                                      ShapeShortRing,
                                      ShapeOfAnotherType,
                                      ShapeNoValidHeight,
                                      ShapeNoHeight,
                                      AttributesUnreadable,
                                      AttributesCutShort,
                                      AttributesDoNotMatch,
                                      FieldNotNumeric,
                                      NoHeightField,
                                      WrongShapeType,
                                      NoClosedRing,
                                      TooManyPoints,
                                      NoMemoryForShapes,
                                      NoLineGavePoint,
                                      NoFootprintsWithHeights,
                                      CannotLoadBuildingFile,
                                      CannotWrite,
                                      CannotRead,
                                      NoFolder,
                                      HoldsSomethingElse,
                                      UnknownElementType,
                                      TooManyLinks,
                                      NotAFileName,
                                      ItIsAFolder,
                                      EmptyLink,
                                      CannotOpen,
                                      NotAFile,
                                      GridLine,
                                      GridUnknownKeyword,
                                      GridSecondKeyword,
                                      GridKeywordWithoutValue,
                                      GridNcolsNotCount,
                                      GridNrowsNotCount,
                                      GridXNotNumber,
                                      GridYNotNumber,
                                      GridCellSizeNotNumber,
                                      GridNoDataNotNumber,
                                      GridHeightNotNumber,
                                      GridCellSizeNotPositive,
                                      GridHeaderLacks,
                                      GridBeyondNumbers,
                                      GridExtentXBeyondNumbers,
                                      GridExtentYBeyondNumbers,
                                      GridTextTooShort,
                                      GridEndsEarly,
                                      GridTooManyHeights,
                                      NoGridFile,
                                      NoCellWithHeight,
                                      NoMemoryForGrids,
                                      NoPositionsColumn,
                                      TwoColumnsOneField,
                                      NoMemoryForPoints,
                                      NoBuildingToTriangulate,
                                      NoMemoryForBuildingModel,
                                      FootprintsNotTriangulated,
                                      RingsNotTriangulated};

// The phrase with "%1", "%2" and "%3" replaced by the given texts.
inline std::string fill(const char* phrase, const std::string& first = {}, const std::string& second = {},
                        const std::string& third = {})
{
    // The result is built in one pass and inserted texts are not scanned again, so a path that
    // contains "%2" keeps those characters.
    std::string text;
    // Looking at p[1] stays within the phrase, because p[0] is '%' and at worst the terminating
    // zero follows. On a placeholder, ++p moves to the digit before the argument is chosen, and
    // the loop's own ++p then steps past it. A '%' before any other character is copied as it is.
    for (const char* p = phrase; *p; ++p)
        if (p[0] == '%' && (p[1] == '1' || p[1] == '2' || p[1] == '3'))
            text += *++p == '1' ? first : p[0] == '2' ? second : third;
        else
            text += *p;
    // An argument that was not given is an empty string, so its placeholder vanishes without an
    // error: fill(NoFolder) gives "no folder ".
    return text;
}

} // namespace qtarn::reason
