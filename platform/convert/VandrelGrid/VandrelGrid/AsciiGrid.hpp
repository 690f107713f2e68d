#pragma once
// ESRI ASCII grids and their conversion into the terrain model "DGM.f5".
//
// A grid file holds a header of keyword-value lines (case ignored, any order, each once): "ncols",
// "nrows", "xllcorner" or "xllcenter", "yllcorner" or "yllcenter", "cellsize" and, optionally,
// "NODATA_value"; then nrows rows of ncols heights, the northernmost row first, numbers separated
// by blanks, tabs or line ends.
#include <Kelbo/LoaderProgress.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Marivolt {

struct QTARN_API AsciiGrid {
    uint64_t ncols = 0, nrows = 0;
    // The centre of the south-western cell (a corner given in the file is moved by half a cell).
    double xllcenter = 0, yllcenter = 0;
    double cellsize = 0;
    bool hasNodata = false;
    double nodata = 0;
    // ncols * nrows heights, row by row from the south, west to east within a row; the cells of
    // NODATA_value hold NaN.
    std::vector<double> heights;

    double height(uint64_t i, uint64_t j) const { return heights[j * ncols + i]; }
    // The centre of cell (i, j), i counted eastwards, j northwards.
    double x(uint64_t i) const { return xllcenter + double(i) * cellsize; }
    double y(uint64_t j) const { return yllcenter + double(j) * cellsize; }
};

// Reads a grid from text. Throws std::runtime_error naming the line and what is wrong when the text
// is not a complete grid: a missing, repeated or unknown keyword, a size that is not a positive
// count or too large, a cell size that is not positive, a word that is no number, cells whose
// centres, edges or extent are beyond the finite doubles, too few or too many heights.
QTARN_API AsciiGrid readAsciiGrid(const char* text, std::size_t size);

// Reads a grid file; the reason of a failure names the file.
QTARN_API AsciiGrid readAsciiGridFile(const std::string& file);

// The largest grid read, in cells.
inline constexpr uint64_t MaxGridCells = uint64_t(1) << 30;

// Converts the grid files into one terrain model written to output, one fragment per file (named
// after the file) in each of the grids "DigitalElevationModel_Pointcloud" (the centres of the cells
// that hold a height, with "Positions" and the unit normals "Normals", bivectors) and
// "DigitalElevationModel_Elevation" (a uniform raster of the cell centres with the field
// "Elevation", NaN where the grid has no data). Every fragment's positions carry "CellSize".
// Empty on success; otherwise the reason, and the output is as it was.
QTARN_API std::string
convertAsciiGridsToDGM(const std::vector<std::string>& files, const std::string& output,
                       const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress);

} // namespace Marivolt
