#pragma once
// The shapefile converter: one shapefile (.shp with its .shx and .dbf) of building outlines becomes
// one bundle file holding a line set. docs/building-models.md gives the layout and the field names.
#include <Kelbo/LoaderProgress.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <string>

// What one conversion is asked to do. The numbers are kept for the callers' sake; this converter
// reads only the file names and the grid name.
struct ConversionArgs {
    int32_t reserved[6] = {0, 0, 0, 0, 0, 0};
    int32_t version = 1;
    int32_t reservedFlags[5] = {0, 0, 0, 0, 0};
    double reservedShift[3] = {0.0, 0.0, 0.0};
    std::string outputFile;
    std::string gridName;
    std::string inputFile;
    std::string reservedText;
};

namespace Umrissa {

// Vertex fields of the line set beside the positions: every vertex of a ring carries its shape's
// number in the shapefile and the shape's building height (NaN when the file has no height field).
inline constexpr char ShapeField[] = "Shape";
inline constexpr char HeightField[] = "Height";
// The positions carry the shapefile's shape type (unsigned int): 5 Polygon, outlines without z (their
// z is 0); 13 PolyLineZ; 15 PolygonZ.
inline constexpr char ShapeTypeAttribute[] = "ShapeType";

} // namespace Umrissa

// Converts the shapefile of args.inputFile into the bundle file args.outputFile with the grid
// args.gridName at time 0: the shapes' rings (closed, the first vertex repeated at the end) as
// index lists over the vertices. An existing output file is replaced only by a complete one.
// Answers "" on success, else the reason in UTF-8.
QTARN_API std::string ShapefileToF5(ConversionArgs& args,
                                    const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress);
