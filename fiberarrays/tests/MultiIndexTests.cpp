/*
 * Checks the fixed-rank index that the array views are addressed with: its memory layout, stepping
 * through a box of extents, and the conversion to a linear position. Stepping and linear position
 * must agree on the order, first index fastest, because a walk with inc is expected to meet the
 * positions 0, 1, 2 and so on without a jump. The product of the extents gives the number of
 * positions, with a checked form that reports overflow.
 */
#include <fiberarrays/MultiIndex.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using Fiber::MultiIndex;

namespace Fiber {
// Stands in the namespace of MultiIndex because GoogleTest finds PrintTo through
// argument-dependent lookup; elsewhere a failure would print raw bytes.
template <int N> void PrintTo(const MultiIndex<N>& m, std::ostream* os)
{
    *os << "(";
    for (int k = 0; k < N; ++k)
        *os << (k ? "," : "") << m[k];
    *os << ")";
}
} // namespace Fiber

TEST(MultiIndex, LayoutIsTheIndicesInOrder)
{
    const MultiIndex<4> m(1, 2, 3, 4);
    // Views the object as a plain array of integers, which holds only while the indices lie next
    // to each other, first index first, with nothing in between.
    const auto* raw = reinterpret_cast<const uint64_t*>(&m);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(raw[k], uint64_t(k + 1));
        EXPECT_EQ(m[k], uint64_t(k + 1));
    }
    // Each rank is the rank below plus one index.
    const MultiIndex<3>& lower = m;
    // Binding to the base drops the last index and copies nothing.
    EXPECT_EQ(lower, MultiIndex<3>(1, 2, 3));
    EXPECT_EQ(static_cast<const MultiIndex<1>&>(m)[0], 1u);
    EXPECT_EQ((MultiIndex<3>(MultiIndex<2>(7, 8), 9)), MultiIndex<3>(7, 8, 9));
}

TEST(MultiIndex, ValueInitialisedIsZero)
{
    std::vector<MultiIndex<3>> v(2);
    for (const auto& m : v)
        EXPECT_EQ(m, MultiIndex<3>(0, 0, 0));
    MultiIndex<2> m(5, 6);
    m[1] = 9;
    m.get<0>() = 4;
    EXPECT_EQ(m, MultiIndex<2>(4, 9));
    EXPECT_NE(m, MultiIndex<2>(9, 4));
}

// An index that reaches its limit returns to 0 and carries into the next one. From (1,1,0) with
// limits of 2 two carries lead to (0,0,1). A carry out of the last index returns false and leaves
// zeros.
TEST(MultiIndex, IncStepsLikeAnOdometer)
{
    const MultiIndex<3> limits(2, 2, 2);
    struct Case {
        MultiIndex<3> from, to;
        bool more;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true},
        {{1, 0, 0}, {0, 1, 0}, true},
        {{1, 1, 0}, {0, 0, 1}, true},
        {{1, 1, 1}, {0, 0, 0}, false},
        // An index at or above its limit counts as overflowing.
        {{5, 0, 0}, {0, 1, 0}, true},
    };
    for (const auto& c : cases) {
        MultiIndex<3> m = c.from;
        EXPECT_EQ(m.inc(limits), c.more) << ::testing::PrintToString(c.from);
        EXPECT_EQ(m, c.to) << ::testing::PrintToString(c.from);
    }
}

TEST(MultiIndex, WalkVisitsEveryPositionFirstIndexFastest)
{
    const MultiIndex<3> limits(2, 2, 2);
    MultiIndex<3> m;
    std::vector<uint64_t> visited;
    // The position is used before it is stepped, so the loop needs the zero start and extents of
    // at least 1: the body runs once before a limit is looked at.
    do
        visited.push_back(m.linear(limits));
    while (m.inc(limits));
    EXPECT_EQ(visited, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m, MultiIndex<3>(0, 0, 0));

    // Rank 4 with uneven extents: every position once, in linear order.
    const MultiIndex<4> e4(3, 1, 2, 2);
    MultiIndex<4> p;
    uint64_t expected = 0;
    do
        EXPECT_EQ(p.linear(e4), expected++);
    while (p.inc(e4));
    EXPECT_EQ(expected, e4.product());

    MultiIndex<1> one;
    EXPECT_TRUE(one.inc(MultiIndex<1>(2)));
    EXPECT_FALSE(one.inc(MultiIndex<1>(2)));
    EXPECT_EQ(one[0], 0u);
}

TEST(MultiIndex, LinearIndexFirstIndexFastest)
{
    EXPECT_EQ(MultiIndex<3>(1, 2, 3).linear({4, 3, 5}), 45u);
    EXPECT_EQ(MultiIndex<2>(2, 3).linear({3, 4}), 11u);
    EXPECT_EQ(MultiIndex<3>(2, 0, 1).linear({3, 1, 2}), 5u);
    EXPECT_EQ(MultiIndex<4>(1, 2, 3, 4).linear({2, 3, 4, 5}), 1 + 2 * (2 + 3 * (3 + 4 * 4u)));
    // The last extent is not used and the index is not checked against it, so 7 stays 7 with an
    // extent of 3.
    EXPECT_EQ(MultiIndex<1>(7).linear(MultiIndex<1>(3)), 7u);
}

// The result is written on overflow too, as 0, which the start value 99 makes visible. A zero
// extent also yields 0, so the returned flag is needed to tell the two apart. 2^32 * 2^31 = 2^63
// still fits in 64 bits, while 2^32 * 2^32 does not.
TEST(MultiIndex, ProductAndItsOverflow)
{
    constexpr uint64_t big = uint64_t(1) << 32;
    struct Case {
        MultiIndex<3> e;
        bool fits;
        uint64_t p;
    };
    const Case cases[] = {
        {{4, 3, 5}, true, 60},
        {{0, 5, 1}, true, 0},
        {{big, big, 1}, false, 0},
        // A zero extent wins over an overflowing rest.
        {{big, big, 0}, true, 0},
        {{big, big / 2, 1}, true, uint64_t(1) << 63},
    };
    for (const auto& c : cases) {
        uint64_t p = 99;
        EXPECT_EQ(c.e.checkedProduct(p), c.fits) << ::testing::PrintToString(c.e);
        EXPECT_EQ(p, c.p) << ::testing::PrintToString(c.e);
    }
    EXPECT_EQ(MultiIndex<3>(4, 3, 5).product(), 60u);
    uint64_t p = 0;
    EXPECT_TRUE(MultiIndex<1>(std::numeric_limits<uint64_t>::max()).checkedProduct(p));
    EXPECT_EQ(p, std::numeric_limits<uint64_t>::max());
}
