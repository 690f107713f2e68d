#pragma once
// Height mapping: a converter that sets the z of the positions in its bundle (the target) from a
// height raster or from the nearest point of another cloud, and saves the bundle to its output file.
//
// From a cloud, each target position takes the z of the nearest source point found within a radius
// that starts at SearchRadius and doubles while it stays below MaxRadius: in x and y in a quadtree
// (Modus 0, "2.5D"), or in space in an octree (Modus 1, "3D"). The first query is made whatever the
// radii; a radius that cannot grow (not above 0, not a number) ends the search after it, as does a
// MaxRadius that is not a number. Heights are kept as floats, one per source point.
//
// Either operation answers the empty text after it saved the bundle; otherwise a message, with no
// target position changed and nothing saved (a failed save: the earlier output file stays whole).
// Single-threaded.
#include <Scanforge/OcTree.hpp>
#include <Pivran/Pivran.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Scanforge {

class QTARN_API MapHeightOnPositions : public Tornwick::Pivran {
public:
    MapHeightOnPositions(const std::string& SourceRasterName, const std::string& SourceRasterFieldName,
                         const std::string& SourcePoinCloudName, const std::string& GridNameSource,
                         const bool& RemoveDuplicatedPoints, const int& Modus, const double& SearchRadius,
                         const double& MaxRadius, const bool& InitializeHeights, const double& InitialHeight);
    ~MapHeightOnPositions() override;

    // The parameters as text, each line led by a line break.
    std::string printSecondary() override;

    // Answers 1; the work is done by the two operations below.
    int Run() override;

    // Heights interpolated from the raster field SourceRasterFieldName of the uniform grid in the
    // file SourceRasterName, onto the last target grid the filters take.
    std::string mapWithRaster();

    // Heights from the cloud in the file SourcePoinCloudName: its last grid taken when the grid
    // filter is asked with GridNameSource, of which the fragments first to last (counted from 0,
    // inclusive) are indexed; then the positions of every target grid the filters take.
    std::string mapWithPointCloud(int first, int last);

    std::string SourceRasterName;
    std::string SourceRasterFieldName;
    std::string SourcePoinCloudName; // spelled so
    std::string GridNameSource;
    bool RemoveDuplicatedPoints;
    int Modus;
    double SearchRadius;
    double MaxRadius;
    bool InitializeHeights;
    double InitialHeight;

    // The source's index, kept after the call that built it; null until then.
    Kelbo::StrongPtr<Eagle::QuadTree<unsigned long long>, Eagle::QuadTree<unsigned long long>::reference_domain_t>
        SourceQuadTree;
    Kelbo::StrongPtr<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>::reference_domain_t>
        SourceOcTree;
};

} // namespace Scanforge
