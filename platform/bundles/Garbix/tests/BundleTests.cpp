// Bundles in memory: slices by time, grids by name, the grids of a time, the identifiers of grids.
#include <Garbix/Bundle.hpp>

#include <gtest/gtest.h>

using namespace Fiber;

namespace {

// The index operators make what is missing and reuse what is there, so two entries with the same
// time share one slice.
BundlePtr bundleOf(std::initializer_list<std::pair<double, const char*>> grids)
{
    BundlePtr b(new Bundle);
    for (const auto& g : grids)
        (*(*b)[g.first])[g.second];
    return b;
}

TEST(Bundle, SlicesAreFoundAtTheirTimeOnly)
{
    BundlePtr b = bundleOf({{0.0, "a"}, {1.5, "a"}, {3.0, "b"}});
    struct Case {
        double asked;
        bool found;
        double answered;
    };
    // A difference of 1e-14 still finds the slice, and t is set to the slice's own time, 1.5. On a
    // miss t keeps the value asked for.
    for (const Case& c : {Case{1.5, true, 1.5}, Case{1.5 + 1e-14, true, 1.5}, Case{1.5 - 1e-14, true, 1.5},
                          Case{1.6, false, 1.6}, Case{-1, false, -1}, Case{4, false, 4}, Case{0.0, true, 0.0}}) {
        double t = c.asked;
        SliceRef s = (*b)(t);
        EXPECT_EQ(bool(s), c.found) << c.asked;
        EXPECT_EQ(t, c.answered) << c.asked;
    }
    EXPECT_EQ((*b)[1.5].getPtrValue(), (*b)[1.5].getPtrValue()); // made once
    EXPECT_EQ(b->getSlices().size(), 3u);
    // A new identifier with an equal name finds the grid; it need not be the bundle's own object.
    const GridIDRef a(new GridID("a"));
    EXPECT_TRUE((*b)(1.5, a));
    EXPECT_FALSE((*b)(3.0, a));
    EXPECT_FALSE((*b)(2.0, a));
}

TEST(Bundle, MostRecentGridAtOrBeforeATime)
{
    BundlePtr b = bundleOf({{1.0, "a"}, {2.0, "b"}, {3.0, "a"}});
    const Grid::Ref a1 = (*(*b)[1.0])("a"), a3 = (*(*b)[3.0])("a"), b2 = (*(*b)[2.0])("b");
    struct Case {
        double time;
        const char* grid;
        const Grid* expected;
    };
    // Time 2.5 gives the "a" of 1.0. With nothing at or before the time, the earliest grid of that
    // name is the answer: "b" at 0.0 gives the one of 2.0. An unknown name gives null.
    for (const Case& c : {Case{2.5, "a", a1.getPtrValue()}, Case{3.0, "a", a3.getPtrValue()},
                          Case{99, "a", a3.getPtrValue()}, Case{0.0, "a", a1.getPtrValue()},
                          Case{0.0, "b", b2.getPtrValue()}, Case{5, "b", b2.getPtrValue()}, Case{5, "c", nullptr}})
        EXPECT_EQ(b->findMostRecentGrid(c.time, c.grid).getPtrValue(), c.expected) << c.time << " " << c.grid;
}

TEST(Bundle, GridIdentifiersByNameWithTheirSlices)
{
    EXPECT_FALSE(BundlePtr(new Bundle)->getGridList());
    BundlePtr b = bundleOf({{0.0, "z"}, {0.0, "a"}, {1.0, "z"}});
    const GridIdentifiers ids = b->getGridIdentifiers();
    ASSERT_EQ(ids.size(), 2u);
    // Identifiers are sorted by name, each with its number of slices: "z" is in two, "a" in one.
    EXPECT_EQ(ids.begin()->first->Name(), "a");
    EXPECT_EQ(ids.begin()->second, 1u);
    EXPECT_TRUE(ids.rbegin()->first->equal("z"));
    EXPECT_EQ(ids.rbegin()->second, 2u);
    GridListRef list = b->getGridList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getNumberOfGrids(), 2u);

    // newGrid replaces; operator[] finds.
    SliceRef s = (*b)[0.0];
    // Holding the old grid keeps it alive, so the new one cannot get the same address and the
    // comparison below is meaningful.
    const Grid::Ref old = (*s)["a"];
    EXPECT_EQ((*s)["a"].getPtrValue(), old.getPtrValue());
    const Grid::Ref fresh = s->newGrid("a");
    EXPECT_NE(fresh.getPtrValue(), old.getPtrValue());
    EXPECT_EQ((*s)("a").getPtrValue(), fresh.getPtrValue());
    EXPECT_EQ(s->getNumberOfGrids(), 2u);
}

} // namespace
