/*
 * Exercises boxes from the empty state through growth, corner replacement and containment to
 * shared ownership. Corners and centres are compared exactly, which works because the inputs are
 * small numbers that halve without rounding; radii involve a square root and get a tolerant
 * comparison. The growth test keeps widening one box, so its later expectations build on the
 * earlier steps.
 */
#include <Hoxel/BoundingBox.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using Eagle::BoundingBox;
using Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase>;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Exact equality never holds for NaN, so the centre of an empty box is checked with isnan instead.
void expectPoint(point const& p, double x, double y, double z)
{
    EXPECT_EQ(p[0], x);
    EXPECT_EQ(p[1], y);
    EXPECT_EQ(p[2], z);
}

TEST(BoundingBox, DefaultMadeBoxIsEmptyAndTakesTheFirstExtentItIncludes)
{
    BoundingBox box;
    EXPECT_TRUE(box.empty());
    EXPECT_FALSE(box.inside(point(0, 0, 0)));
    EXPECT_TRUE(std::isnan(box.center()[0]));
    EXPECT_EQ(box.radius(), 0.0);

    box.include(BoundingBox()); // an empty box adds nothing
    EXPECT_TRUE(box.empty());

    // One point gives a non-empty box of radius 0, the same radius an empty box has; only empty()
    // tells them apart.
    box.include(point(1, 2, 3));
    EXPECT_FALSE(box.empty());
    expectPoint(box.lower(), 1, 2, 3);
    expectPoint(box.upper(), 1, 2, 3);
    expectPoint(box.center(), 1, 2, 3);
    EXPECT_EQ(box.radius(), 0.0);

    box.include(point(-1, 4, 3));
    box.include(point(nan, 0, 0)); // NaN takes no part; y and z still widen
    expectPoint(box.lower(), -1, 0, 0);
    expectPoint(box.upper(), 1, 4, 3);

    // This box has no extent in x and y but is not empty. Only the lower z moves, to -5, because
    // -4 is already below the upper 3.
    BoundingBox other(point(0, 0, -5), point(0, 0, -4));
    box.include(other);
    expectPoint(box.lower(), -1, 0, -5);
    expectPoint(box.upper(), 1, 4, 3);
}

TEST(BoundingBox, CornersCentreEdgesAndBall)
{
    BoundingBox box(point(0, -2, 10), point(4, 2, 11));
    EXPECT_FALSE(box.empty());
    expectPoint(box.center(), 2, 0, 10.5);
    EXPECT_EQ(box.edge(0), 4);
    EXPECT_EQ(box.edge(1), 4);
    EXPECT_EQ(box.edge(2), 1);
    EXPECT_EQ(box.maxEdge(), 4);
    // Edges 4, 4 and 1 give a squared diagonal of 16 + 16 + 1 = 33.
    EXPECT_DOUBLE_EQ(box.radius(), 0.5 * std::sqrt(33.0));

    box.setCorners(point(1, 1, 1), point(3, 3, 3));
    expectPoint(box.center(), 2, 2, 2);
    // Three edges of 2 give half of sqrt(12), which is sqrt(3) by a different rounding path.
    EXPECT_DOUBLE_EQ(box.radius(), std::sqrt(3.0));

    // A lower corner above the upper one on any axis is an empty box; corners are kept as given.
    BoundingBox flipped(point(0, 0, 1), point(1, 1, 0));
    EXPECT_TRUE(flipped.empty());
    expectPoint(flipped.lower(), 0, 0, 1);
    EXPECT_FALSE(flipped.inside(point(0.5, 0.5, 0.5)));
    EXPECT_TRUE(BoundingBox(point(nan, 0, 0), point(1, 1, 1)).empty());
}

TEST(BoundingBox, ContainmentIncludesFacesAndCanIgnoreOneAxis)
{
    const BoundingBox box(point(0, 0, 0), point(1, 2, 3));
    struct Case {
        point p;
        char axis;
        bool inside;
    };
    // A z of 99 or NaN passes once 'z' is ignored, but y = 3 still fails there. 'q' is no axis, so
    // its z of 99 is tested and refused.
    const Case cases[] = {
        {point(0, 0, 0), '\0', true},          {point(1, 2, 3), '\0', true},         {point(0.5, 1, 1.5), '\0', true},
        {point(1.0000001, 1, 1), '\0', false}, {point(0.5, -1e-12, 1), '\0', false}, {point(nan, 1, 1), '\0', false},
        {point(0.5, 1, 99), 'z', true},        {point(0.5, 1, nan), 'z', true},      {point(0.5, 3, 1), 'z', false},
        {point(7, 1, 1), 'x', true},           {point(0.5, 7, 1), 'y', true},        {point(0.5, 1, 99), 'q', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p[0] << "," << c.p[1] << "," << c.p[2] << " axis " << int(c.axis));
        // Axis '\0' in a row selects the overload without an axis.
        EXPECT_EQ(c.axis ? box.inside(c.p, c.axis) : box.inside(c.p), c.inside);
    }
}

TEST(BoundingBox, SharedThroughInterfaceReferencesAndFreedWithTheLast)
{
    // The count is compared with this starting value rather than zero, since other counted objects
    // may be alive.
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    {
        BoxRef box(new BoundingBox(point(0, 0, 0), point(1, 1, 1)));
        EXPECT_EQ(box->getInterfaceDomain(), typeid(BoundingBox));
        Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase> any(box);
        BoxRef back(any);
        ASSERT_TRUE(back.valid());
        EXPECT_EQ(back.rawptr(), box.rawptr());
        // box, any and back each hold one reference to the same object; leaving the scope drops
        // all three.
        EXPECT_EQ(box.strong_count(), 3);
        EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects + 1);
    }
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
}

} // namespace
