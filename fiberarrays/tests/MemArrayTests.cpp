/*
 * Checks how a MemArray is built and what it then reports: from extents alone, over a chunk the
 * caller supplies, or as a strided view of a run inside a chunk. Typed tests repeat the basic
 * behaviour for several element types, plain tests pin particular numbers, and a closing sweep
 * goes through the element type list at ranks one to four. Many tests read shared counters
 * (constructions, chunk bytes, live objects) before and after an operation and compare the
 * difference, so a snapshot has to come after the objects it must not count. Strong counts on the
 * chunks show who holds the storage.
 */
#include "ArraySamples.hpp"

#include <fiberarrays/MemArray.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

using namespace Fiber;
using ArrayTests::Sample;
using Kelbo::ChunkBase;
using Kelbo::Ref;

using ArrayTests::chunkData;
using ArrayTests::chunkOf;
using ArrayTests::Counting;
using ArrayTests::registered;

namespace {

using ChunkRef = MemBase::ChunkRef;
using ArrayRef = MemBase::ArrayRef;

} // namespace

// ---------------------------------------------------------------------------------------------
// The same behaviour for numbers, points, colours, edges, multi-indices and fragment references.
template <class T> class TypedMemArray : public ::testing::Test {
protected:
    using Traits = Sample<T>;
};

using Representative = ::testing::Types<double, unsigned char, Eagle::PhysicalSpace::point, Eagle::rgb8_t, EdgeCell,
                                        MultiIndex<3>, FragmentIDRef>;
// The list mixes single numbers, composites of several numbers and a counted reference, so code
// that assumes a scalar or copies elements as raw bytes has a type here that can expose it.
TYPED_TEST_SUITE(TypedMemArray, Representative);

TYPED_TEST(TypedMemArray, ExtentConstructorOwnsANewChunkInFirstIndexFastestOrder)
{
    using T = TypeParam;
    using A = MemArray<3, T>;
    // Declared before the array because constructions are counted only while the flag of the array
    // type is set; without it registered() would not move and the check below would fail.
    Counting<A> counting;
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t before = registered();

    Ref<A> a(MultiIndex<3>(2, 3, 4), CreatorLink());
    EXPECT_EQ(registered(), before + 1);
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes + int64_t(24 * sizeof(T)));

    const A& view = *a;
    EXPECT_EQ(view.count, 24u);
    EXPECT_EQ(view.stride, 1u);
    EXPECT_EQ(view.length, 24u);
    EXPECT_EQ(view.offset, 0u);
    EXPECT_EQ(view.gap, 0u);
    EXPECT_EQ(view.Size(), MultiIndex<3>(2, 3, 4));

    // The array holds the only strong reference to its chunk, and its elements lie in it.
    const auto chunk = a->myChunk();
    ASSERT_TRUE(chunk.valid());
    // Two, not one: the array's own reference and the local `chunk` taken just above.
    EXPECT_EQ(chunk.strong_count(), 2);
    auto* c = dynamic_cast<Kelbo::Chunk<T>*>(chunk.getPtrValue());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), 24u);
    EXPECT_EQ(a->getPtr(), c->base_vector().data());
    MultiIndex<3> I;
    // The body runs before inc() is first asked, so this loop form needs at least one element;
    // inc() turns false after the last index. Samples are numbered by linear position, which lets
    // the next loop compare the raw chunk with plain i.
    do {
        (*a)[I] = Sample<T>::make(int(I.linear(view.extents)));
    } while (I.inc(view.extents));
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(Sample<T>::same((*c)[size_t(i)], Sample<T>::make(i))) << i;
    // With extents (2, 3, 4) the steps along the dimensions are 1, 2 and 6, so index (1, 2, 3)
    // lies at 1 + 2*2 + 3*6 = 23, the last of the 24 elements.
    EXPECT_EQ((&(*a)[{1, 2, 3}]), c->base_vector().data() + 23);
}

TYPED_TEST(TypedMemArray, AnswersTheSameThroughEveryInterface)
{
    using T = TypeParam;
    using A = MemArray<2, T>;
    Ref<A> a(MultiIndex<2>(4, 5), CreatorLink());
    // Splits a position into an index with the first extent as divisor: i = 7 becomes (3, 1), and
    // 3 + 4*1 is 7 again. The first and last element are therefore samples 0 and 19 below.
    for (int i = 0; i < 20; ++i)
        *a->getElementPtr({uint64_t(i % 4), uint64_t(i / 4)}) = Sample<T>::make(i);

    // Three base class views of one object. The checks below hold them to the same answers,
    // whether the caller knows neither type nor rank, the type alone, or the rank alone.
    MemBase& base = *a;
    TypedArray<T>& typed = *a;
    MemArrayBase<2>& ranked = *a;

    EXPECT_EQ(base.rank(), 2);
    EXPECT_EQ(ranked.Size(), MultiIndex<2>(4, 5));
    const DynamicSize size = base.getSize();
    EXPECT_EQ(size.rank(), 2);
    EXPECT_EQ(size.getSize<2>(), MultiIndex<2>(4, 5));
    // Every call allocates its own copy of the extents.
    EXPECT_NE(base.getSize().extents(), size.extents());

    EXPECT_EQ(base.nElements(), 20u);
    EXPECT_EQ(base.memsize(), 20u * sizeof(T));
    EXPECT_TRUE(base.getType() == typeid(T));
    EXPECT_TRUE(typed.getType() == typeid(T));
    EXPECT_EQ(&base.getFiberType(), static_cast<const FiberTypeBase*>(&FiberType<T>::getFiberType()));
    EXPECT_EQ(&typed.getFiberType(), &base.getFiberType());
    EXPECT_EQ(base.getPtr(), a->data);
    // These calls hand out pointers to parts of the array's own view, not to copies, so a change
    // made through them changes the array. The casts pick the matching base part before addresses
    // are compared.
    EXPECT_EQ(base.getHyperslabParameters(), static_cast<HyperslabParameters*>(&a->view()));
    EXPECT_EQ(typed.creativeIterator(), static_cast<CreativeIterator<T>*>(&a->view()));
    EXPECT_EQ(base.OriginPtr(), nullptr);
    EXPECT_EQ(base.DeltaPtr(), nullptr);

    EXPECT_TRUE(Sample<T>::same(typed.first(), Sample<T>::make(0)));
    EXPECT_TRUE(Sample<T>::same(typed.last(), Sample<T>::make(19)));

    const ChunkRef chunk = base.getChunk();
    // Comparing referers tells whether two references share one counting block, which works even
    // though the chunk references here have different static types.
    EXPECT_EQ(chunk.getReferer(), typed.myChunk().getReferer());
    EXPECT_EQ(chunk.getReferer(), typed.getChunk().getReferer());
    EXPECT_EQ(chunk->elements(), 20u);

    // A reference to the array through its field-library part is the array itself.
    const ArrayRef self = base.makeMemArray(CreatorLink());
    // The reference is typed as the base, so the cast back to the full type has to give the very
    // address of the original object.
    EXPECT_EQ(dynamic_cast<A*>(self.getPtrValue()), a.getPtrValue());
}

TYPED_TEST(TypedMemArray, ArraysOverOneChunkShareItsElements)
{
    using T = TypeParam;
    using A = MemArray<1, T>;
    Counting<A> counting;
    auto chunk = chunkOf<T>(10);
    const int32_t before = registered();
    {
        Ref<A> a(ChunkRef(chunk), MultiIndex<1>(10), CreatorLink());
        Ref<A> b(ChunkRef(chunk), MultiIndex<1>(10), CreatorLink());
        EXPECT_EQ(registered(), before + 2);
        // The caller's reference plus one for each array; the temporary ChunkRef arguments are
        // gone by now and leave no count behind.
        EXPECT_EQ(chunk.strong_count(), 3);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(Sample<T>::same(a->view()[uint64_t(i)], Sample<T>::make(i))) << i;

        *a->getElementPtr(MultiIndex<1>(7)) = Sample<T>::make(42);
        EXPECT_TRUE(Sample<T>::same(b->view()[7], Sample<T>::make(42)));
        EXPECT_TRUE(Sample<T>::same((*chunk)[7], Sample<T>::make(42)));
        EXPECT_EQ(a->memsize(), 10u * sizeof(T));
        EXPECT_EQ(b->memsize(), a->memsize());
    }
    // The chunk outlives the arrays, with its count back where it was.
    EXPECT_EQ(chunk.strong_count(), 1);
    EXPECT_TRUE(Sample<T>::same((*chunk)[7], Sample<T>::make(42)));
}

TYPED_TEST(TypedMemArray, ArraysWithoutElementsAnswerZero)
{
    using T = TypeParam;
    // Extent 0, no chunk, and a chunk of another element type.
    Ref<MemArray<2, T>> empty(MultiIndex<2>(0, 5), CreatorLink());
    Ref<MemArray<2, T>> noChunk(ChunkRef(), MultiIndex<2>(2, 2), CreatorLink());
    // No type in the typed list is long double, so this chunk mismatches for each of them. Its
    // four elements equal the product of the extents (2, 2), which leaves the element type as the
    // sole difference.
    auto other = chunkOf<long double>(4);
    Ref<MemArray<2, T>> otherType(ChunkRef(other), MultiIndex<2>(2, 2), CreatorLink());

    // The three arrays arrive at zero by different ways but must look alike to a reader: null
    // data, a count of 0, and first() and last() giving a zero value instead of reading through
    // the null pointer.
    for (auto* a : {empty.getPtrValue(), noChunk.getPtrValue(), otherType.getPtrValue()}) {
        EXPECT_EQ(a->data, nullptr);
        EXPECT_EQ(a->count, 0u);
        EXPECT_TRUE(Sample<T>::isZero(a->first()));
        EXPECT_TRUE(Sample<T>::isZero(a->last()));
    }
    EXPECT_EQ(empty->nElements(), 0u);
    EXPECT_EQ(empty->Size(), MultiIndex<2>(0, 5));
    EXPECT_TRUE(empty->getChunk().valid());
    EXPECT_EQ(empty->memsize(), 0u);

    // Without a chunk the extents are still reported.
    EXPECT_EQ(noChunk->nElements(), 4u);
    EXPECT_EQ(noChunk->getSize().template getSize<2>(), MultiIndex<2>(2, 2));
    EXPECT_EQ(noChunk->memsize(), 0u);
    EXPECT_EQ(noChunk->getPtr(), nullptr);
    EXPECT_TRUE(noChunk->myChunk().isEmpty());
    EXPECT_TRUE(noChunk->getChunk().isEmpty());

    // A chunk of another type is held, and reported, but shows no element.
    EXPECT_EQ(other.strong_count(), 2);
    EXPECT_EQ(otherType->memsize(), 4u * sizeof(long double));
    const auto typed = otherType->myChunk();
    EXPECT_EQ(typed.getReferer(), other.getReferer());
    // The typed reference shares the chunk's referer yet tests as false, because no elements of
    // type T can be shown. Holding a chunk and being able to read it are separate questions.
    EXPECT_TRUE(!typed);
}

// ---------------------------------------------------------------------------------------------
TEST(MemArray, ExtentConstructorOfNumbers)
{
    // New number storage starts at zero. Index (2, 3) in extents (3, 4) lies at 2 + 3*3 = 11, the
    // last of the twelve.
    Ref<MemArray<2, double>> a(MultiIndex<2>(3, 4), CreatorLink());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<double*>(a->getPtr())[i], 0.0);
    EXPECT_EQ((&(*a)[{2, 3}]), static_cast<double*>(a->getPtr()) + 11);

    Ref<MemArray<1, MultiIndex<3>>> m(MultiIndex<1>(2), CreatorLink());
    EXPECT_EQ(m->view()[0], MultiIndex<3>(0, 0, 0));
    EXPECT_EQ(m->view()[1], MultiIndex<3>(0, 0, 0));
    Ref<MemArray<1, FragmentIDRef>> f(MultiIndex<1>(2), CreatorLink());
    EXPECT_TRUE(f->view()[0].isEmpty());
    EXPECT_TRUE(f->view()[1].isEmpty());

    Ref<MemArray<4, float>> four(MultiIndex<4>(2, 3, 4, 5), CreatorLink());
    EXPECT_EQ(four->Size(), MultiIndex<4>(2, 3, 4, 5));
    EXPECT_EQ(four->nElements(), 120u);
}

TEST(MemArray, ViewOfTheChunkFollowsItsElementCount)
{
    // `elements` is the size of the chunk and `extents` describe the array laid over it; the other
    // three are what the view must then say.
    struct Case {
        int elements;
        MultiIndex<2> extents;
        uint64_t count, gap, nElements;
    };
    // The gap is what the chunk has beyond the extents: 26 - 4*5 = 6 in the first case, 0 when
    // both agree. A chunk larger than the extents is accepted, and count, length and memsize()
    // keep following the chunk rather than the array.
    const Case cases[] = {
        {26, {4, 5}, 26, 6, 20},
        {20, {4, 5}, 20, 0, 20},
        {0, {0, 7}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto chunk = chunkOf<int>(c.elements);
        Ref<MemArray<2, int>> a(ChunkRef(chunk), c.extents, CreatorLink());
        EXPECT_EQ(a->count, c.count) << c.elements;
        EXPECT_EQ(a->length, c.count) << c.elements;
        EXPECT_EQ(a->stride, 1u);
        EXPECT_EQ(a->gap, c.gap) << c.elements;
        EXPECT_EQ(a->nElements(), c.nElements) << c.elements;
        EXPECT_EQ(a->memsize(), uint64_t(c.elements) * sizeof(int)) << c.elements;
    }
}

TEST(MemArray, FirstAndLastElement)
{
    auto chunk = chunkOf<double>(6);
    Ref<MemArray<3, double>> a(ChunkRef(chunk), MultiIndex<3>(3, 1, 2), CreatorLink());
    EXPECT_EQ(a->first(), Sample<double>::make(0));
    // In extents (3, 1, 2) the last index is 2 + 3*(0 + 1*1) = 5 steps in, which is also the end
    // of the six-element chunk.
    EXPECT_EQ(a->last(), Sample<double>::make(5)); // (2,0,1)

    // The chunk still has six elements but the extents name one, so last() has to go by the
    // extents; taking the end of the chunk would give sample 5.
    Ref<MemArray<2, double>> one(ChunkRef(chunk), MultiIndex<2>(1, 1), CreatorLink());
    EXPECT_EQ(one->first(), one->last());

    // A fragment reference returned by first() counts while it is held.
    auto frag = Sample<FragmentIDRef>::make(0);
    Ref<MemArray<1, FragmentIDRef>> f(MultiIndex<1>(3), CreatorLink());
    *f->getElementPtr(MultiIndex<1>(0)) = frag;
    // Taken after the element was assigned, so the array's own copy is already in the baseline and
    // the difference below is due to `held` alone.
    const int32_t strong = frag.strong_count();
    {
        const FragmentIDRef held = f->first();
        EXPECT_EQ(held, frag);
        EXPECT_EQ(frag.strong_count(), strong + 1);
    }
    EXPECT_EQ(frag.strong_count(), strong);
}

TEST(MemArray, ChunkOfPointsSharedWithTheCaller)
{
    using P = Eagle::PhysicalSpace::point;
    using A = MemArray<1, P>;
    Counting<A> counting;
    auto chunk = chunkOf<P>(10);
    const int32_t before = registered();
    {
        Ref<A> a(ChunkRef(chunk), MultiIndex<1>(10), CreatorLink());
        EXPECT_EQ(registered(), before + 1);
        EXPECT_EQ(a->data, chunkData(chunk));
        P p = Sample<P>::make(9);
        p[1] = -5;
        *a->getElementPtr(MultiIndex<1>(3)) = p;
        EXPECT_EQ((*chunk)[3][1], -5.0);
    }
    EXPECT_EQ(chunk.strong_count(), 1);

    // A chunk of doubles is no chunk of points.
    auto doubles = chunkOf<double>(30);
    Ref<A> wrong(ChunkRef(doubles), MultiIndex<1>(10), CreatorLink());
    EXPECT_EQ(wrong->data, nullptr);
    EXPECT_EQ(wrong->count, 0u);
    EXPECT_EQ(wrong->getChunk().getReferer(), doubles.getReferer());
}

TEST(MemArray, ViewConstructorShowsAGivenRun)
{
    using P = Eagle::PhysicalSpace::point;
    using A = MemArray<1, double>;
    Counting<A> counting;
    auto points = chunkOf<P>(10);
    double* p = &(*points)[0][0];
    const int32_t before = registered();
    {
        // The run is given as count, stride, length, offset and gap. Thirty doubles taken three
        // apart give the first coordinate of each of the ten points. This constructor does not add
        // to the construction count even with the flag set.
        Ref<A> x(Iterator<double>({30, 3, 30, 0, 0}, p), MultiIndex<1>(10), ChunkRef(points), CreatorLink());
        EXPECT_EQ(registered(), before);
        EXPECT_EQ(points.strong_count(), 2);
        EXPECT_EQ(x->gap, 0u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(x->view()[uint64_t(i)], (*points)[size_t(i)][0]) << i;
        // The whole chunk is reported, not the part shown.
        EXPECT_EQ(x->memsize(), 10u * sizeof(P));
    }
    EXPECT_EQ(points.strong_count(), 1);

    auto numbers = chunkOf<double>(30);
    // Starts 10 elements into the chunk and shows 5 of them. The gap passed in is 0, but the array
    // works it out anew from the extents: 30 - 10 - 5 = 15.
    Ref<A> tail(Iterator<double>({30, 1, 30, 10, 0}, chunkData(numbers)), MultiIndex<1>(5), ChunkRef(numbers),
                CreatorLink());
    EXPECT_EQ(tail->gap, 15u);
    EXPECT_EQ(tail->view()[0], Sample<double>::make(10));
    // The data pointer itself, not the first element of the view.
    EXPECT_EQ(tail->getPtr(), chunkData(numbers));
    EXPECT_EQ(tail->first(), Sample<double>::make(10));
    EXPECT_EQ(tail->last(), Sample<double>::make(14));

    // No chunk: nothing held, nothing reported.
    Ref<A> loose(Iterator<double>({30, 1, 30, 0, 0}, chunkData(numbers)), MultiIndex<1>(30), ChunkRef(), CreatorLink());
    EXPECT_TRUE(loose->getChunk().isEmpty());
    EXPECT_EQ(loose->memsize(), 0u);
    EXPECT_EQ(loose->view()[29], Sample<double>::make(29));
}

TEST(MemArray, CountsConstructionsOfRegisteredTypesOnly)
{
    using A = MemArray<2, float>;
    auto chunk = chunkOf<float>(6);
    const MultiIndex<2> e(2, 3);
    // `flag` is the counting flag set during the run, and `added` the number of constructions the
    // run has to register.
    struct Case {
        const char* what;
        bool flag;
        int32_t added;
        std::function<void()> run;
    };
    // Made before the counting flag is handled and before the first snapshot, so that
    // newMemArraynD and makeMemArray can be judged without the construction of their source.
    Ref<A> source(e, CreatorLink());
    const Case cases[] = {
        {"extents", true, 1, [&] { Ref<A> a(e, CreatorLink()); }},
        {"chunk", true, 1, [&] { Ref<A> a(ChunkRef(chunk), e, CreatorLink()); }},
        {"newMemArraynD", true, 1, [&] { source->newMemArraynD(e, CreatorLink()); }},
        {"view", true, 0,
         [&] {
             Ref<A> a(Iterator<float>({6, 1, 6, 0, 0}, chunkData(chunk)), e, ChunkRef(chunk), CreatorLink());
         }},
        {"makeMemArray", true, 0, [&] { source->makeMemArray(CreatorLink()); }},
        {"extents, flag off", false, 0, [&] { Ref<A> a(e, CreatorLink()); }},
        {"chunk, flag off", false, 0, [&] { Ref<A> a(ChunkRef(chunk), e, CreatorLink()); }},
    };
    for (const auto& c : cases) {
        Counting<A> counting(c.flag);
        const int32_t before = registered();
        // The arrays made in the run are already destroyed when the counter is read, and still
        // they count: registered() tells how many were constructed, not how many are alive.
        c.run();
        EXPECT_EQ(registered(), before + c.added) << c.what;
    }
}

TEST(MemArray, FailedConstructionsLeaveNothingBehind)
{
    using A = MemArray<3, double>;
    Counting<A> counting;
    // 2^32. Two of them multiplied reach 2^64, so big * big * 2 wraps around to 0 in 64 bits and
    // would pass for an empty array if the product were not checked for overflow.
    constexpr uint64_t big = uint64_t(1) << 32;
    auto chunk = chunkOf<double>(5);

    // Snapshots of constructions, chunk bytes, live objects and counting blocks. `chunk` exists
    // already, so a failed constructor that leaks anything shows up as a difference at the end.
    const int32_t before = registered();
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    const int32_t blocks = Kelbo::RefererObjects.load();

    // Extents beyond 64 bits, or beyond what a chunk can hold.
    EXPECT_THROW((Ref<A>(MultiIndex<3>(big, big, 2), CreatorLink())), std::bad_alloc);
    // Here the element count, 2^62, still fits in 64 bits; the size in bytes, eight times that,
    // does not. The limit must therefore be checked on bytes as well as on elements.
    EXPECT_THROW((Ref<A>(MultiIndex<3>(big / 2, big / 2, 1), CreatorLink())), std::bad_alloc);
    // A chunk of fewer elements than the extents describe.
    EXPECT_THROW((Ref<A>(ChunkRef(chunk), MultiIndex<3>(2, 3, 1), CreatorLink())), std::invalid_argument);
    EXPECT_THROW((Ref<A>(ChunkRef(chunk), MultiIndex<3>(big, big, 2), CreatorLink())), std::invalid_argument);
    EXPECT_THROW(Ref<A>(MultiIndex<3>(2, 2, 2), CreatorLink())->newMemArraynD({big, big, 4}, CreatorLink()),
                 std::bad_alloc);

    EXPECT_EQ(registered(), before + 1); // only the array newMemArraynD was called on
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes);
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
    EXPECT_EQ(Kelbo::RefererObjects.load(), blocks);
    EXPECT_EQ(chunk.strong_count(), 1);
}

TEST(MemArray, NewArrayOfTheSameTypeAndAReferenceToItself)
{
    using A = MemArray<3, float>;
    Ref<A> a(MultiIndex<3>(2, 2, 2), CreatorLink());
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    // A weak reference, so watching the new array does not keep it alive.
    Kelbo::WeakPtrImpl<MemBase, Kelbo::Cacheable> watch;
    {
        const ArrayRef made = a->newMemArraynD({4, 1, 1}, CreatorLink());
        ASSERT_TRUE(made.valid());
        auto* b = dynamic_cast<A*>(made.getPtrValue());
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b, a.getPtrValue());
        EXPECT_EQ(made.strong_count(), 1);
        EXPECT_EQ(b->Size(), MultiIndex<3>(4, 1, 1));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(((*b)[{uint64_t(i), 0, 0}]), 0.0f);
        EXPECT_NE(b->getChunk().getReferer(), a->getChunk().getReferer());
        // Four floats of four bytes each: the new array brings its own chunk and does not borrow
        // that of the array it was called on.
        EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes + 16);
        watch = made;
    }
    // Dropping the only reference destroys the array and its chunk.
    EXPECT_FALSE(watch.valid());
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes);
    EXPECT_EQ(a->Size(), MultiIndex<3>(2, 2, 2));

    const int32_t strong = a.strong_count();
    Ref<CreativeArrayBase> someone;
    const ArrayRef self = a->makeMemArray(CreatorLink(someone));
    // Same referer and one strong count more: makeMemArray() hands out another reference to the
    // array, where newMemArraynD() above made a second object.
    EXPECT_EQ(self.getReferer(), a.getReferer());
    EXPECT_EQ(a.strong_count(), strong + 1);
    // The creator argument is not taken over.
    EXPECT_TRUE(a->getCreator().isEmpty());
}

TEST(MemArray, KeepsTheCreatorItWasMadeWith)
{
    Ref<CreativeArrayBase> creator;
    Ref<MemArray<1, int>> a(MultiIndex<1>(3), CreatorLink(creator));
    EXPECT_EQ(a->getCreator().getPtrValue(), creator.getPtrValue());
    // The new array takes the creator from its own link argument and inherits none from the array
    // it was requested from.
    const ArrayRef b = a->newMemArraynD(MultiIndex<1>(2), CreatorLink());
    EXPECT_TRUE(b->getCreator().isEmpty());
}

TEST(MemArray, ChunkLivesWhileAnyArrayHoldsIt)
{
    using P = Eagle::PhysicalSpace::point;
    Kelbo::WeakPtrImpl<ChunkBase, ChunkBase> chunk;
    // A placeholder of one element, so that y exists outside the block and can be replaced by the
    // view while the source is still alive.
    Ref<MemArray<1, double>> y(MultiIndex<1>(1), CreatorLink());
    {
        Ref<MemArray<1, P>> source(MultiIndex<1>(4), CreatorLink());
        for (int i = 0; i < 4; ++i)
            *source->getElementPtr(MultiIndex<1>(uint64_t(i))) = Sample<P>::make(i);
        chunk = source->getChunk();
        // Starts at the second coordinate of point 0 and steps by three, so view()[2] reads the
        // second coordinate of point 2. The chunk reference passed along is what lets the view
        // outlive `source`.
        y = Ref<MemArray<1, double>>(Iterator<double>({12, 3, 0, 0, 0}, &(*source)[MultiIndex<1>(0)][1]),
                                     MultiIndex<1>(4), source->getChunk(), CreatorLink());
    }
    // The source went first; its chunk stays with the view.
    ASSERT_TRUE(chunk.valid());
    EXPECT_EQ(y->view()[2], Sample<P>::make(2)[1]);
    // Replacing y drops the view, the last holder of the chunk, and the weak reference goes
    // invalid with it.
    y = Ref<MemArray<1, double>>(MultiIndex<1>(1), CreatorLink());
    EXPECT_FALSE(chunk.valid());

    // The view goes first: the source keeps its chunk.
    Ref<MemArray<1, P>> source(MultiIndex<1>(4), CreatorLink());
    chunk = source->getChunk();
    {
        Ref<MemArray<1, double>> x(Iterator<double>({12, 3, 0, 0, 0}, &(*source)[MultiIndex<1>(0)][0]),
                                   MultiIndex<1>(4), source->getChunk(), CreatorLink());
        EXPECT_EQ(chunk.strong_count(), 2);
    }
    EXPECT_EQ(chunk.strong_count(), 1);
}

TEST(MemArray, EdgeCellArraysKnowTheirCellType)
{
    Ref<MemArray<1, EdgeCell>> a(MultiIndex<1>(2), CreatorLink());
    EXPECT_TRUE(a->getType() == typeid(SimplexCell<1, unsigned int, IJ_CellNamingConvention>));
    using Cube = MemArray<3, EdgeCell>;
    // One descriptor serves an element type at different ranks, so its address can be compared
    // between a rank 1 and a rank 3 array.
    EXPECT_EQ(&a->getFiberType(), &Ref<Cube>(MultiIndex<3>(1, 1, 1), CreatorLink())->getFiberType());
}

// ---------------------------------------------------------------------------------------------
// Every element type at every rank: made, referenced, renewed and destroyed.
namespace {
// Makes an array and a second one from it, then checks after both are gone that the bytes are back
// and the constructions remain counted. A failed ASSERT leaves just this function, so the other
// ranks still run.
template <class T, int N> void sweepOne()
{
    using A = MemArray<N, T>;
    Counting<A> counting;
    MultiIndex<N> e;
    // Extents 2, 3, 4, 5 as far as the rank goes. They all differ, so an exchange of dimensions
    // cannot go unnoticed in the size comparison.
    for (int k = 0; k < N; ++k)
        e[k] = uint64_t(k + 2);
    const uint64_t P = e.product();
    const int64_t bytes = ChunkBase::TotalMemsize.load();
    const int32_t before = registered();
    {
        const ArrayRef a = Ref<A>(e, CreatorLink());
        ASSERT_TRUE(a.valid());
        EXPECT_EQ(a->rank(), N);
        EXPECT_EQ(a->nElements(), P);
        EXPECT_EQ(a->memsize(), P * sizeof(T));
        EXPECT_TRUE(a->getType() == typeid(T));
        EXPECT_EQ(&a->getFiberType(), static_cast<const FiberTypeBase*>(&FiberType<T>::getFiberType()));
        EXPECT_EQ(a->getSize().template getSize<N>(), e);
        const ArrayRef b = dynamic_cast<const MemArrayBase<N>&>(*a).newMemArraynD(e, CreatorLink());
        EXPECT_NE(dynamic_cast<A*>(b.getPtrValue()), nullptr);
        EXPECT_EQ(a->makeMemArray(CreatorLink()).getReferer(), a.getReferer());
        // Both arrays have chunks of P elements here; the makeMemArray() call in between added no
        // storage.
        EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes + int64_t(2 * P * sizeof(T)));
    }
    EXPECT_EQ(registered(), before + 2) << typeid(A).name();
    EXPECT_EQ(ChunkBase::TotalMemsize.load(), bytes) << typeid(A).name();
}

template <class T> void sweepType()
{
    sweepOne<T, 1>();
    sweepOne<T, 2>();
    sweepOne<T, 3>();
    sweepOne<T, 4>();
}
} // namespace

TEST(MemArray, EveryElementTypeAtEveryRank)
{
// FIBER_ELEMENT_TYPES applies the given macro to its element types, so a type added to that list
// is swept here without a change to this test.
#define FIBER_SWEEP(T) sweepType<T>();
    FIBER_ELEMENT_TYPES(FIBER_SWEEP)
#undef FIBER_SWEEP
}
