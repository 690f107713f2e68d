#pragma once
// Axis-aligned boxes of physical space, shared through counted references of the interface domain
// (held as Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>).
#include <Hoxel/PhysicalSpace.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

namespace Eagle {

// A centre and a radius that encloses everything the ball bounds.
class QTARN_API BoundingBall {
public:
    BoundingBall();
    BoundingBall(PhysicalSpace::point const& centre, double radius);

    PhysicalSpace::point const& center() const { return centre_; }
    double radius() const { return radius_; }

protected:
    PhysicalSpace::point centre_;
    double radius_;
};

// A box of two corners, closed on every face. A default-made box is empty: its lower corner is
// +infinity and its upper corner -infinity on every axis, so it contains nothing and the first
// point or box it includes becomes its extent. The ball part always follows the corners: its
// centre is the box centre and its radius half the diagonal (NaN centre and radius 0 when empty).
class QTARN_API BoundingBox : public Kelbo::Interface<BoundingBox>, public BoundingBall {
public:
    BoundingBox();
    // The corners are taken as they are; a lower coordinate above the upper one leaves the box empty.
    BoundingBox(PhysicalSpace::point const& lower, PhysicalSpace::point const& upper);
    ~BoundingBox() override;

    PhysicalSpace::point const& lower() const { return lower_; }
    PhysicalSpace::point const& upper() const { return upper_; }
    void setCorners(PhysicalSpace::point const& lower, PhysicalSpace::point const& upper);

    // True when some axis has no extent at all (lower above upper, or a NaN corner).
    bool empty() const;

    // Upper minus lower on one axis (0, 1, 2); negative or NaN for an empty box.
    double edge(int axis) const { return upper_[axis] - lower_[axis]; }
    // The largest of the three edges.
    double maxEdge() const;

    // Containment with both faces included, on all three axes.
    bool inside(PhysicalSpace::point const& p) const;
    // Containment ignoring one axis: 'x', 'y' or 'z' leaves that axis out (inside(p, 'z') asks
    // whether p lies over the box's ground rectangle). Any other character tests all three axes.
    bool inside(PhysicalSpace::point const& p, char ignoredAxis) const;

    // Grows the box to contain a point or another box; an empty other box changes nothing.
    void include(PhysicalSpace::point const& p);
    void include(BoundingBox const& other);

private:
    void updateBall();

    PhysicalSpace::point lower_;
    PhysicalSpace::point upper_;
};

} // namespace Eagle
