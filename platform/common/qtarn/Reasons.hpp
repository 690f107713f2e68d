#pragma once
// The fixed phrases of the reasons our libraries give for a failure, in one place. The libraries
// write them in English, filled in by fill() (so the console and their tests read them); a program
// that shows a reason to its user shows it through qtarn/ReasonText.hpp, which finds the phrase again
// and fills in its translation. "%1" stands for a path, "%2" for the system's cause, another phrase, or a
// number or name the reason gives besides the path; "%2" may come before "%1".
#include <string>

namespace qtarn::reason {

inline constexpr char CannotWrite[] = "cannot write %1: %2";
inline constexpr char CannotRead[] = "cannot read %1: %2";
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
inline constexpr char HoldsSomethingElse[] = "it holds something else (%2)";
inline constexpr char UnknownElementType[] = "%1 of an unknown element type";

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
                                      EmptyLink};

// The phrase with "%1" and "%2" replaced by the given texts.
inline std::string fill(const char* phrase, const std::string& first = {}, const std::string& second = {})
{
    std::string text;
    for (const char* p = phrase; *p; ++p)
        if (p[0] == '%' && (p[1] == '1' || p[1] == '2'))
            text += *++p == '1' ? first : second;
        else
            text += *p;
    return text;
}

} // namespace qtarn::reason
