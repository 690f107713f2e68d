#pragma once
// The fixed phrases of the reasons our libraries give for a failure, in one place. The libraries
// write them in English, filled in by fill() (so the console and their tests read them); a program
// that shows a reason to its user shows it through qtarn/ReasonText.hpp, which finds the phrase again
// and fills in its translation. "%1" stands for a path, "%2" for the system's cause or another phrase.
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

// Every phrase, the longest first, so that a text is taken for the phrase that says most of it.
inline constexpr const char* All[] = {
    AttributesMissing,      ShapefileMissing, NoLineGavePoint, NoFootprintsWithHeights,
    CannotLoadBuildingFile, CannotWrite,      CannotRead,      NoFolder,
    TooManyLinks,           NotAFileName,     ItIsAFolder,     EmptyLink};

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
