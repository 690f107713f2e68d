#pragma once
// Building models: the intermediate bundle files of the shapefile converter (a line set "Buildings"
// of rings with the vertex fields "Shape" and "Height") become one triangulated surface.
#include <Kelbo/LoaderProgress.hpp>
#include <objectmodel/Reference.hpp>
#include <Kelbo/StringList.hpp>
#include <Tornwick/TerrainBase.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Tornwick {

// Codes of the building-model conversions.
enum LODResult : int {
    LODDone = 0,
    LODBadArguments = 1, // no list, no output name
    LODCannotLoad = 2,   // a listed file exists but cannot be read, or holds no rings
    LODNoBuildings = 3,  // nothing to triangulate (for LOD1: a ring without a height)
    LODCannotWrite = 4   // the output cannot be written
};

// The grid of the intermediate files.
inline constexpr char LODInputGrid[] = "Buildings";

// Extrudes every footprint (an outline with its courtyards, from the rings of one shape) from its
// lowest point to that plus the shape's height: floor, roof and two triangles per wall edge, one
// closed surface per footprint. Fails with LODNoBuildings when a ring has no height (the inputs are
// no LOD1 data). A listed file that does not exist is skipped (its shapefile failed). The output
// grid is written at time 0; the output file is replaced only by a complete one. Footprints without
// z stand on the terrain model beside the output (terrainModelBeside); when it is there but gives no
// terrain, they stand at z = 0 and terrainProblem, when given, says why.
QTARN_API int convertLOD1toTIN(const Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>& files,
                               const std::string& output,
                               const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress,
                               const std::string& gridName, TerrainProblem* terrainProblem = nullptr);

// Triangulates every ring in its best-fit plane, as the rings stand (roof faces, walls); inputs as
// for convertLOD1toTIN.
QTARN_API int convertLOD2toTIN(const Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>& files,
                               const std::string& output,
                               const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress,
                               const std::string& gridName);

} // namespace Tornwick
