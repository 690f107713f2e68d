#pragma once
// How each point stands within its horizontal surroundings: the square window of half-width radius
// around it, [x - h, x + h) × [y - h, y + h), lower bounds included and upper ones not, z ignored. The
// half-width h is the radius rounded to single precision (0.1 reads 0.100000001490116...).
//
// Both operations index the points with a quadtree over the given box (a point outside it is reported
// and left out of every window) and write entry i of the result for point i, for every point. They
// answer false, with a console line and nothing written, when the box is null, the result holds fewer
// entries than there are points, or the radius is negative or not a number.
#include <Hoxel/BoundingBox.hpp>
#include <fiberarrays/MultiArray.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

// The relative height: the point's height above the lowest point of its window, in the unit of z,
// 0 for a window without points.
class QTARN_API RelativeHeightBox {
public:
    double radius = 1.0; // the window's half-width

    bool compute(MultiArray<1, float>& result, MultiArray<1, Eagle::PhysicalSpace::point> const& positions,
                 Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box) const;
};

// The relative belows: the share of the window's points strictly lower than the point, scaled to
// 0 to 255 and truncated; 255 for a window without points. A point in its own window never counts
// itself, so it reads at most trunc((n - 1) / n × 255).
class QTARN_API RelativeBelowsBox {
public:
    double radius = 1.0; // the window's half-width

    bool compute(MultiArray<1, unsigned char>& result, MultiArray<1, Eagle::PhysicalSpace::point> const& positions,
                 Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box) const;
};

} // namespace Fiber
