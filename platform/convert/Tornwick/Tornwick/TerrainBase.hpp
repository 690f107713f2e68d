#pragma once
// Where buildings whose outlines carry no heights stand: on the project's terrain model ("DGM.f5",
// its rasters "DigitalElevationModel_Elevation", one per grid file; docs/bundle-format.md).
#include <Hoxel/PhysicalSpace.hpp>
#include <Kelbo/LoaderProgress.hpp>
#include <objectmodel/Reference.hpp>
#include <Tornwick/Triangulation.hpp>
#include <qtarn/Export.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Tornwick {

// Why a terrain model that is there gives no terrain.
enum class TerrainProblem { None, Unreadable, NoRaster };

class QTARN_API TerrainBase {
public:
    // Reads the terrain model file (its reading reported to the progress). Without the file (or
    // without a name) the terrain is empty; a file that cannot be read, or holds no raster, gives an
    // empty terrain too, and problem() says so.
    TerrainBase(const std::string& terrainFile,
                const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress);
    ~TerrainBase();

    bool empty() const;
    // Why a terrain model that is there gives no terrain, as a sentence for the console and as its
    // kind; empty and None otherwise.
    const std::string& problem() const;
    TerrainProblem problemKind() const;

    // The terrain's height at each point's x and y, bilinear between the raster nodes; NaN where no
    // raster holds the point with heights on the nodes around it. Where rasters overlap, the lowest.
    std::vector<double> heightsAt(const std::vector<Eagle::PhysicalSpace::point>& points) const;

    // The lowest terrain under a footprint (rings of indices into xy, the outline first, courtyards
    // after): the least of the heights at its corners (cornerHeights, by the same indices, as
    // heightsAt gave them), along its rings' edges (exact: where they cross raster lines and their
    // lowest point within a cell) and at the raster nodes inside it (inside an odd number of its
    // rings); NaN where the terrain holds none of them.
    double lowestUnder(const std::vector<Point2>& xy, const std::vector<std::vector<unsigned int>>& footprint,
                       const std::vector<double>& cornerHeights) const;

private:
    struct Raster;
    std::vector<std::unique_ptr<Raster>> rasters_;
    std::string problem_;
    TerrainProblem problemKind_ = TerrainProblem::None;
};

// "DGM.f5" in the folder of the given file (the current folder for a bare name).
QTARN_API std::string terrainModelBeside(const std::string& file);

} // namespace Tornwick
