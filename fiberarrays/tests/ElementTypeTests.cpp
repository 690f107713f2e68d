/*
 * Checks the chunks and the descriptors of the element types against tables of expected values.
 * Row structs describe one element type each and feed a typed test that hands them to a shared
 * contract check. The descriptor tests compare descriptors by address, because a type is expected
 * to have one descriptor however often and from however many threads it is asked for. Byte totals
 * and construction counts are process-wide, so the tests read them first and check only the
 * difference.
 */
#include "../../objectmodel/tests/ChunkContract.hpp"

#include <fiberarrays/ElementTypes.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace ChunkContract;
using Fiber::FiberType;
using Fiber::FiberTypeBase;

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

// The base MultiIndex<2> is a C++ base class only: the empty chain says that a chunk of these has
// no parent level, and Foreign pins that down.
struct MultiIndexRow {
    using T = Fiber::MultiIndex<3>;
    using Root = T;
    using Chain = Levels<>;
    using Foreign = Fiber::MultiIndex<2>; // its base class is no level of its chain
    static constexpr int size = 24;
    // A multi-index initialises its indices to 0, so new elements have a definite value to
    // compare, unlike the cells below.
    static void initial(const std::vector<T>& v) { defaults(v); }
};

// The chain follows the ChunkParent specialisations step by step: SimplexCell to Cell to
// FixedArray, which is also the root. Foreign differs from the root only in its length, 3 instead
// of 2.
struct EdgeRow {
    using T = Fiber::EdgeCell;
    using Root = Eagle::FixedArray<unsigned int, 2>;
    using Chain = Levels<Fiber::Cell<1, 2, unsigned int>, Eagle::FixedArray<unsigned int, 2>>;
    using Foreign = Eagle::FixedArray<unsigned int, 3>;
    static constexpr int size = 8;
    // The cell constructors leave the indices unwritten, so no particular value can be expected
    // here.
    static void initial(const std::vector<T>& v) { unset(v); }
};

struct TriangleRow {
    using T = Fiber::TriangleCell;
    using Root = Eagle::FixedArray<unsigned int, 3>;
    using Chain = Levels<Fiber::Cell<2, 3, unsigned int>, Eagle::FixedArray<unsigned int, 3>>;
    using Foreign = Fiber::Cell<1, 2, unsigned int>;
    // Three 32-bit indices without padding; the cell levels add no data of their own.
    static constexpr int size = 12;
    static void initial(const std::vector<T>& v) { unset(v); }
};

struct FragmentRow {
    using T = Fiber::FragmentIDRef;
    using Root = T;
    using Chain = Levels<>;
    using Foreign = Fiber::FragmentID;
    static constexpr int size = 8;
    // Needs its own check, since an element that refers to nothing is recognised by isEmpty and
    // not by a number.
    static void initial(const std::vector<T>& v)
    {
        for (const T& r : v)
            EXPECT_TRUE(r.isEmpty());
    }
};

// The array layer's element types, through the library's own instantiations, and the triangle
// cell of the measuring tools.
template <class Row> class ElementChunks : public ::testing::Test {
};
using Rows = ::testing::Types<DoubleRow, FloatRow, LongDoubleRow, IntRow, UCharRow, UShortRow, UIntRow, ULongLongRow,
                              PointRow, VectorRow, Rgb8Row, MultiIndexRow, EdgeRow, FragmentRow, TriangleRow>;
// Each row becomes a test of its own, so a failure names the element type. An element type added
// to the library needs a row here to be covered.
TYPED_TEST_SUITE(ElementChunks, Rows);

TYPED_TEST(ElementChunks, SizesInitialContentsChainsTotalsAndLimits)
{
    ChunkContract::check<TypeParam>();
}

TEST(ElementChunks, FragmentReferencesAreReleasedWithTheirChunk)
{
    Kelbo::Ref<Fiber::FragmentID> id("fragment 7");
    {
        Kelbo::Chunk<Fiber::FragmentIDRef> c(3, false);
        c.base_vector()[0] = id;
        c.base_vector()[2] = id;
        // One count for id itself and one for each of the two filled slots; the middle slot stays
        // empty and adds none.
        EXPECT_EQ(id.strong_count(), 3);
    }
    // Destroying the chunk must destroy its elements too. A chunk that merely freed its memory
    // would leave the count at 3.
    EXPECT_EQ(id.strong_count(), 1);
    EXPECT_EQ(id->name(), "fragment 7");
}

// ---------------------------------------------------------------------------------------------
// Descriptors

struct Constants {
    // Compared by address with what d() returns, so an equal but separate descriptor would fail.
    const FiberTypeBase* descriptor;
    const std::type_info& type;
    // For every row, multiplicity times element_size is mem_size: a point has 3 components of 8
    // bytes, 24 in all.
    int multiplicity, element_size, mem_size, rank, grade;
    const FiberTypeBase* element_type;
    const std::type_info& chart;
    int chart_dimension, indexing_scheme;
    std::vector<std::string> names; // for k = 0 .. multiplicity-1
};

template <class T> const FiberTypeBase* d()
{
    return &FiberType<T>::getFiberType();
}

TEST(Descriptors, ConstantsOfEveryElementType)
{
    // Stands for the chart of a type that has none; such rows also expect a chart dimension of 0.
    const std::type_info& none = typeid(void);
    // The multi-index counts as one indivisible element of 24 bytes, not as three of 8, and is its
    // own element type. The edge cell, in contrast, splits into two unsigned ints and is its own
    // chart.
    const Constants rows[] = {
        {d<double>(), typeid(double), 1, 8, 8, 0, 0, d<double>(), none, 0, 0, {""}},
        {d<float>(), typeid(float), 1, 4, 4, 0, 0, d<float>(), none, 0, 0, {""}},
        {d<long double>(), typeid(long double), 1, 16, 16, 0, 0, d<long double>(), none, 0, 0, {""}},
        {d<int>(), typeid(int), 1, 4, 4, 0, 0, d<int>(), none, 0, 0, {""}},
        {d<unsigned char>(), typeid(unsigned char), 1, 1, 1, 0, 0, d<unsigned char>(), none, 0, 0, {""}},
        {d<unsigned short>(), typeid(unsigned short), 1, 2, 2, 0, 0, d<unsigned short>(), none, 0, 0, {""}},
        {d<unsigned int>(), typeid(unsigned int), 1, 4, 4, 0, 0, d<unsigned int>(), none, 0, 0, {""}},
        {d<unsigned long long>(), typeid(unsigned long long), 1, 8, 8, 0, 0, d<unsigned long long>(), none, 0, 0, {""}},
        {d<point>(), typeid(point), 3, 8, 24, 0, 0, d<double>(), typeid(Eagle::Cartesian3D), 3, 0, {"x", "y", "z"}},
        {d<vector>(), typeid(vector), 3, 8, 24, 1, 1, d<double>(), typeid(Eagle::Cartesian3D), 3, 1, {"x", "y", "z"}},
        {d<Eagle::rgb8_t>(),
         typeid(Eagle::rgb8_t),
         3,
         1,
         3,
         1,
         0,
         d<unsigned char>(),
         typeid(Eagle::RGB),
         3,
         0,
         {"r", "g", "b"}},
        {d<Fiber::MultiIndex<3>>(),
         typeid(Fiber::MultiIndex<3>),
         1,
         24,
         24,
         0,
         0,
         d<Fiber::MultiIndex<3>>(),
         none,
         0,
         0,
         {""}},
        {d<Fiber::EdgeCell>(),
         typeid(Fiber::EdgeCell),
         2,
         4,
         8,
         0,
         0,
         d<unsigned int>(),
         typeid(Fiber::EdgeCell),
         1,
         0,
         {"i", "j"}},
        {d<Fiber::FragmentIDRef>(),
         typeid(Fiber::FragmentIDRef),
         1,
         8,
         8,
         0,
         0,
         d<Fiber::FragmentIDRef>(),
         none,
         0,
         0,
         {""}},
    };
    // Two different entries, so that the expected element index of 2 can only match the first of
    // them.
    const int tuple[] = {2, 5};
    for (const Constants& r : rows) {
        const FiberTypeBase& t = *r.descriptor;
        SCOPED_TRACE(r.type.name());
        EXPECT_EQ(t.getType(), r.type);
        EXPECT_EQ(t.multiplicity(), r.multiplicity);
        EXPECT_EQ(t.element_size(), r.element_size);
        EXPECT_EQ(t.mem_size(), r.mem_size);
        EXPECT_EQ(t.rank(), r.rank);
        EXPECT_EQ(t.grade(), r.grade);
        EXPECT_EQ(&t.element_type(), r.element_type);
        EXPECT_EQ(t.chart_type(), r.chart);
        EXPECT_EQ(t.chart_dimension(), r.chart_dimension);
        EXPECT_EQ(t.indexing_scheme(0), r.indexing_scheme);
        // The scheme must not depend on the index asked for, even one far beyond the components.
        EXPECT_EQ(t.indexing_scheme(99), r.indexing_scheme);
        EXPECT_EQ(t.nontensor(), 0);
        EXPECT_EQ(t.element_index(tuple), 2);
        EXPECT_EQ(t.getInterfaceDomain(), typeid(FiberTypeBase));
        for (int k = 0; k < int(r.names.size()); ++k)
            EXPECT_EQ(t.coordinate_component_name(k), r.names[k]) << k;
    }
}

TEST(Descriptors, ComponentNamesOutsideTheComponents)
{
    struct Case {
        const FiberTypeBase* descriptor;
        int k;
        const char* name;
    };
    // Indices on both sides of the valid range. The answer must be a name or an empty string, so
    // an unchecked lookup in a table of three names would not do.
    const Case cases[] = {
        // Edge cells: "i" up to 0, "j" above.
        {d<Fiber::EdgeCell>(), -5, "i"},
        {d<Fiber::EdgeCell>(), 7, "j"},
        // Chart types have three names; other indices are no component at all.
        {d<point>(), 3, ""},
        {d<point>(), -1, ""},
        {d<vector>(), 1000, ""},
        {d<Eagle::rgb8_t>(), -2, ""},
        {d<double>(), 42, ""},
        {d<double>(), -42, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor->coordinate_component_name(c.k), c.name) << c.descriptor->getType().name() << " " << c.k;
}

TEST(Descriptors, NewChunksOfTheElementType)
{
    // Total of chunk bytes before the test; chunks that live elsewhere are thereby left out of the
    // sums below.
    const int64_t before = total();
    {
        // Zero elements still give a valid chunk, one that adds nothing to the total.
        auto none = FiberType<int>::getFiberType().newChunk(0);
        ASSERT_TRUE(none.valid());
        EXPECT_EQ(none->elements(), 0u);
        EXPECT_EQ(total(), before);

        auto ints = FiberType<int>::getFiberType().newChunk(4);
        EXPECT_EQ(ints.strong_count(), 1);
        EXPECT_EQ(ints->getType(), typeid(int));
        // The cast is to a reference, so a chunk of another type throws and fails the test instead
        // of giving a null pointer.
        EXPECT_EQ(dynamic_cast<Kelbo::Chunk<int>&>(*ints).base_vector(), std::vector<int>(4, 0));
        EXPECT_EQ(total(), before + 16);

        auto points = FiberType<point>::getFiberType().newChunk(4);
        EXPECT_EQ(points->getBaseType(), typeid(Eagle::FixedArray<double, 3>));
        // The sums build up while all chunks of the block are alive: 4 ints of 4 bytes, then 4
        // points of 24.
        EXPECT_EQ(total(), before + 16 + 96);

        auto indices = FiberType<Fiber::MultiIndex<3>>::getFiberType().newChunk(2);
        for (const auto& m : dynamic_cast<Kelbo::Chunk<Fiber::MultiIndex<3>>&>(*indices).base_vector())
            EXPECT_EQ(m, Fiber::MultiIndex<3>(0, 0, 0));

        // At 24 bytes a point this count needs 2^64 + 8 bytes, which wraps around to 8 in 64-bit
        // arithmetic. The request must be refused, not met with a tiny allocation.
        EXPECT_THROW(FiberType<point>::getFiberType().newChunk(768614336404564651ull), std::bad_alloc);
        // The refused request must leave no trace in the total; the 48 bytes are the two
        // multi-indices.
        EXPECT_EQ(total(), before + 16 + 96 + 48);
    }
    // All chunks are gone with the block, so every byte added must have been taken off again.
    EXPECT_EQ(total(), before);
}

TEST(Descriptors, ReferencesNeverDestroyTheDescriptor)
{
    FiberTypeBase& t = FiberType<unsigned short>::getFiberType();
    {
        // Both references end with the block. For an ordinary counted object the last one would
        // destroy it, but the descriptor is still used through t and again afterwards.
        Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase> first(&t);
        Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase> second(first);
        EXPECT_EQ(first.getPtrValue(), &t);
    }
    Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase> again(&t);
    EXPECT_TRUE(again.valid());
    EXPECT_EQ(again->getType(), typeid(unsigned short));
    EXPECT_EQ(Fiber::FiberType<void>().getType(), typeid(void));
}

// A type no other test asks for, so the threads below race for its first descriptor.
struct Untouched {
    // Two doubles make the 16 bytes expected of the descriptor at the end of the last test.
    double a, b;
};

TEST(Descriptors, OnePerTypeWhenThreadsAskFirstAtOnce)
{
    constexpr int threads = 8;
    // Makes the descriptor of double now, so that the count taken next can grow only through
    // Untouched.
    d<double>();
    const int constructionsBefore = FiberTypeBase::constructions();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    const FiberTypeBase* seen[threads] = {};
    const FiberTypeBase* seenDouble[threads] = {};
    std::vector<std::thread> pool;
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            ready.fetch_add(1);
            // Holds every thread at the gate until all eight have started, so that their first
            // requests fall as close together as possible.
            while (!go.load())
                std::this_thread::yield();
            // Each thread writes only its own slot, so the arrays need no lock; the joins make the
            // writes visible to the checks.
            seen[i] = &FiberType<Untouched>::getFiberType();
            seenDouble[i] = &FiberType<double>::getFiberType();
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    go = true;
    for (auto& t : pool)
        t.join();
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(seenDouble[i], d<double>());
    }
    // Equal addresses alone would not show a second descriptor that was built and then dropped;
    // the count does.
    EXPECT_EQ(FiberTypeBase::constructions() - constructionsBefore, 1);

    // The defaults of a type without traits of its own.
    const FiberTypeBase& u = *seen[0];
    EXPECT_EQ(u.multiplicity(), 1);
    EXPECT_EQ(u.mem_size(), 16);
    EXPECT_EQ(u.element_size(), 16);
    // Without traits the type is its own element type, so its element size equals its full size.
    EXPECT_EQ(&u.element_type(), &u);
    EXPECT_EQ(u.chart_type(), typeid(void));
    EXPECT_EQ(u.coordinate_component_name(0), "");
}

} // namespace
