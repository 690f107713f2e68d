/*
 * Gives each point a value that tells how it stands among the points of its window: its height
 * above the lowest of them, or the share of them below it as a byte. Each gatherer holds the state
 * of one point at a time. RelativeWindow::compute makes one per thread, calls start for a point,
 * take for each index in the window and then entry, whose answer goes to the point's own place in
 * the result.
 */
#include <Scanforge/RelativeHeights.hpp>

#include "RelativeWindow.hpp"

namespace Fiber {

namespace {
// The height above the lowest point of the window, 0 for an empty window.
struct HeightAboveLowest {
    MultiArray<1, Eagle::PhysicalSpace::point> const& positions;
    double z = 0.0;
    double lowest = 0.0;
    bool any = false;

    explicit HeightAboveLowest(MultiArray<1, Eagle::PhysicalSpace::point> const& positions) : positions(positions) {}
    void start(Eagle::PhysicalSpace::point const& p)
    {
        z = p[2];
        // Clearing this flag is enough, since the first take then overwrites the old lowest.
        any = false;
    }
    void take(unsigned long long j)
    {
        const double zj = positions[j][2];
        lowest = any ? std::min(lowest, zj) : zj;
        any = true;
    }
    float entry() const { return any ? static_cast<float>(z - lowest) : 0.0f; }
};
} // namespace

bool RelativeHeightBox::compute(MultiArray<1, float>& result,
                                MultiArray<1, Eagle::PhysicalSpace::point> const& positions,
                                Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box) const
{
    return RelativeWindow::compute<HeightAboveLowest>(result, positions, box, radius);
}

namespace {
// The share of the window's points strictly lower than the point, of 255; 255 for an empty window.
struct ShareBelow {
    MultiArray<1, Eagle::PhysicalSpace::point> const& positions;
    double z = 0.0;
    unsigned long long lower = 0;
    unsigned long long all = 0;

    explicit ShareBelow(MultiArray<1, Eagle::PhysicalSpace::point> const& positions) : positions(positions) {}
    void start(Eagle::PhysicalSpace::point const& p)
    {
        z = p[2];
        lower = all = 0;
    }
    void take(unsigned long long j)
    {
        lower += positions[j][2] < z;
        ++all;
    }
    unsigned char entry() const
    {
        // The cast cuts the fraction: 3 lower points of 4 give 191.25, stored as 191. A point
        // found in its own window is not lower than itself, so it then stays below 255.
        return all ? static_cast<unsigned char>(double(lower) / double(all) * 255.0) : static_cast<unsigned char>(255);
    }
};
} // namespace

bool RelativeBelowsBox::compute(MultiArray<1, unsigned char>& result,
                                MultiArray<1, Eagle::PhysicalSpace::point> const& positions,
                                Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box) const
{
    return RelativeWindow::compute<ShareBelow>(result, positions, box, radius);
}

} // namespace Fiber
