/*
 * Checks the memory layout, arithmetic, conversions and default construction of the geometry
 * types. Where rounding or plain copying is at stake, doubles are compared bit by bit; elsewhere
 * the inputs are chosen so that exact equality holds. Default construction is observed by building
 * objects over a known byte pattern.
 */
#include <Hoxel/PhysicalSpace.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>
#include <string>

namespace {
using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

template <class A> void expectComponents(A const& a, double x, double y, double z)
{
    EXPECT_EQ(a[0], x);
    EXPECT_EQ(a[1], y);
    EXPECT_EQ(a[2], z);
}

// Value-initialises a T over a byte pattern and checks that no byte changed.
template <class T> void expectUntouchedByValueInitialisation()
{
    // T() with parentheses would zero a type whose default constructor is merely defaulted; an
    // empty constructor written out by hand prevents that, and this check notices if one is
    // replaced by "= default".
    alignas(T) unsigned char storage[sizeof(T)];
    std::memset(storage, 0xA5, sizeof storage);
    ::new (static_cast<void*>(storage)) T();
    unsigned char pattern[sizeof(T)];
    std::memset(pattern, 0xA5, sizeof pattern);
    EXPECT_EQ(std::memcmp(storage, pattern, sizeof(T)), 0) << typeid(T).name();
}

bool sameBits(double a, double b)
{
    // Unlike ==, comparing bytes separates -0.0 from 0.0 and lets a NaN match itself.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PhysicalSpace, LayoutIsThreeConsecutiveDoublesXFirst)
{
    point p(1, 2, 3);
    double const* d = reinterpret_cast<double const*>(&p);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 2);
    EXPECT_EQ(d[2], 3);
    EXPECT_EQ(sizeof(vector), 24u);
    EXPECT_EQ(alignof(point), alignof(double));

    // Through their bases both are fixed arrays of three doubles.
    Eagle::FixedArray<double, 3> const& a = vector(4, 5, 6);
    expectComponents(a, 4, 5, 6);
}

TEST(PhysicalSpace, PointAndVectorArithmeticIsExact)
{
    point const p(1, 2, 3);
    // Halves and small integers are exact in binary, so the sums need no tolerance.
    vector const v(0.5, 0.5, 0.5);
    expectComponents(p + v, 1.5, 2.5, 3.5);
    expectComponents(p - v, 0.5, 1.5, 2.5);
    expectComponents(2.0 * vector(1, -2, 3), 2, -4, 6);
    // The reciprocal of 4 is exactly 0.25, so multiplying by it loses nothing.
    expectComponents(vector(1, 2, 3) / 4.0, 0.25, 0.5, 0.75);
}

TEST(PhysicalSpace, DivisionMultipliesByOneReciprocal)
{
    vector const v(1, 2, 7);
    vector const q = v / 3.0;
    double const r = 1.0 / 3.0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sameBits(q[i], v[i] * r)) << i;
    // A division per component rounds differently here, which shows the reciprocal is used.
    EXPECT_FALSE(sameBits(7.0 / 3.0, 7.0 * r));

    // The reciprocal of 0.0 is infinity, and 0 times infinity gives NaN in the middle component.
    vector const z = vector(1, 0, -2) / 0.0;
    EXPECT_EQ(z[0], INFINITY);
    EXPECT_TRUE(std::isnan(z[1]));
    EXPECT_EQ(z[2], -INFINITY);
}

TEST(PhysicalSpace, ConversionsKeepEveryBit)
{
    // A value that is inexact in binary, a huge one and the smallest subnormal would expose
    // narrowing to float on the way.
    vector const v(0.1, -1e300, 5e-324);
    using CoordinatePoint = Eagle::Coordinates<Eagle::Cartesian3D, double>::point;
    // The vector converts through its FixedArray base into the coordinate point, and from there
    // into a PhysicalSpace point.
    point const p = point(CoordinatePoint(v));
    vector const back(p);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sameBits(back[i], v[i])) << i;

    vector w(9, 9, 9);
    // Assigning a temporary goes through the move assignment.
    w = vector(7, 8, 9);
    expectComponents(w, 7, 8, 9);

    point q(1, 2, 3);
    q[0] = -1;
    q[2] = 30;
    expectComponents(q, -1, 2, 30);
}

TEST(PhysicalSpace, DefaultConstructionSetsComponentsOnlyWhereDefined)
{
    // Points, vectors and colours stay unset even when value-initialised; bivectors start at zero.
    expectUntouchedByValueInitialisation<point>();
    expectUntouchedByValueInitialisation<vector>();
    expectUntouchedByValueInitialisation<Eagle::rgba_float_t>();
    expectUntouchedByValueInitialisation<Eagle::rgb8_t>();
    expectComponents(Eagle::PhysicalSpace::bivector(), 0, 0, 0);
    expectComponents(Eagle::PhysicalSpace::bivector(0, 0, 1), 0, 0, 1);

    Eagle::rgba_float_t const c(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(c[0], 0.25f);
    EXPECT_EQ(c[3], 1.0f);
    EXPECT_EQ(sizeof(Eagle::rgb8_t), 3u);
}

TEST(PhysicalSpace, ChartTagsNameTheirComponents)
{
    struct Case {
        // Strings make the comparison one of characters; EXPECT_EQ on two char pointers would
        // compare addresses.
        std::string got, want;
    };
    Case const cases[] = {
        {Eagle::Cartesian3D::coordinate_name(0), "x"}, {Eagle::Cartesian3D::coordinate_name(1), "y"},
        {Eagle::Cartesian3D::coordinate_name(2), "z"}, {Eagle::RGB::coordinate_name(0), "r"},
        {Eagle::RGB::coordinate_name(1), "g"},         {Eagle::RGB::coordinate_name(2), "b"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.got, c.want);
}

} // namespace
