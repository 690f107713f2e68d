// Arrays made from arrays: component arrays, arrays over a given chunk, sub-array copies, slices.
#include "ArraySamples.hpp"

#include <fiberarrays/ElementRun.hpp>
#include <fiberarrays/MemArray.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Fiber;
using ArrayTests::chunkData;
using ArrayTests::chunkOf;
using ArrayTests::Counting;
using ArrayTests::registered;
using ArrayTests::Sample;
using Kelbo::ChunkBase;
using Kelbo::Ref;

namespace {

using ChunkRef = MemBase::ChunkRef;
using ArrayRef = MemBase::ArrayRef;
using Point = Eagle::PhysicalSpace::point;
// The largest index. Added to a small size it wraps around, which is how the tests below provoke
// range checks written as a plain sum.
constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();

// The numbers of a view's run that these operations set.
struct ViewRun {
    // count is measured in numbers of the storage, offset and gap in steps of the stride. The
    // parts add up as count / stride = offset + shown elements + gap: {36, 3, 4, 4} over four
    // elements gives 12 = 4 + 4 + 4.
    uint64_t count, stride, offset, gap;
    bool operator==(const ViewRun& o) const
    {
        return count == o.count && stride == o.stride && offset == o.offset && gap == o.gap;
    }
};
// Lets a failed comparison print the four numbers by name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ViewRun& r)
{
    return os << "{count " << r.count << ", stride " << r.stride << ", offset " << r.offset << ", gap " << r.gap << "}";
}
// Copies the numbers out, so the result stays valid after the array is gone. The length of the run
// is left out and is not compared by these tests.
ViewRun runOf(const HyperslabParameters& h)
{
    return {h.count, h.stride, h.offset, h.gap};
}

// Gives null when the array has another element type or rank, which the tests use as a type check.
// The pointer is borrowed: the ArrayRef must stay in scope while it is used.
template <class A> A* as(const ArrayRef& r)
{
    return dynamic_cast<A*>(r.getPtrValue());
}

// The components of an element as its descriptor names them.
template <class T> struct Components {
    using E = typename FiberTypeTraits<T>::component_type;
    // With one component the element is its own component, and get() and set() below ignore k.
    static constexpr int m = FiberTypeTraits<T>::multiplicity;

    static E get(const T& t, int k)
    {
        // The choice has to be made at compile time, since for a type such as float the branch
        // with t[k] would not compile.
        if constexpr (m == 1)
            return t;
        else
            return t[k];
    }
    static void set(T& t, int k, const E& e)
    {
        if constexpr (m == 1)
            t = e;
        else
            t[k] = e;
    }
};

// An array of extents e whose element at linear position p holds sample p.
template <class T, int N> Ref<MemArray<N, T>> samples(const MultiIndex<N>& e)
{
    // A zero extent skips the loop: its body writes before inc() is asked, and an empty array has
    // no element to write to.
    Ref<MemArray<N, T>> a(e, CreatorLink());
    MultiIndex<N> I;
    if (e.product() != 0)
        do {
            (*a)[I] = Sample<T>::make(int(I.linear(e)));
        } while (I.inc(e));
    return a;
}

// Samples are numbered by position in the array they were first written to, so a view or copy is
// checked with the number its element had in the source, not its position in the new array.
template <int N, class T> bool holds(const MultiArray<N, T>& view, const MultiIndex<N>& I, int sample)
{
    return Sample<T>::same(view[I], Sample<T>::make(sample));
}

// Elements made on demand from values laid out first index fastest, one slab of slabSize
// elements per index of the last dimension. Remembers the slabs asked for.
template <class T> struct ValueSource : DataCreator<T> {
    // getElement() gives out addresses inside this vector, so it must be filled before reading
    // starts; growing it later could move the elements.
    std::vector<T> values;
    // The product of the extents before the last one. Left at 0, each slab would begin at the
    // first value.
    uint64_t slabSize = 0;
    // Start of the slab asked for last. It is one position for the whole source, so the elements
    // of two slabs cannot be read in turns without asking for the slab again.
    uint64_t current = 0;
    int failAt = -1; // the element call that throws; -1 for none
    int calls = 0;
    std::vector<std::pair<int, uint64_t>> slabs;

    Iterator<T> getSlab(int dim, uint64_t i) override
    {
        slabs.emplace_back(dim, i);
        // With slabSize 4, slab 2 begins at value 8, and getElement(1) then answers value 9.
        current = i * slabSize;
        // A dense run without a data pointer: there is no storage to point to, and the elements
        // have to come from getElement().
        return Iterator<T>(HyperslabParameters(slabSize, 1, slabSize, 0, 0), nullptr);
    }
    T* getElement(uint64_t i) override
    {
        // Compares before counting up, so failAt = 2 lets two calls through and throws on the
        // third. The default of -1 is not reached, as calls starts at 0.
        if (calls++ == failAt)
            throw std::runtime_error("element source failed");
        return &values[size_t(current + i)];
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Component arrays: one component of every element, in place.
template <class T> class ComponentArray : public ::testing::Test {
};
using ComponentTypes =
    ::testing::Types<Point, Eagle::PhysicalSpace::vector, Eagle::rgb8_t, EdgeCell, float, MultiIndex<3>, FragmentIDRef>;
TYPED_TEST_SUITE(ComponentArray, ComponentTypes);

TYPED_TEST(ComponentArray, ShowsOneComponentOfEveryElementInPlace)
{
    using T = TypeParam;
    using C = Components<T>;
    using E = typename C::E;
    using A = MemArray<2, T>;
    using CA = MemArray<2, E>;
    // Both flags are set, so that an unchanged counter below means the component array is not
    // counted, and not that counting was off. For an element of one component the two types are
    // the same.
    Counting<A> countA;
    Counting<CA> countCA;
    const MultiIndex<2> e(2, 3);
    auto source = samples<T>(e);
    const ChunkRef chunk = source->getChunk();
    Ref<CreativeArrayBase> someone;
    const int32_t before = registered();

    for (int k = 0; k < C::m; ++k) {
        // Read anew for each component, before the array is made, so the difference is the one
        // reference that the new array holds.
        const int32_t strong = chunk.strong_count();
        const ArrayRef ref = source->getComponentArray(k, CreatorLink(someone));
        CA* c = as<CA>(ref);
        ASSERT_NE(c, nullptr) << k;
        EXPECT_EQ(ref.strong_count(), 1);
        EXPECT_EQ(c->Size(), e);
        // The run spans the whole storage, components times six elements, and steps by the number
        // of components. For points that is count 18 and stride 3, whichever component k is; k
        // moves the data pointer instead.
        EXPECT_EQ(runOf(*c), (ViewRun{uint64_t(C::m) * 6, uint64_t(C::m), 0, 0}));
        EXPECT_EQ(c->getChunk().getReferer(), chunk.getReferer());
        EXPECT_EQ(chunk.strong_count(), strong + 1);
        EXPECT_EQ(c->getCreator().getPtrValue(), someone.getPtrValue());
        EXPECT_TRUE(source->getCreator().isEmpty());
        EXPECT_EQ(registered(), before);

        MultiIndex<2> I;
        do {
            // Compared with the source and not with sample numbers, because the writes further
            // down change elements that later rounds of the loop read again.
            EXPECT_TRUE(Sample<E>::same((*c)[I], C::get((*source)[I], k))) << k;
        } while (I.inc(e));

        // Writes through either array are seen through the other.
        (*c)[{1, 2}] = Sample<E>::make(40);
        // Writing through one array and reading through the other, in both directions, shows that
        // the component array is a view and holds no copy that could go stale.
        EXPECT_TRUE(Sample<E>::same(C::get((*source)[{1, 2}], k), Sample<E>::make(40)));
        C::set((*source)[{0, 1}], k, Sample<E>::make(41));
        EXPECT_TRUE(Sample<E>::same((*c)[{0, 1}], Sample<E>::make(41)));
    }

    // Components the element does not have.
    for (int k : {C::m, C::m + 5, std::numeric_limits<int>::max()})
        EXPECT_TRUE(source->getComponentArray(k, CreatorLink()).isEmpty()) << k;
    // A negative index names the one component of a single-component element, and nothing of a
    // composite one (it would begin before the storage).
    const ArrayRef negative = source->getComponentArray(-1, CreatorLink());
    if constexpr (C::m == 1) {
        ASSERT_NE(as<CA>(negative), nullptr);
        // With a single component, index -1 still leads to the same data as component 0; code that
        // must refuse negative indices has to test for them itself.
        EXPECT_EQ(as<CA>(negative)->data, source->data);
    } else {
        EXPECT_TRUE(negative.isEmpty());
    }
    EXPECT_EQ(registered(), before);
}

TEST(ComponentArray, WorkedExamples)
{
    // The y of four points.
    auto points = samples<Point>(MultiIndex<1>(4));
    const ArrayRef yRef = points->getComponentArray(1, CreatorLink());
    auto* y = as<MemArray<1, double>>(yRef);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->Size(), MultiIndex<1>(4));
    // Four points of three numbers give count 12 and stride 3. The data pointer starts at number
    // 1, so y's element 2 is number 1 + 2*3 = 7 of the chunk.
    EXPECT_EQ(runOf(*y), (ViewRun{12, 3, 0, 0}));
    EXPECT_EQ(y->data, &(*points)[MultiIndex<1>(0)][1]);
    EXPECT_EQ(y->view()[2], (*points)[MultiIndex<1>(2)][1]);
    (*y)[MultiIndex<1>(2)] = -7.5;
    EXPECT_EQ((*points)[MultiIndex<1>(2)][1], -7.5);
    EXPECT_TRUE(points->getComponentArray(3, CreatorLink()).isEmpty());

    // The blue channel of a 2 x 3 colour grid: colour (1, 2) is colour 5, its blue byte 17.
    Ref<MemArray<2, Eagle::rgb8_t>> colours(MultiIndex<2>(2, 3), CreatorLink());
    auto* bytes = reinterpret_cast<unsigned char*>(colours->data);
    // Each byte holds its own position, so a value read through a channel tells directly which
    // byte was reached.
    for (int b = 0; b < 18; ++b)
        bytes[b] = static_cast<unsigned char>(b);
    const ArrayRef blueRef = colours->getComponentArray(2, CreatorLink());
    auto* blue = as<MemArray<2, unsigned char>>(blueRef);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->Size(), MultiIndex<2>(2, 3));
    // Six colours of three bytes. Index (1, 2) is colour 1 + 2*2 = 5, which covers bytes 15 to 17,
    // and channel 2 is the last of these.
    EXPECT_EQ(runOf(*blue), (ViewRun{18, 3, 0, 0}));
    EXPECT_EQ(((*blue)[{1, 2}]), 17);
    EXPECT_EQ((&(*blue)[{1, 2}]), bytes + 17);

    // A float cube: component 0 is a second float array over the same chunk, with the same elements.
    auto cube = samples<float>(MultiIndex<3>(2, 2, 2));
    const ArrayRef same = cube->getComponentArray(0, CreatorLink());
    ASSERT_NE((as<MemArray<3, float>>(same)), nullptr);
    // Unlike makeMemArray(), which returns the array itself, this gives a second object even when
    // the elements shown are the same.
    EXPECT_NE(same.getPtrValue(), static_cast<MemBase*>(cube.getPtrValue()));
    EXPECT_EQ(same->getPtr(), cube->getPtr());
    EXPECT_EQ(same->getChunk().getReferer(), cube->getChunk().getReferer());
    EXPECT_TRUE(cube->getComponentArray(1, CreatorLink()).isEmpty());
}

TEST(ComponentArray, OfViewsWithAnOffsetOrAStride)
{
    // Slab 1 of a 4 x 3 point grid, then the y of its points: the y of points (j, 1).
    auto grid = samples<Point>(MultiIndex<2>(4, 3));
    const ArrayRef row = grid->getSlice(1, CreatorLink());
    const ArrayRef yRef = row->getComponentArray(1, CreatorLink());
    auto* y = as<MemArray<1, double>>(yRef);
    ASSERT_NE(y, nullptr);
    // Twelve points make 36 numbers. Slab 1 starts at point 4, and the offset stays 4 because it
    // counts strides: 4 * 3 skips 12 numbers. After the four elements shown, 12 - 4 - 4 = 4
    // strides remain as the gap.
    EXPECT_EQ(runOf(*y), (ViewRun{36, 3, 4, 4}));
    EXPECT_EQ(y->elements(), 4u);
    for (uint64_t j = 0; j < 4; ++j)
        EXPECT_EQ(y->view()[j], ((*grid)[{j, 1}][1])) << j;
    // last() has to apply offset and stride too. Counted from the data pointer at component 1, it
    // lies (4 + 3) * 3 = 21 numbers on, the y of point 7.
    EXPECT_EQ(y->last(), ((*grid)[{3, 1}][1]));

    // Component 0 of that component array is the same view again.
    const ArrayRef again = y->getComponentArray(0, CreatorLink());
    auto* y2 = as<MemArray<1, double>>(again);
    ASSERT_NE(y2, nullptr);
    // Taking component 0 again must keep stride and offset as they are; multiplying the stride or
    // adding the offset a second time would leave the column.
    EXPECT_EQ(runOf(*y2), runOf(*y));
    EXPECT_EQ(y2->data, y->data);
    for (uint64_t j = 0; j < 4; ++j)
        EXPECT_EQ(y2->view()[j], y->view()[j]) << j;
}

TEST(ComponentArray, SourcesWithoutStorage)
{
    // Without a chunk: a component array without one, as empty as its source.
    Ref<MemArray<1, Point>> loose(ChunkRef(), MultiIndex<1>(3), CreatorLink());
    const ArrayRef x = loose->getComponentArray(0, CreatorLink());
    ASSERT_NE((as<MemArray<1, double>>(x)), nullptr);
    EXPECT_EQ((as<MemArray<1, double>>(x)->data), nullptr);
    EXPECT_EQ((as<MemArray<1, double>>(x)->count), 0u);
    EXPECT_TRUE(x->getChunk().isEmpty());
    EXPECT_EQ(x->memsize(), 0u);

    // Elements made on demand have no storage whose components could be shown.
    ValueSource<Point> made;
    Ref<MemArray<1, Point>> onDemand(ChunkRef(), MultiIndex<1>(3), CreatorLink());
    // Sets the creator in the array's own view, through the pointer that creativeIterator()
    // returns.
    onDemand->creativeIterator()->creator = &made;
    EXPECT_TRUE(onDemand->getComponentArray(0, CreatorLink()).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Arrays over a given chunk.
TEST(EquallySizedArray, RefusesChunksThatDoNotFit)
{
    using A = MemArray<2, double>;
    Counting<A> counting;
    auto source = samples<double>(MultiIndex<2>(3, 4));
    // The chunk is kept in the table, so its strong count can be compared before and after the
    // refused call.
    struct Case {
        const char* what;
        ChunkRef chunk;
    };
    // A source of (3, 4) needs exactly 12 elements of type double. This is stricter than the
    // constructor, which accepts a chunk larger than the extents; here one element more is refused
    // like one fewer. The float chunk has the right count, so it fails on the type alone.
    const Case cases[] = {
        {"null", ChunkRef()},
        {"one element fewer", ChunkRef(chunkOf<double>(11))},
        {"one element more", ChunkRef(chunkOf<double>(13))},
        {"another element type", ChunkRef(chunkOf<float>(12))},
        {"empty", ChunkRef(chunkOf<double>(0))},
    };
    for (const auto& c : cases) {
        const int32_t before = registered();
        const int32_t strong = c.chunk.strong_count();
        // A misfit is answered with an empty reference and not with an exception, and neither a
        // construction nor a chunk reference may remain from the attempt.
        EXPECT_TRUE(source->createEquallySizedMemArray(c.chunk, CreatorLink()).isEmpty()) << c.what;
        EXPECT_EQ(registered(), before) << c.what;
        EXPECT_EQ(c.chunk.strong_count(), strong) << c.what;
    }
    // A null chunk at every rank.
    EXPECT_TRUE(samples<double>(MultiIndex<1>(2))->createEquallySizedMemArray(ChunkRef(), CreatorLink()).isEmpty());
    EXPECT_TRUE(
        samples<double>(MultiIndex<3>(1, 1, 1))->createEquallySizedMemArray(ChunkRef(), CreatorLink()).isEmpty());
    EXPECT_TRUE(
        samples<double>(MultiIndex<4>(1, 1, 1, 1))->createEquallySizedMemArray(ChunkRef(), CreatorLink()).isEmpty());
}

TEST(EquallySizedArray, ShowsTheGivenChunkWithTheSourcesExtents)
{
    using A = MemArray<3, int>;
    Counting<A> counting;
    auto source = samples<int>(MultiIndex<3>(2, 3, 4));
    auto chunk = chunkOf<int>(24);
    Ref<CreativeArrayBase> someone;
    const int32_t before = registered();

    // Not const, because the test later clears it to watch the array die.
    ArrayRef ref = source->createEquallySizedMemArray(ChunkRef(chunk), CreatorLink(someone));
    auto* a = as<A>(ref);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(registered(), before + 1);
    EXPECT_EQ(ref.strong_count(), 1);
    // The test's own reference and the one held by the new array.
    EXPECT_EQ(chunk.strong_count(), 2);
    EXPECT_EQ(a->Size(), MultiIndex<3>(2, 3, 4));
    EXPECT_EQ(a->data, chunkData(chunk));
    EXPECT_EQ(a->getCreator().getPtrValue(), someone.getPtrValue());
    // The supplied chunk has to be read first index fastest, with steps 1, 2 and 6: element (1, 2,
    // 3) is sample 1 + 4 + 18 = 23.
    for (uint64_t k = 0; k < 4; ++k)
        for (uint64_t j = 0; j < 3; ++j)
            for (uint64_t i = 0; i < 2; ++i)
                EXPECT_TRUE(holds(*a, {i, j, k}, int(i + 2 * j + 6 * k)));

    // Shared with the chunk's other holders, not with the source.
    (*a)[{1, 2, 3}] = -1;
    EXPECT_EQ((*chunk)[23], -1);
    EXPECT_TRUE(holds(*source, {1, 2, 3}, 23));

    // The source goes first; the new array stays; then the chunk outlives the array.
    source = Ref<A>(MultiIndex<3>(1, 1, 1), CreatorLink());
    EXPECT_EQ(((*a)[{1, 2, 3}]), -1);
    // Weak, so it does not count as a holder; once `ref` is cleared the array must be gone while
    // the chunk lives on with one reference.
    Kelbo::WeakPtrImpl<MemBase, Kelbo::Cacheable> watch(ref);
    ref = ArrayRef();
    EXPECT_FALSE(watch.valid());
    EXPECT_EQ(chunk.strong_count(), 1);
}

TEST(EquallySizedArray, DenseWhateverTheSource)
{
    // A rank-1 array of extent 7, and the stride-3 view of the x of seven points.
    auto numbers = chunkOf<double>(7);
    auto points = samples<Point>(MultiIndex<1>(7));
    const ArrayRef x = points->getComponentArray(0, CreatorLink());
    // Guards the point of the test: if this source were not strided, the loop below would prove
    // nothing about stride being left behind.
    ASSERT_EQ(x->getHyperslabParameters()->stride, 3u);

    auto dense = samples<double>(MultiIndex<1>(7));
    // The cast gives both entries the type MemBase*, which the braced list needs to deduce one
    // element type.
    for (MemBase* source : {static_cast<MemBase*>(dense.getPtrValue()), x.getPtrValue()}) {
        const ArrayRef ref = source->createEquallySizedMemArray(ChunkRef(numbers), CreatorLink());
        auto* a = as<MemArray<1, double>>(ref);
        ASSERT_NE(a, nullptr);
        // Seven elements at stride 1 for both sources. Only the extents are taken from the source;
        // its stride belongs to its own storage and would run past the end of the new chunk.
        EXPECT_EQ(runOf(*a), (ViewRun{7, 1, 0, 0}));
        for (uint64_t i = 0; i < 7; ++i)
            EXPECT_EQ(a->view()[i], (*numbers)[i]);
    }

    // Extents with a zero over an empty chunk.
    auto empty = chunkOf<double>(0);
    // Zero elements wanted and zero given is a fit, so the result is a valid array of extents (0,
    // 5), whereas an empty chunk for extents (3, 4) is refused above.
    const ArrayRef none =
        samples<double>(MultiIndex<2>(0, 5))->createEquallySizedMemArray(ChunkRef(empty), CreatorLink());
    ASSERT_NE((as<MemArray<2, double>>(none)), nullptr);
    EXPECT_EQ((as<MemArray<2, double>>(none)->Size()), MultiIndex<2>(0, 5));
    EXPECT_EQ(none->nElements(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Sub-array copies.
TEST(SubArrayCopy, WorkedExamplesThroughBothEntries)
{
    // (4, 3) holding 10 j + i.
    Ref<MemArray<2, double>> source(MultiIndex<2>(4, 3), CreatorLink());
    // The value spells the index, row in the tens and column in the units, so the expected block
    // can be read off: offset (1, 1), size (2, 2) gives 11, 12, 21, 22.
    for (uint64_t j = 0; j < 3; ++j)
        for (uint64_t i = 0; i < 4; ++i)
            (*source)[{i, j}] = double(10 * j + i);

    const ArrayRef typed = source->createSubMemArray({1, 1}, {2, 2}, CreatorLink());
    // The same block asked for without knowing the rank at compile time; both entries have to give
    // the same copy.
    const ArrayRef dynamic = source->createSubArray(DynamicSize{1, 1}, DynamicSize{2, 2}, CreatorLink());
    for (const ArrayRef* ref : {&typed, &dynamic}) {
        auto* copy = as<MemArray<2, double>>(*ref);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Size(), MultiIndex<2>(2, 2));
        const double* c = static_cast<double*>(copy->getPtr());
        EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{11, 12, 21, 22}));
        // A copy has a chunk of its own, which sets it apart from slices and component arrays.
        EXPECT_NE(copy->getChunk().getReferer(), source->getChunk().getReferer());
        EXPECT_EQ(ref->strong_count(), 1);
    }

    // Rank 1: (3), (4) of 0 to 9.
    auto line = samples<int>(MultiIndex<1>(10));
    const ArrayRef part = line->createSubMemArray(MultiIndex<1>(3), MultiIndex<1>(4), CreatorLink());
    const int* p = static_cast<int*>(part->getPtr());
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{Sample<int>::make(3), Sample<int>::make(4),
                                                            Sample<int>::make(5), Sample<int>::make(6)}));

    // Rank 4: (2, 2, 2, 2) holding its position; block (1, 0, 1, 0) of (1, 2, 1, 2).
    Ref<MemArray<4, double>> four(MultiIndex<4>(2, 2, 2, 2), CreatorLink());
    // Positions grow by 1, 2, 4 and 8 along the four dimensions. The offset (1, 0, 1, 0) is
    // position 5; the second dimension adds 2 and the fourth adds 8, hence 5, 7, 13, 15.
    for (int i = 0; i < 16; ++i)
        static_cast<double*>(four->getPtr())[i] = i;
    const ArrayRef block = four->createSubMemArray({1, 0, 1, 0}, {1, 2, 1, 2}, CreatorLink());
    ASSERT_NE((as<MemArray<4, double>>(block)), nullptr);
    EXPECT_EQ((as<MemArray<4, double>>(block)->Size()), MultiIndex<4>(1, 2, 1, 2));
    const double* b = static_cast<double*>(block->getPtr());
    EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{5, 7, 13, 15}));
}

TEST(SubArrayCopy, RefusedBlocksMakeNothing)
{
    using A = MemArray<2, double>;
    Counting<A> counting;
    auto source = samples<double>(MultiIndex<2>(4, 3));
    // Has the same extents as the source but nothing behind them, so a block inside the extents
    // still cannot be read.
    Ref<A> noStorage(ChunkRef(), MultiIndex<2>(4, 3), CreatorLink());
    struct Case {
        const char* what;
        std::function<ArrayRef()> run;
    };
    const Case cases[] = {
        {"past the first extent",
         [&] {
             // 3 + 2 = 5 goes past the extent of 4, although the offset itself is a valid index.
             return source->createSubMemArray({3, 0}, {2, 1}, CreatorLink());
         }},
        {"past the last extent",
         [&] {
             return source->createSubMemArray({0, 3}, {1, 1}, CreatorLink());
         }},
        {"larger than the source",
         [&] {
             return source->createSubMemArray({0, 0}, {5, 1}, CreatorLink());
         }},
        {"empty, but beyond",
         [&] {
             // Nothing would be read, since the first size is 0, but the offset 5 lies beyond the
             // extent 4. The range is checked before emptiness is considered.
             return source->createSubMemArray({5, 0}, {0, 1}, CreatorLink());
         }},
        {"offset wrapping around",
         [&] {
             // In 64 bits the sum Max + 2 wraps to 1, which is below the extent. The check must
             // not rely on that sum, or the copy would start far outside the source.
             return source->createSubMemArray({Max, 0}, {2, 1}, CreatorLink());
         }},
        {"no storage to read",
         [&] {
             return noStorage->createSubMemArray({0, 0}, {1, 1}, CreatorLink());
         }},
        {"offset of rank 1",
         [&] {
             return source->createSubArray(DynamicSize{1}, DynamicSize{1, 1}, CreatorLink());
         }},
        {"offset of rank 3",
         [&] {
             // Refused even though the extra offset is 0 and would change nothing: the ranks have
             // to match exactly.
             return source->createSubArray(DynamicSize{1, 1, 0}, DynamicSize{1, 1}, CreatorLink());
         }},
        {"size of rank 3",
         [&] {
             return source->createSubArray(DynamicSize{1, 1}, DynamicSize{2, 2, 1}, CreatorLink());
         }},
        {"size without extents",
         [&] {
             // A size that claims rank 2 but carries no values. The rank test alone lets it pass,
             // so the missing values need a test of their own.
             return source->createSubArray(DynamicSize{1, 1}, DynamicSize(2, nullptr), CreatorLink());
         }},
        {"dynamic size past the extents",
         [&] {
             return source->createSubArray(DynamicSize{2, 2}, DynamicSize{3, 1}, CreatorLink());
         }},
    };
    // Taken after both arrays and the case table are built; each refusal must leave the chunk
    // bytes and the number of live objects at these values.
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    for (const auto& c : cases) {
        const int32_t before = registered();
        EXPECT_TRUE(c.run().isEmpty()) << c.what;
        EXPECT_EQ(registered(), before) << c.what;
        EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes) << c.what;
        EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects) << c.what;
    }
}

TEST(SubArrayCopy, CopiesAreIndependentAndCounted)
{
    using A = MemArray<2, float>;
    Counting<A> counting;
    auto source = samples<float>(MultiIndex<2>(3, 2));
    Ref<A> noStorage(ChunkRef(), MultiIndex<2>(3, 2), CreatorLink());
    Ref<CreativeArrayBase> someone;
    const int32_t before = registered();
    // The block covers the whole source and still gives an independent copy, not another reference
    // to the source.
    const ArrayRef ref = source->createSubMemArray({0, 0}, {3, 2}, CreatorLink(someone));
    auto* copy = as<A>(ref);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(registered(), before + 1);
    EXPECT_EQ(copy->nElements(), 6u);
    EXPECT_EQ(copy->getCreator().getPtrValue(), someone.getPtrValue());
    EXPECT_EQ(copy->stride, 1u);
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_TRUE(holds(*copy, {i % 3, i / 3}, int(i)));

    (*copy)[{0, 0}] = -1;
    EXPECT_TRUE(holds(*source, {0, 0}, 0));
    (*source)[{1, 1}] = -2;
    EXPECT_TRUE(holds(*copy, {1, 1}, 4));

    // Zero extents: an empty copy of those extents; nothing is read.
    for (A* from : {source.getPtrValue(), noStorage.getPtrValue()}) {
        const ArrayRef empty = from->createSubMemArray({1, 0}, {2, 0}, CreatorLink());
        ASSERT_NE(as<A>(empty), nullptr);
        EXPECT_EQ(as<A>(empty)->Size(), MultiIndex<2>(2, 0));
        EXPECT_EQ(empty->nElements(), 0u);
        EXPECT_EQ(empty->getPtr(), nullptr);
    }
    // The full copy and the two empty ones: an empty copy is a constructed array and counts like
    // the others.
    EXPECT_EQ(registered(), before + 3);
}

TEST(SubArrayCopy, ReadsThroughTheSourcesView)
{
    // The z of a 3 x 2 point grid, and its slab 1.
    auto grid = samples<Point>(MultiIndex<2>(3, 2));
    // Two sources that are not dense: the component array has stride 3, the slab begins three
    // points into the chunk. Reading the chunk from its start would give wrong values for both.
    const ArrayRef z = grid->getComponentArray(2, CreatorLink());
    const ArrayRef slab = grid->getSlice(1, CreatorLink());

    const ArrayRef zCopy = z->createSubArray(DynamicSize{1, 0}, DynamicSize{2, 2}, CreatorLink());
    auto* zc = as<MemArray<2, double>>(zCopy);
    ASSERT_NE(zc, nullptr);
    // The copy is dense, with its offset back at zero; stride and offset of the source are used
    // for reading and then dropped.
    EXPECT_EQ(runOf(*zc), (ViewRun{4, 1, 0, 0}));
    for (uint64_t j = 0; j < 2; ++j)
        for (uint64_t i = 0; i < 2; ++i)
            EXPECT_EQ(((*zc)[{i, j}]), ((*grid)[{i + 1, j}][2]));

    // Element 1 of the slab is point (1, 1) of the grid, so the copy holds points (1, 1) and (2,
    // 1).
    const ArrayRef slabCopy = slab->createSubArray(DynamicSize{1}, DynamicSize{2}, CreatorLink());
    auto* sc = as<MemArray<1, Point>>(slabCopy);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(runOf(*sc), (ViewRun{2, 1, 0, 0}));
    for (uint64_t i = 0; i < 2; ++i)
        EXPECT_TRUE(Sample<Point>::same(sc->view()[i], (*grid)[{i + 1, 1}]));
}

TEST(SubArrayCopy, FragmentReferencesAreSharedAndReleased)
{
    const FragmentIDRef a(new FragmentID("a")), b(new FragmentID("b"));
    // Each reference stored in an array raises the weak count along with the strong one, so both
    // are followed; a raw copy of the bytes would leave them unchanged.
    const int32_t sa = a.strong_count(), wa = a.weak_count(), sb = b.strong_count(), wb = b.weak_count();
    // Repeated at rank 2 and rank 4 with the same four positions, so the same counts must come out
    // of both.
    for (int rank : {2, 4}) {
        ArrayRef copy;
        if (rank == 2) {
            // Local to the branch, so the source is destroyed before the counts are checked and
            // what remains is owned by the copy.
            Ref<MemArray<2, FragmentIDRef>> source(MultiIndex<2>(2, 2), CreatorLink());
            (*source)[{0, 0}] = a;
            (*source)[{1, 0}] = b;
            (*source)[{0, 1}] = a;
            copy = source->createSubMemArray({0, 0}, {2, 2}, CreatorLink());
        } else {
            Ref<MemArray<4, FragmentIDRef>> source(MultiIndex<4>(2, 1, 2, 1), CreatorLink());
            (*source)[{0, 0, 0, 0}] = a;
            (*source)[{1, 0, 0, 0}] = b;
            (*source)[{0, 0, 1, 0}] = a;
            copy = source->createSubMemArray({0, 0, 0, 0}, {2, 1, 2, 1}, CreatorLink());
        }
        // Only the copy holds the references now.
        ASSERT_TRUE(copy.valid()) << rank;
        // `a` sits at positions 0 and 2 of the copy, `b` at position 1, which makes two and one
        // extra references. Position 3 was left unset and has to come over as an empty reference.
        EXPECT_EQ(a.strong_count(), sa + 2) << rank;
        EXPECT_EQ(a.weak_count(), wa + 2) << rank;
        EXPECT_EQ(b.strong_count(), sb + 1) << rank;
        EXPECT_EQ(b.weak_count(), wb + 1) << rank;
        const auto* c = static_cast<const FragmentIDRef*>(copy->getPtr());
        EXPECT_EQ(c[0], a);
        EXPECT_EQ(c[1], b);
        EXPECT_EQ(c[2], a);
        EXPECT_TRUE(c[3].isEmpty());
        // Dropping the copy must run the destructors of its elements, or the counts would stay
        // raised.
        copy = ArrayRef();
        EXPECT_EQ(a.strong_count(), sa) << rank;
        EXPECT_EQ(a.weak_count(), wa) << rank;
        EXPECT_EQ(b.strong_count(), sb) << rank;
    }
}

TEST(SubArrayCopy, FromElementsMadeOnDemand)
{
    // A 3 x 2 array whose elements come from a source, not from a chunk.
    ValueSource<FragmentIDRef> made;
    for (int i = 0; i < 6; ++i)
        made.values.push_back(Sample<FragmentIDRef>::make(i));
    // Equal to the first extent, so that slab 1 begins at value 3.
    made.slabSize = 3;
    Ref<MemArray<2, FragmentIDRef>> source(ChunkRef(), MultiIndex<2>(3, 2), CreatorLink());
    source->creativeIterator()->creator = &made;

    const ArrayRef copy = source->createSubMemArray({1, 0}, {2, 2}, CreatorLink());
    ASSERT_TRUE(copy.valid());
    const auto* c = static_cast<const FragmentIDRef*>(copy->getPtr());
    // The block starts at column 1 of each row of three: values 1 and 2 from slab 0, then 4 and 5
    // from slab 1. Reading four values in a row would give 3 where 4 is expected.
    for (int i : {0, 1, 2, 3})
        EXPECT_EQ(c[i], made.values[size_t(std::vector<int>{1, 2, 4, 5}[size_t(i)])]) << i;

    // A source failing half-way: no partial copy, every reference copied so far released.
    const int32_t strong = made.values[1].strong_count();
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    // The first copy has advanced the call counter, so it starts again from zero; the failure then
    // falls on the third call, with half of the four elements delivered.
    made.calls = 0;
    made.failAt = 2;
    EXPECT_THROW(source->createSubMemArray({1, 0}, {2, 2}, CreatorLink()), std::runtime_error);
    EXPECT_EQ(made.values[1].strong_count(), strong);
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes);
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
}

// ---------------------------------------------------------------------------------------------
// Slices.
TEST(Slice, OffsetsAndGapsThroughTheRanks)
{
    struct Expect {
        uint64_t offset, gap;
    };
    // Rank 2, (4, 3): element j of slice i is element (j, i).
    auto two = samples<double>(MultiIndex<2>(4, 3));
    // A slab has four elements, so the offset is 4 * i, and the gap is the rest of the twelve: 12
    // - 4 - 4 * i.
    const Expect twos[] = {{0, 8}, {4, 4}, {8, 0}};
    for (uint64_t i = 0; i < 3; ++i) {
        const ArrayRef ref = two->getSlice(i, CreatorLink());
        auto* s = as<MemArray<1, double>>(ref);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->Size(), MultiIndex<1>(4));
        EXPECT_EQ(runOf(*s), (ViewRun{12, 1, twos[i].offset, twos[i].gap})) << i;
        for (uint64_t j = 0; j < 4; ++j)
            EXPECT_EQ(s->view()[j], ((*two)[{j, i}])) << i;
    }

    // Rank 3, (4, 3, 5): slices 2 and 4.
    auto three = samples<double>(MultiIndex<3>(4, 3, 5));
    const double* chunk = static_cast<double*>(three->getPtr());
    // A slab has 4 * 3 = 12 elements. Slice 2 begins at 24 and leaves 60 - 24 - 12 = 24; slice 4
    // begins at 48 and ends with the chunk.
    const std::pair<uint64_t, Expect> threes[] = {{2, {24, 24}}, {4, {48, 0}}};
    for (const auto& c : threes) {
        const ArrayRef ref = three->getSlice(c.first, CreatorLink());
        auto* s = as<MemArray<2, double>>(ref);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Size(), MultiIndex<2>(4, 3));
        EXPECT_EQ(runOf(*s), (ViewRun{60, 1, c.second.offset, c.second.gap}));
        EXPECT_EQ(s->nElements(), 12u);
        EXPECT_EQ(s->memsize(), 60 * sizeof(double)); // the whole shared chunk
        for (uint64_t j1 = 0; j1 < 3; ++j1)
            for (uint64_t j0 = 0; j0 < 4; ++j0) {
                // Addresses are compared, not values, which shows that the slice refers to the
                // source's elements and does not hold equal copies.
                EXPECT_EQ(&((*s)[{j0, j1}]), chunk + c.second.offset + j0 + 4 * j1);
                EXPECT_EQ(&((*s)[{j0, j1}]), &((*three)[{j0, j1, c.first}]));
            }
    }

    // Rank 4, (2, 3, 4, 5): slices 1, then 2, then 1, then nothing.
    auto four = samples<double>(MultiIndex<4>(2, 3, 4, 5));
    const ArrayRef s3 = four->getSlice(1, CreatorLink());
    auto* a3 = as<MemArray<3, double>>(s3);
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ(a3->Size(), MultiIndex<3>(2, 3, 4));
    // The slab size is 2 * 3 * 4 = 24, so slice 1 starts at 24 and leaves 120 - 48 = 72. The count
    // stays that of the whole chunk.
    EXPECT_EQ(runOf(*a3), (ViewRun{120, 1, 24, 72}));
    const ArrayRef s2 = a3->getSlice(2, CreatorLink());
    auto* a2 = as<MemArray<2, double>>(s2);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->Size(), MultiIndex<2>(2, 3));
    // Offsets add up from slice to slice: 24 + 2 * 6 = 36, with 120 - 36 - 6 = 78 left over.
    EXPECT_EQ(runOf(*a2), (ViewRun{120, 1, 36, 78}));
    for (uint64_t j1 = 0; j1 < 3; ++j1)
        for (uint64_t j0 = 0; j0 < 2; ++j0)
            EXPECT_EQ(&((*a2)[{j0, j1}]), &((*four)[{j0, j1, 2, 1}]));
    const ArrayRef s1 = a2->getSlice(1, CreatorLink());
    auto* a1 = as<MemArray<1, double>>(s1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->Size(), MultiIndex<1>(2));
    // Now 36 + 1 * 2 = 38, and 120 - 38 - 2 = 80 remain. Being of rank 1, this array has no lower
    // rank to slice into, so the next call gives an empty reference.
    EXPECT_EQ(runOf(*a1), (ViewRun{120, 1, 38, 80}));
    EXPECT_TRUE(a1->getSlice(0, CreatorLink()).isEmpty());
}

TEST(Slice, RefusedSlicesMakeNothing)
{
    using A1 = MemArray<1, double>;
    using A2 = MemArray<2, double>;
    Counting<A1> c1;
    Counting<A2> c2;
    auto line = samples<double>(MultiIndex<1>(6));
    auto grid = samples<double>(MultiIndex<2>(4, 3));
    Ref<A2> noStorage(ChunkRef(), MultiIndex<2>(4, 3), CreatorLink());
    // Arrays of rank 1 and 2 have different base types, so a case fills one of the two pointers
    // and leaves the other null; the loop calls through the one that is set.
    struct Case {
        const char* what;
        const MemArrayBase<2 - 1>* one;
        const MemArrayBase<2>* two;
        uint64_t i;
    };
    const Case cases[] = {
        {"rank 1 at 0", line.getPtrValue(), nullptr, 0},
        {"rank 1 at 5", line.getPtrValue(), nullptr, 5},
        {"rank 1 at the largest index", line.getPtrValue(), nullptr, Max},
        {"at the last extent", nullptr, grid.getPtrValue(), 3},
        {"far beyond", nullptr, grid.getPtrValue(), Max},
        {"no storage", nullptr, noStorage.getPtrValue(), 1},
    };
    Ref<CreativeArrayBase> someone;
    for (const auto& c : cases) {
        const int32_t before = registered();
        const int32_t objects = Kelbo::CheckRefcountedObjects.load();
        const ArrayRef slice = c.one ? c.one->getSlice(c.i, CreatorLink(someone)) : c.two->getSlice(c.i, CreatorLink());
        EXPECT_TRUE(slice.isEmpty()) << c.what;
        EXPECT_EQ(registered(), before) << c.what;
        // No object may survive a refusal. The counter is read again for each case, so one leaking
        // case cannot blame the next.
        EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects) << c.what;
    }
}

TEST(Slice, SharesTheChunkBothWays)
{
    using Slice = MemArray<2, float>;
    using A = MemArray<3, float>;
    Counting<Slice> countSlices;
    // The flag is off for the source's type and on for the slice's type, so the single
    // construction counted below must have been decided by the slice's type.
    Counting<A> countSource(false);
    auto source = samples<float>(MultiIndex<3>(2, 2, 3));
    Ref<CreativeArrayBase> someone;
    const int32_t before = registered();

    // The typed road answers the slice as its own type.
    const auto typed = MemArrayGetSlice<3>::getSlice<float>(*source, 2, CreatorLink(someone));
    ASSERT_TRUE(typed.valid());
    Slice& s = *typed;
    EXPECT_EQ(registered(), before + 1); // with the flag of the slice's type
    EXPECT_EQ(typed.strong_count(), 1);
    EXPECT_EQ(s.getCreator().getPtrValue(), someone.getPtrValue());
    EXPECT_EQ(s.getChunk().getReferer(), source->getChunk().getReferer());

    // Element (1, 1) of slice 2 is element (1, 1, 2) of the source, position 1 + 2 + 8 = 11 in the
    // chunk they share.
    s[{1, 1}] = -3;
    EXPECT_EQ(((*source)[{1, 1, 2}]), -3);
    (*source)[{0, 1, 2}] = -4;
    EXPECT_EQ((s[{0, 1}]), -4);

    // The source goes; the slice keeps its values.
    const auto chunk = Kelbo::WeakPtrImpl<ChunkBase, ChunkBase>(source->getChunk());
    source = Ref<A>(MultiIndex<3>(1, 1, 1), CreatorLink());
    EXPECT_TRUE(chunk.valid());
    EXPECT_EQ((s[{1, 1}]), -3);
    // An element no one wrote to: the slice starts at 2 * 4 = 8 in the source, so it still holds
    // sample 8.
    EXPECT_TRUE(holds(s, {0, 0}, 8));
}

TEST(Slice, KeepsTheStrideOfItsSource)
{
    // The x of a 4 x 3 point grid has stride 3; its slab 2 starts at offset 8 of it.
    auto grid = samples<Point>(MultiIndex<2>(4, 3));
    const ArrayRef x = grid->getComponentArray(0, CreatorLink());
    // The component array comes back typed as the base, and the cast reaches getSlice() through
    // the rank 2 interface.
    const ArrayRef ref = dynamic_cast<MemArrayBase<2>&>(*x).getSlice(2, CreatorLink());
    auto* s = as<MemArray<1, double>>(ref);
    ASSERT_NE(s, nullptr);
    // The offset counts strides, so slab 2 starts at 2 * 4 = 8 and not at 24. With 36 / 3 = 12
    // elements in the column, 12 - 8 - 4 = 0 are left over.
    EXPECT_EQ(runOf(*s), (ViewRun{36, 3, 8, 0}));
    for (uint64_t j = 0; j < 4; ++j)
        EXPECT_EQ(s->view()[j], ((*grid)[{j, 2}][0]));

    // A view with data but no chunk gives a slice without one.
    auto numbers = chunkOf<double>(12);
    // There is data to read, so slicing is allowed, but no reference to share. `numbers` has to
    // stay in scope for as long as the view and its slice are used.
    Ref<MemArray<2, double>> loose(Iterator<double>({12, 1, 12, 0, 0}, chunkData(numbers)), MultiIndex<2>(4, 3),
                                   ChunkRef(), CreatorLink());
    const ArrayRef unowned = loose->getSlice(1, CreatorLink());
    ASSERT_TRUE(unowned.valid());
    EXPECT_TRUE(unowned->getChunk().isEmpty());
    EXPECT_EQ(unowned->memsize(), 0u);
    // Slice 1 begins one slab of four elements into the storage.
    EXPECT_EQ((as<MemArray<1, double>>(unowned)->view()[0]), (*numbers)[4]);
}

TEST(Slice, OfSourcesWithoutAChunksElements)
{
    // No element at all: an empty slice of the leading extents over the same chunk.
    using A = MemArray<1, int>;
    Counting<A> counting;
    Ref<MemArray<2, int>> empty(MultiIndex<2>(0, 5), CreatorLink());
    const int32_t before = registered();
    // Index 4 is within the last extent of 5, and the leading extent 0 makes the slab empty.
    // Having no elements is not the same as having no storage, for which a slice is refused.
    const ArrayRef s = empty->getSlice(4, CreatorLink());
    ASSERT_NE(as<A>(s), nullptr);
    EXPECT_EQ(as<A>(s)->Size(), MultiIndex<1>(0));
    EXPECT_EQ(s->getChunk().getReferer(), empty->getChunk().getReferer());
    EXPECT_EQ(registered(), before + 1);

    // Elements made on demand: the slice asks for its slab and shares the source.
    ValueSource<int> made;
    for (int i = 0; i < 12; ++i)
        made.values.push_back(100 + i);
    made.slabSize = 4;
    Ref<MemArray<2, int>> onDemand(ChunkRef(), MultiIndex<2>(4, 3), CreatorLink());
    onDemand->creativeIterator()->creator = &made;
    const ArrayRef slab = onDemand->getSlice(2, CreatorLink());
    auto* a = as<A>(slab);
    // Reading the slice works through the same creator pointer as its source, so `made` has to
    // outlive both of them.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->creator, &made);
    // Exactly one request, issued while the slice was made. Dimension 1 is the last of the two,
    // and 2 is the index asked for. Reading elements afterwards goes by the position this request
    // has set.
    ASSERT_EQ(made.slabs.size(), 1u);
    EXPECT_EQ(made.slabs[0], std::make_pair(1, uint64_t(2)));
    for (uint64_t j = 0; j < 4; ++j)
        EXPECT_EQ(a->view()[j], int(108 + j));
}

// ---------------------------------------------------------------------------------------------
// Reading one-dimensional arrays in place: views with a stride and an offset read as the array's
// own view does; other ranks and types read as nothing.
TEST(ElementRun, ReadsOneDimensionalArraysInPlace)
{
    auto numbers = samples<double>(MultiIndex<1>(7));
    auto floats = samples<float>(MultiIndex<1>(7));
    auto points = samples<Point>(MultiIndex<1>(7));
    auto grid = samples<Point>(MultiIndex<2>(4, 3));
    const ArrayRef x = points->getComponentArray(0, CreatorLink());
    const ArrayRef gridX = grid->getComponentArray(0, CreatorLink());
    const ArrayRef slab = dynamic_cast<MemArrayBase<2>&>(*gridX).getSlice(2, CreatorLink());
    // Expected values are read through the arrays and points themselves, so the test does not
    // depend on how ElementRun works out its addresses.
    std::vector<double> dense, xs, slabXs;
    for (uint64_t i = 0; i < 7; ++i) {
        dense.push_back(numbers->view()[i]);
        xs.push_back(points->view()[i][0]);
    }
    for (uint64_t j = 0; j < 4; ++j)
        slabXs.push_back(((*grid)[{j, 2}][0]));

    struct Case {
        const char* name;
        MemBase* array;
        std::vector<double> elements; // empty: none to read
    };
    // The first three are runs of doubles at rank 1. The others fail on the rank, on the element
    // type and on a null pointer, which ElementRun has to accept and answer with no elements.
    const Case cases[] = {
        {"dense", numbers.getPtrValue(), dense},
        {"stride 3", x.getPtrValue(), xs},
        {"stride 3 from offset 8", slab.getPtrValue(), slabXs},
        {"rank 2", gridX.getPtrValue(), {}},
        {"another type", floats.getPtrValue(), {}},
        {"no array", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ElementRun<double> run(c.array);
        EXPECT_EQ(run.ok(), !c.elements.empty());
        // An ASSERT, because the loop below indexes the expected values up to run.n and would read
        // past their end if the two sizes differed.
        ASSERT_EQ(run.n, c.elements.size());
        for (uint64_t i = 0; i < run.n; ++i)
            EXPECT_EQ(run[i], c.elements[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// What each operation adds to the construction counter, with every flag of the type set.
TEST(ArrayViews, CountedConstructions)
{
    // One flag for each type an operation can yield here: slices are points of rank 1, copies are
    // points of rank 2, component arrays are doubles of rank 2. With one flag missing, a count of
    // 0 would prove nothing.
    Counting<MemArray<1, Point>> c1;
    Counting<MemArray<2, Point>> c2;
    Counting<MemArray<2, double>> cd;
    auto source = samples<Point>(MultiIndex<2>(3, 2));
    auto fits = chunkOf<Point>(6);
    struct Case {
        const char* what;
        bool made;
        int32_t added;
        std::function<ArrayRef()> run;
    };
    // Each operation appears once done and once refused. The source is (3, 2) points, so component
    // 3, slice 2 and an offset of rank 1 are the refused requests. A component array is made but
    // adds no count, while slices, copies and arrays over a chunk add one each.
    const Case cases[] = {
        {"component array", true, 0, [&] { return source->getComponentArray(1, CreatorLink()); }},
        {"refused component array", false, 0, [&] { return source->getComponentArray(3, CreatorLink()); }},
        {"array over a given chunk", true, 1,
         [&] { return source->createEquallySizedMemArray(ChunkRef(fits), CreatorLink()); }},
        {"refused array over a chunk", false, 0,
         [&] { return source->createEquallySizedMemArray(ChunkRef(), CreatorLink()); }},
        {"sub-array copy", true, 1,
         [&] {
             return source->createSubArray(DynamicSize{0, 0}, DynamicSize{2, 2}, CreatorLink());
         }},
        {"refused sub-array copy", false, 0,
         [&] {
             return source->createSubArray(DynamicSize{0}, DynamicSize{2, 2}, CreatorLink());
         }},
        {"slice", true, 1, [&] { return source->getSlice(1, CreatorLink()); }},
        {"refused slice", false, 0, [&] { return source->getSlice(2, CreatorLink()); }},
    };
    for (const auto& c : cases) {
        const int32_t before = registered();
        // Held in a local so the result is still alive when validity and counter are checked.
        const ArrayRef made = c.run();
        EXPECT_EQ(made.valid(), c.made) << c.what;
        EXPECT_EQ(registered(), before + c.added) << c.what;
    }
}

TEST(ArrayViews, OutliveTheirSource)
{
    // Weak, so the three views are the only holders once the source has left its block.
    Kelbo::WeakPtrImpl<ChunkBase, ChunkBase> chunk;
    std::vector<ArrayRef> views;
    {
        auto source = samples<Point>(MultiIndex<2>(3, 2));
        chunk = source->getChunk();
        views.push_back(source->getComponentArray(1, CreatorLink()));
        views.push_back(source->getSlice(1, CreatorLink()));
        // The source's own chunk has the six points it needs, so it fits and a third array joins
        // the sharing.
        views.push_back(source->createEquallySizedMemArray(source->getChunk(), CreatorLink()));
    }
    ASSERT_TRUE(chunk.valid());
    // Index (2, 1) of extents (3, 2) is point 2 + 3 = 5. The three views reach that same point by
    // component, by slice and by full index.
    EXPECT_EQ(((*as<MemArray<2, double>>(views[0]))[{2, 1}]), Sample<Point>::make(5)[1]);
    EXPECT_TRUE(Sample<Point>::same(as<MemArray<1, Point>>(views[1])->view()[2], Sample<Point>::make(5)));
    EXPECT_TRUE(Sample<Point>::same((*as<MemArray<2, Point>>(views[2]))[{2, 1}], Sample<Point>::make(5)));
    // The chunk goes with the last of them.
    while (!views.empty()) {
        // Checked before each removal: as long as one view remains, of whichever kind, the chunk
        // has to be there.
        EXPECT_TRUE(chunk.valid());
        views.pop_back();
    }
    EXPECT_FALSE(chunk.valid());
}

// The algorithms make and drop views of shared arrays on their worker threads at once: no count of
// a chunk, an array, a fragment identifier or the construction counter may be lost.
TEST(ArrayViews, MadeAndDroppedOnManyThreadsAtOnce)
{
    using Grid = MemArray<3, Point>;
    using Plane = MemArray<2, Point>;
    using Fragments = MemArray<2, FragmentIDRef>;
    Counting<Grid> countGrids;
    Counting<Plane> countPlanes;
    Counting<Fragments> countFragments;
    constexpr int threads = 8;
    constexpr int rounds = 300;

    const Ref<Grid> source = samples<Point>(MultiIndex<3>(4, 3, 5));
    // As many points as the source holds, 4 * 3 * 5 = 60, so it is accepted as the storage for an
    // equally sized array.
    const auto spare = chunkOf<Point>(60);
    const Ref<Fragments> fragments = samples<FragmentIDRef>(MultiIndex<2>(3, 2));
    const ChunkRef chunk = source->getChunk();
    const int32_t chunkStrong = chunk.strong_count(), spareStrong = spare.strong_count();
    const int32_t sourceStrong = source.strong_count();
    // Index (1, 1) of extents (3, 2) is sample 4. This copy is itself a reference and is made
    // before the counts are read, so it belongs to the baseline.
    const FragmentIDRef id = (*fragments)[{1, 1}];
    const int32_t idStrong = id.strong_count(), idWeak = id.weak_count();
    const int32_t before = registered();
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();

    std::atomic<int> ready{0};
    // Workers only count mismatches; the main thread checks the total once after the join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread reports in and then waits for the others, so the rounds overlap instead
            // of running one thread after another.
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                // Shifted by the thread number, so neighbouring threads work on different slices
                // and components in the same round while still sharing the one chunk.
                const uint64_t i = uint64_t(t + r) % 5;
                const int k = (t + r) % 3;
                const ArrayRef self = source->makeMemArray(CreatorLink());
                const ArrayRef slice = source->getSlice(i, CreatorLink());
                const ArrayRef component = source->getComponentArray(k, CreatorLink());
                const ArrayRef over = source->createEquallySizedMemArray(ChunkRef(spare), CreatorLink());
                // Starts at (1, 1, i), so element (1, 0, 0) of the copy is point (2, 1, i) of the
                // source, the point the slice and the component array are compared on.
                const ArrayRef copy = source->createSubMemArray({1, 1, i}, {2, 2, 1}, CreatorLink());
                // From offset (1, 0), element (0, 1) of the copy is reference (1, 1) of the
                // source, which is `id`. Copying it raises and lowers the same counts from several
                // threads at once.
                const ArrayRef ids = fragments->createSubMemArray({1, 0}, {2, 2}, CreatorLink());
                const Plane* s = as<Plane>(slice);
                const MemArray<3, double>* c = as<MemArray<3, double>>(component);
                const Grid* o = as<Grid>(over);
                const Grid* b = as<Grid>(copy);
                const Fragments* f = as<Fragments>(ids);
                // Tested before the pointers are used; a missing result counts as a mismatch and
                // skips the comparisons of this round.
                if (!self.valid() || !s || !c || !o || !b || !f) {
                    ++wrong;
                    continue;
                }
                const Point& p = (*source)[{2, 1, i}];
                // Element (3, 2, 4) is the last one, 3 + 2 * 4 + 4 * 12 = 59, so it also checks
                // the far end of the spare chunk.
                if (!Sample<Point>::same((*s)[{2, 1}], p) || ((*c)[{2, 1, i}]) != p[k] ||
                    !Sample<Point>::same((*b)[{1, 0, 0}], p) || !Sample<Point>::same((*o)[{3, 2, 4}], (*spare)[59]) ||
                    !((*f)[{0, 1}] == id))
                    ++wrong;
            }
        });
    // The counts may be read only after the join, when the last views of the workers have been
    // dropped.
    for (auto& t : pool)
        t.join();

    EXPECT_EQ(wrong.load(), 0);
    // Counted: each round's slice, array over the spare chunk and two copies.
    EXPECT_EQ(registered(), before + threads * rounds * 4);
    EXPECT_EQ(chunk.strong_count(), chunkStrong);
    EXPECT_EQ(spare.strong_count(), spareStrong);
    EXPECT_EQ(source.strong_count(), sourceStrong);
    EXPECT_EQ(id.strong_count(), idStrong);
    EXPECT_EQ(id.weak_count(), idWeak);
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes);
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
}

// ---------------------------------------------------------------------------------------------
// Every element type at every rank: each operation made once and checked on one element.
namespace {
// Relies on the caller having set the counting flags for rank N and, because of the slice, for
// rank N - 1. The results are dropped with the inner block, before the bytes are compared.
template <class T, int N> void sweepViews()
{
    using C = Components<T>;
    using E = typename C::E;
    MultiIndex<N> e, last;
    for (int k = 0; k < N; ++k) {
        e[k] = uint64_t(k + 2);
        last[k] = e[k] - 1;
    }
    const uint64_t P = e.product();
    // Position of the last element, which is P - 1. At rank 2 with extents (2, 3) the last index
    // (1, 2) gives 1 + 2 * 2 = 5.
    const int where = int(last.linear(e));
    const std::string name = typeid(MemArray<N, T>).name();

    auto source = samples<T>(e);
    MemBase& base = *source;
    MemArrayBase<N>& ranked = *source;
    // Read after the source was made, so its chunk is part of the baseline.
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t before = registered();
    {
        for (int k = 0; k < C::m; ++k) {
            const ArrayRef c = base.getComponentArray(k, CreatorLink());
            auto* ca = as<MemArray<N, E>>(c);
            ASSERT_NE(ca, nullptr) << name << k;
            EXPECT_TRUE(Sample<E>::same((*ca)[last], C::get((*source)[last], k))) << name << k;
        }
        EXPECT_TRUE(base.getComponentArray(C::m, CreatorLink()).isEmpty()) << name;
        EXPECT_EQ(registered(), before) << name;

        // Declared inside the block, so its storage is released before the final comparison of
        // bytes.
        auto chunk = chunkOf<T>(int(P));
        const ArrayRef over = base.createEquallySizedMemArray(ChunkRef(chunk), CreatorLink());
        ASSERT_NE((as<MemArray<N, T>>(over)), nullptr) << name;
        EXPECT_TRUE(holds(*as<MemArray<N, T>>(over), last, int(P) - 1)) << name;
        // One element too many is refused at each rank and type, as in the table of the fitting
        // tests.
        EXPECT_TRUE(base.createEquallySizedMemArray(ChunkRef(chunkOf<T>(int(P) + 1)), CreatorLink()).isEmpty()) << name;

        // The block without the first element along the first dimension.
        MultiIndex<N> offset, size = e;
        // The other offsets stay 0, so the block begins at position 1 and loses one element along
        // the first dimension: extents (2, 3) leave a block of (1, 3).
        offset[0] = 1;
        size[0] -= 1;
        const ArrayRef copy = ranked.createSubMemArray(offset, size, CreatorLink());
        ASSERT_NE((as<MemArray<N, T>>(copy)), nullptr) << name;
        MultiIndex<N> lastOfCopy = size;
        for (int k = 0; k < N; ++k)
            lastOfCopy[k] -= 1;
        // The first element of the copy is sample 1, where the offset points in the source. The
        // last one is the source's own last element, since the block reaches to the far corner.
        EXPECT_TRUE(holds(*as<MemArray<N, T>>(copy), MultiIndex<N>(), int(offset.linear(e)))) << name;
        EXPECT_TRUE(holds(*as<MemArray<N, T>>(copy), lastOfCopy, where)) << name;
        // Default-made sizes carry no rank that fits the array, so the call makes nothing and adds
        // no count.
        EXPECT_TRUE(base.createSubArray(DynamicSize(), DynamicSize(), CreatorLink()).isEmpty()) << name;

        // The last slice, chosen because it ends with the chunk; its last element is the source's
        // last.
        const ArrayRef slice = ranked.getSlice(e[N - 1] - 1, CreatorLink());
        if constexpr (N == 1) {
            EXPECT_TRUE(slice.isEmpty()) << name;
            // Two constructions: the array over the chunk and the copy. From rank 2 on the slice
            // makes a third.
            EXPECT_EQ(registered(), before + 2) << name;
        } else {
            auto* s = as<MemArray<N - 1, T>>(slice);
            ASSERT_NE(s, nullptr) << name;
            // lower() leaves out the last dimension of the index, which the slice has fixed.
            EXPECT_TRUE(holds(*s, last.lower(), where)) << name;
            EXPECT_EQ(registered(), before + 3) << name;
        }
    }
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes) << name;
}

// The flags for the four ranks are set together, since sweeping one rank also makes slices of the
// rank below. A failed ASSERT ends just the one sweepViews call, and the remaining ranks still
// run.
template <class T> void sweepType()
{
    Counting<MemArray<1, T>> c1;
    Counting<MemArray<2, T>> c2;
    Counting<MemArray<3, T>> c3;
    Counting<MemArray<4, T>> c4;
    sweepViews<T, 1>();
    sweepViews<T, 2>();
    sweepViews<T, 3>();
    sweepViews<T, 4>();
}
} // namespace

TEST(ArrayViews, EveryElementTypeAtEveryRank)
{
#define FIBER_SWEEP(T) sweepType<T>();
    FIBER_ELEMENT_TYPES(FIBER_SWEEP)
#undef FIBER_SWEEP
}
