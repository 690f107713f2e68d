/*
 * Derives a cell size from the extents of the points' bounding box and their number, and stores it
 * on the creator as the one-element attribute "CellSize". Data that does not consist of points is
 * passed over as a success, while a missing or tiny box or a count of 0 ends in false before
 * anything is stored.
 */
#include <Scanforge/CellSize.hpp>

#include <Hoxel/PhysicalSpace.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <fiberarrays/ElementTypes.hpp> // chunks of doubles: the library's exported instantiation
#include <Ackra/FiberTypeBase.hpp>
#include <Ackra/MemArrayProperties.hpp>
#include <Kelbo/Ageable.hpp>
#include <objectmodel/Chunk.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Scanforge {

namespace {

// The point count as the attribute's writers have always held it: 32 bits.
bool pointCount(Fiber::CreativeArrayBase& creator, uint32_t& n)
{
    const auto size = Fiber::getSize(creator);
    if (!size || (size->rank() > 0 && !size->getSize().extents()))
        return false;
    uint32_t product = 1;
    for (int k = 0; k < size->rank(); ++k)
        product *= uint32_t(size->extent(k));
    n = product;
    return n != 0;
}

double estimate(double dx, double dy, double dz, double diag, uint32_t n)
{
    double extent[3] = {dx, dy, dz};
    std::sort(extent, extent + 3);
    const double a = extent[0], b = extent[1], c = extent[2];
    // The sum equals a + b + c, so s / c runs from 1 for a line over 2 for a flat square to 3 for
    // a cube, and e from 1.8 over 2 to 2.2. A flat square of 100 by 100 with 10000 points gets
    // 141.4 * 10000^(-1/2), about 1.41.
    const double s = 2 * (b - a) + 3 * a + (c - b);
    const double e = (s * (1 / c) - 2) * 0.2 + 2;
    const double cell = diag * std::pow(double(n), -1 / e);
    if (cell > 20)
        return 20;
    return cell >= 5e-5 ? cell : 5e-5; // NaN gives the floor too
}

} // namespace

bool setCellSizeAttribute(Fiber::CreativeArrayBase& creator, double factor)
{
    const Kelbo::StrongPtr<Fiber::MemArrayProperties, Kelbo::InterfaceBase> properties(
        creator.getInterface(typeid(Fiber::MemArrayProperties)));
    if (!properties || properties->getType() != typeid(Eagle::PhysicalSpace::point))
        return true;

    Fiber::BoundingBoxRef box;
    Fiber::ExpandBBox(box, creator, 0);
    if (!box)
        return false;
    const double dx = box->upper()[0] - box->lower()[0];
    const double dy = box->upper()[1] - box->lower()[1];
    const double dz = box->upper()[2] - box->lower()[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    // Also keeps the longest extent above 0, by which the estimate divides.
    if (d2 < 1e-12)
        return false;
    uint32_t n = 0;
    if (!pointCount(creator, n))
        return false;

    double cell = estimate(dx, dy, dz, std::sqrt(d2), n);
    // Applied after the limits of 5e-5 and 20, so the stored value may lie outside them; a factor
    // of 0 or below leaves the estimate as it is.
    if (factor > 0)
        cell *= factor;

    const Kelbo::Attributes::chunk_ref_t chunk(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, cell));
    // The process-wide section the normal-vector worker also takes around its bundle access.
#pragma omp critical
    {
        creator.setAttribute("CellSize", chunk);
        creator.setAge(Kelbo::Ageable::nextAge());
    }
    return true;
}

} // namespace Scanforge
