// Creators and fields: data held or produced, fragments in order (lookups from many threads:
// threads/FieldThreadTests.cpp).
#include <fiberarrays/ElementTypes.hpp>
#include <Ackra/Field.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Ackra/MemBaseAllocator.hpp>
#include <Ackra/UniformCartesianArray.hpp>

#include "CountingSource.hpp"

#include <gtest/gtest.h>

using namespace Fiber;
using namespace AckraTests;

namespace {

TEST(Creator, CreateAnswersHeldDataOrProducesAndLinksIt)
{
    // Held data: marked as used (unless asked not to), answered as they are, nothing produced.
    PointsRef held = points(3);
    CreatorRef holding(new ArrayCreator(MemBase::ArrayRef(held)));
    // create(false) adds one use and create(true) adds none, so the count stands at used + 1 after
    // both calls.
    const uint64_t used = held->usedCount();
    EXPECT_EQ(holding->create(false).getPtrValue(), static_cast<MemBase*>(held.getPtrValue()));
    EXPECT_EQ(held->usedCount(), used + 1);
    EXPECT_EQ(holding->create(true).getPtrValue(), static_cast<MemBase*>(held.getPtrValue()));
    EXPECT_EQ(held->usedCount(), used + 1);

    // No data: produced once, linked to the creator, caching enabled as the flag says, kept.
    auto source = std::make_shared<CountingSource>(4);
    CreatorRef producing = creatorOver(source);
    const unsigned calls = producing->enableCachingCalls();
    MemBase::ArrayRef made = producing->create(false);
    ASSERT_TRUE(made);
    EXPECT_EQ(source->loads, 1);
    EXPECT_EQ(made->getCreatorLink().getPtrValue(), static_cast<Kelbo::Creature*>(producing.getPtrValue()));
    // Caching is set once, when the array is made, and cachingEnabled then reports the false that
    // was handed to create.
    EXPECT_EQ(producing->enableCachingCalls(), calls + 1);
    EXPECT_FALSE(producing->cachingEnabled());
    // The same pointer and an unchanged load count together show that the second call found the
    // array kept by the first.
    EXPECT_EQ(producing->create(false).getPtrValue(), made.getPtrValue());
    EXPECT_EQ(source->loads, 1);

    // Nothing to be had: null, and nothing linked or enabled.
    auto failing = std::make_shared<CountingSource>(4);
    failing->fails = true;
    CreatorRef empty = creatorOver(failing);
    // Taken before the failing create, so an equal count afterwards shows that a null load stops
    // short of the caching step.
    const unsigned before = empty->enableCachingCalls();
    EXPECT_FALSE(empty->create(false));
    EXPECT_EQ(empty->enableCachingCalls(), before);
}

TEST(Creator, TellsElementTypeAndSizeWithoutProducing)
{
    auto source = std::make_shared<CountingSource>(6);
    CreatorRef c = creatorOver(source);
    // The source can tell its type through fiberType() and its length through size(), so neither
    // answer needs the array; the load count of 0 below confirms it.
    Kelbo::StrongPtr<MemArrayProperties, Kelbo::InterfaceBase> p(c->getInterface(typeid(MemArrayProperties)));
    Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase> s(c->getInterface(typeid(SizeInterface)));
    ASSERT_TRUE(p && s);
    EXPECT_EQ(p->getType(), typeid(point));
    EXPECT_EQ(p->rank(), 1);
    EXPECT_EQ(s->nElements(), 6u);
    EXPECT_EQ(source->loads, 0);
    // A plain CreativeArrayBase offers neither interface, so Field::getProperties would pass over
    // such a creator and try the next.
    CreatorRef bare(new CreativeArrayBase);
    EXPECT_FALSE(bare->getInterface(typeid(MemArrayProperties)));
    EXPECT_FALSE(bare->getInterface(typeid(SizeInterface)));
}

TEST(Field, FragmentsKeepTheirOrderAndStoredDataAreNeverReplacedByNothing)
{
    Field::Ref f(new Field("Positions", FragmentIDCollectionRef()));
    // Sorted, the names would read b, n, x, so the comparison below tells creation order from name
    // order. The 0 is enough here because none of these fragments exists yet.
    for (const char* name : {"n", "b", "x"})
        ASSERT_TRUE(f->createCreator(MemBase::ArrayRef(points(2)), name, 0, Kelbo::Cache::MemCache()));
    std::vector<std::string> names;
    for (const auto& id : f->getFragmentIDs())
        names.push_back(id->name());
    EXPECT_EQ(names, (std::vector<std::string>{"n", "b", "x"}));
    EXPECT_EQ(f->getNumberOfFragments(), 3u);

    const FragmentIDRef b = f->getFragmentIDCollection()->findFragmentID(std::string("b"));
    CreatorRef creator = f->getCreator(b);
    // The attribute marks this creator. It can be found again at the end because new data are
    // swapped in inside the creator instead of a fresh creator taking its place.
    creator->setAttribute("CellSize",
                          Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, 2.5)));
    // An existing fragment refuses new data unless asked to take them.
    EXPECT_FALSE(f->createCreator(MemBase::ArrayRef(points(5)), "b", 0, Kelbo::Cache::MemCache()));
    EXPECT_EQ(f->getData(b)->nElements(), 2u);
    // With 2 the ArrayCreator takes the data itself, so the same creator comes back, now with 5
    // points instead of 2.
    EXPECT_EQ(f->createCreator(MemBase::ArrayRef(points(5)), "b", 2, Kelbo::Cache::MemCache()).getPtrValue(),
              creator.getPtrValue());
    EXPECT_EQ(f->getData(b)->nElements(), 5u);
    // Null data store nothing; the fragment keeps its data and its attributes.
    EXPECT_FALSE(f->setPersistentData(MemBase::ArrayRef(), b, Kelbo::Cache::MemCache()));
    EXPECT_EQ(f->getData(b)->nElements(), 5u);
    EXPECT_TRUE(f->setPersistentData(MemBase::ArrayRef(points(7)), b, Kelbo::Cache::MemCache()));
    EXPECT_EQ(f->getData(b)->nElements(), 7u);
    EXPECT_TRUE(f->getCreator(b)->getAttribute("CellSize"));
    // b was the second name registered, so its number is 1. The collection knows 0 to 2, so 17
    // finds no id and gives null data.
    EXPECT_EQ(f->getDataByNumericalID(b->getNumericalID())->nElements(), 7u);
    EXPECT_FALSE(f->getDataByNumericalID(17));
    EXPECT_EQ(f->getElementType(), typeid(point));
    // With no creator to ask, the element type falls back to void.
    EXPECT_EQ(Field("empty", FragmentIDCollectionRef()).getElementType(), typeid(void));
}

TEST(Field, IterationVisitsFragmentsInOrderThenTheUnfragmentedDataAndStopsWhenAsked)
{
    Field::Ref f(new Field("values", FragmentIDCollectionRef()));
    f->createCreator(MemBase::ArrayRef(points(1)), "a", 0, Kelbo::Cache::MemCache());
    f->createCreator(MemBase::ArrayRef(points(1)), "b", 0, Kelbo::Cache::MemCache());
    // A null id stores these data for the field as a whole; they are visited by iterate but not
    // counted by getNumberOfFragments.
    f->setPersistentData(MemBase::ArrayRef(points(1)), FragmentIDRef(), Kelbo::Cache::MemCache());
    struct Visit : FragmentIterator {
        std::vector<std::string> seen;
        // More than the three visits possible here, so by default the walk runs to its end.
        std::size_t stopAfter = 100;
        bool apply(const FragmentIDRef& id, const CreatorRef& c) override
        {
            seen.push_back(id ? id->name() : (c ? "(whole)" : "(none)"));
            // With stopAfter at 2 the second visit compares 2 < 2 and answers false, so iterate
            // returns false and the unfragmented data are not reached.
            return seen.size() < stopAfter;
        }
    } all, two;
    EXPECT_TRUE(f->iterate(all));
    EXPECT_EQ(all.seen, (std::vector<std::string>{"a", "b", "(whole)"}));
    two.stopAfter = 2;
    EXPECT_FALSE(f->iterate(two));
    EXPECT_EQ(two.seen, (std::vector<std::string>{"a", "b"}));
}

template <class T> struct OneDimensional : MemBase::Allocator {
    MemBase::ArrayRef create(const DynamicSize& size) const override
    {
        if (size.rank() != 1)
            return MemBase::ArrayRef();
        return MemBase::ArrayRef(new MemArray<1, T>(size.getSize<1>(), CreatorLink()));
    }
};

TEST(ArrayRegistry, MakesArraysOfRegisteredTypesByRunTimeSize)
{
    using AllocatorRef = Kelbo::StrongPtr<MemBase::Allocator, Kelbo::InterfaceBase>;
    using TypeRef = Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase>;
    EXPECT_FALSE(MemBase::registerCreator(AllocatorRef(), TypeRef()));
    // The arrays this executable carries registered float while it loaded; a second registration, as
    // another module would make, is kept behind the first, which goes on answering.
    ASSERT_TRUE(MemBase::registerCreator(
        AllocatorRef(new OneDimensional<float>),
        TypeRef(static_cast<const Kelbo::ReferenceBase<Kelbo::InterfaceBase>*>(&FiberType<float>::getFiberType()))));
    // Both registrations carry the same descriptor, so this can't show which one answered. The
    // request for rank 2 at the end can, because OneDimensional would answer null.
    EXPECT_EQ(findRegisteredType(typeid(float)), &FiberType<float>::getFiberType());
    MemBase::ArrayRef a = createRegisteredArray(typeid(float), DynamicSize{4});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getType(), typeid(float));
    EXPECT_EQ(a->nElements(), 4u);
    EXPECT_TRUE(createRegisteredArray(typeid(float), DynamicSize{2, 2})); // a rank only the first makes
}

TEST(UniformCartesianArray, NodesFollowOriginAndSpacing)
{
    const uint64_t extents[3] = {3, 2, 2};
    // The constructor is called directly with the point type handed in, so this test does not
    // depend on a registry lookup.
    UniformCartesianArray r(point(10, 20, 30), Eagle::PhysicalSpace::vector(0.5, 2, -1), extents,
                            FiberType<point>::getFiberType());
    EXPECT_EQ(r.nElements(), 12u);
    const point p = r.node(2, 1, 1);
    // Node (2, 1, 1) is 10 + 2 * 0.5 = 11, 20 + 1 * 2 = 22 and 30 + 1 * -1 = 29.
    EXPECT_EQ(p[0], 11.0);
    EXPECT_EQ(p[1], 22.0);
    EXPECT_EQ(p[2], 29.0);
    EXPECT_EQ(static_cast<const point*>(r.OriginPtr())[0][1], 20.0);
    // The sub-grid starts at node (1, 1, 0), so its first origin coordinate is 10 + 1 * 0.5 =
    // 10.5.
    Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> sub(
        r.createSubArray(DynamicSize{1, 1, 0}, DynamicSize{2, 1, 2}, CreatorLink()));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->getOrigin()[0], 10.5);
    EXPECT_EQ(sub->extent(0), 2u);
    // Offset 2 leaves one of the three nodes along the first axis, too few for size 2.
    EXPECT_FALSE(r.createSubArray(DynamicSize{2, 0, 0}, DynamicSize{2, 1, 1}, CreatorLink()));
}

TEST(UniformCartesianArray, ExtentsWhoseProductOverflowsMakeNoRaster)
{
    // 2^31 * 2^31 * 2 = 2^63 still fits in 64 unsigned bits, while 2^32 * 2^32 = 2^64 does not.
    // Nodes are computed and not stored, so even the huge grid needs no memory for them.
    const uint64_t counted[3] = {uint64_t(1) << 31, uint64_t(1) << 31, 2};
    const uint64_t overflowing[3] = {uint64_t(1) << 32, uint64_t(1) << 32, 1};
    const auto raster = UniformCartesianArray::create(point(0, 0, 0), Eagle::PhysicalSpace::vector(1, 1, 1), counted);
    // create also answers null without a registered point type, so this relies on point being
    // registered in the running executable.
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->nElements(), uint64_t(1) << 63);
    EXPECT_FALSE(UniformCartesianArray::create(point(0, 0, 0), Eagle::PhysicalSpace::vector(1, 1, 1), overflowing));
}

} // namespace
