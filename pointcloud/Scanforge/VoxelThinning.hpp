#pragma once
// Thinning of point clouds on a voxel map: per occupied voxel the point of median height is kept,
// with the normal of the plane fitted through all points of the voxel.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/LoaderProgress.hpp>
#include <Kelbo/StringList.hpp>
#include <qtarn/Export.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Scanforge {

// Whether a lies lower than b: (height, point index) pairs ordered by height alone.
QTARN_API bool myComparison(const std::pair<double, unsigned int>& a, const std::pair<double, unsigned int>& b);

// The voxel map laid over one fragment: its box grown by one voxel on every side, counted in whole
// voxels plus one per axis, with the origin half a voxel below the grown box, so the points of the
// box fall into voxels 2 to count - 1 of each axis. An axis whose voxel size is not above 0 is not
// binned: it is one voxel across. Sizes must be finite (the entry refuses others).
class QTARN_API VoxelGrid {
public:
    // A map that holds no point.
    VoxelGrid() = default;
    VoxelGrid(const Eagle::BoundingBox& box, const Eagle::PhysicalSpace::vector& voxel);

    // False when the voxels cannot be numbered in 64 bits (a box too large for the voxel size);
    // such a map holds no point either.
    bool fits() const noexcept { return fits_; }
    uint64_t count(int axis) const noexcept { return count_[axis]; }
    // The number of voxels, count(0) * count(1) * count(2).
    uint64_t size() const noexcept { return size_; }
    const Eagle::PhysicalSpace::point& origin() const noexcept { return origin_; }

    // The key of the voxel holding p, i_x + n_x i_y + n_x n_y i_z, with i_a the nearest whole number
    // (halves away from zero) to (p_a - origin_a) / v_a. False for a point outside the map on any
    // axis, or with a coordinate that is not finite (also on an axis that is not binned).
    bool key(const Eagle::PhysicalSpace::point& p, uint64_t& key) const noexcept
    {
        if (!fits_)
            return false;
        uint64_t at[3];
        for (int a = 0; a < 3; ++a) {
            if (!(voxel_[a] > 0)) {
                if (!std::isfinite(p[a]))
                    return false;
                at[a] = 0;
                continue;
            }
            // Each axis on its own: an index past its count would give the key of another voxel.
            if (!nearestIndex((p[a] - origin_[a]) / voxel_[a], count_[a], at[a]))
                return false;
        }
        key = at[0] + count_[0] * (at[1] + count_[1] * at[2]);
        return true;
    }

private:
    // The nearest whole number to t, halves away from zero, when it lies in [0, count).
    static bool nearestIndex(double t, uint64_t count, uint64_t& index) noexcept
    {
        if (!(t > -0.5))
            return false;
        if (t >= 4503599627370496.0) { // 2^52 and above: whole numbers
            index = t < double(count) ? uint64_t(t) : count;
            return index < count;
        }
        // Below 2^52, t - trunc(t) is exact.
        uint64_t i = t > 0 ? uint64_t(t) : 0;
        if (t - double(i) >= 0.5)
            ++i;
        index = i;
        return i < count;
    }

    bool fits_ = false;
    uint64_t count_[3] = {0, 0, 0};
    uint64_t size_ = 0;
    Eagle::PhysicalSpace::point origin_{0, 0, 0};
    double voxel_[3] = {0, 0, 0};
};

// One fragment thinned: element k of each list belongs to the source point selection[k], voxels in
// the order in which their first points come. Normals are (a, b, -1) / |(a, b, -1)| of the voxel's
// plane z = a x + b y + c; a voxel of fewer than three points, or whose points give no plane, gets
// (0, 0, -1).
struct QTARN_API ThinnedPoints {
    std::vector<unsigned int> selection;
    Kelbo::StrongPtr<Fiber::MemArray<1, Eagle::PhysicalSpace::point>, Kelbo::Cacheable> positions;
    Kelbo::StrongPtr<Fiber::MemArray<1, Eagle::PhysicalSpace::vector>, Kelbo::Cacheable> normals;
    // Points outside the map, each reported with the line "out of range" on standard output.
    uint64_t outOfRange = 0;
};

// Thins the first n points (fewer than 2^32) on the map. Among points of equal height in a voxel,
// which one is kept is not fixed.
QTARN_API ThinnedPoints thinOnVoxelMap(const Fiber::MultiArray<1, Eagle::PhysicalSpace::point>& points, uint64_t n,
                                       const VoxelGrid& grid);

// Loads the files into one bundle and thins every fragment of every grid's positions into the grid
// named after the chosen grid (an empty name: the only one) with "_reducedSize" appended, at time 0
// of a new bundle written to output: "Positions", "NormalVector" and the kept points' values of the
// named fields (all fields for an empty list). With a prefix, every field but the positions goes to
// prefix/<field>.f5. The storage setting is the deflate level of the written arrays. The arguments
// unused and unusedToo and the progress object are accepted and not used. Empty on success,
// otherwise the reason; a failed write leaves no output file behind.
QTARN_API std::string
reduceSizeOfPointCloud(const Kelbo::StringListPtr& files, const std::vector<std::string>& fields,
                       const Eagle::PhysicalSpace::vector& voxel, const int& unused, const std::string& grid,
                       const double& unusedToo, const std::string& output, const int& storageSetting,
                       const std::string& prefix,
                       const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress);

} // namespace Scanforge
