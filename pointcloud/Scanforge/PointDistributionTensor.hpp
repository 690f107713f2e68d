#pragma once
// The distribution tensor of a point's neighbours: the mean outer product of their offsets from the
// point, packed as xx, xy, yy, xz, yz, zz.
#include <Hoxel/PhysicalSpace.hpp>
#include <Scanforge/SymmetricEigen.hpp>
#include <fiberarrays/MemArray.hpp>

#include <map>

namespace Fiber::PointCloud {

using Metric = Eagle::LowerTriangular<3, double>;

// Neighbours (squared distance, index) are walked in the order given; those within 0.01 of the
// centre (the centre itself among them) and those at no number distance are left out, and at most
// limit are used.
template <class Neighbours, class Array>
Metric pointDistributionTensor(const Neighbours& neighbours, const Array& points, const MultiIndex<1>& centre,
                               unsigned long long limit)
{
    Metric t{};
    unsigned long long count = 0;
    const Eagle::PhysicalSpace::point c = points[centre[0]];
    for (const auto& [key, j] : neighbours) {
        if (!(key >= 0.0001))
            continue;
        if (count == limit)
            break;
        const Eagle::PhysicalSpace::point p = points[j];
        const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        t.entries[0] += dx * dx;
        t.entries[1] += dx * dy;
        t.entries[2] += dy * dy;
        t.entries[3] += dx * dz;
        t.entries[4] += dy * dz;
        t.entries[5] += dz * dz;
        ++count;
    }
    if (count) {
        const double r = 1.0 / double(count);
        for (double& v : t.entries)
            v *= r;
    }
    return t;
}

// Neighbours are walked nearest first; those within 0.01 of the centre (the centre itself among
// them) and those at no number distance are left out, and at most limit are used. radius is not used.
template <int Order, class Array>
Metric computePointDistributionTensor(const std::multimap<double, unsigned long long>& neighbours, const Array& points,
                                      const MultiIndex<1>& centre, const unsigned long long& limit,
                                      const double& /*radius*/)
{
    return pointDistributionTensor(neighbours, points, centre, limit);
}

} // namespace Fiber::PointCloud
