// Boxes of fragments and fields, and sizes of creators' data.
#include <Kordel/BoundingBoxes.hpp>
#include <fiberarrays/ElementTypes.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Fiber;
using Eagle::PhysicalSpace::point;

namespace {

// An empty list gives an array of zero elements, which the tests use as data of the right type
// without points.
template <class T> Kelbo::StrongPtr<MemArray<1, T>, Kelbo::Cacheable> array(std::vector<T> values)
{
    Kelbo::StrongPtr<MemArray<1, T>, Kelbo::Cacheable> a(static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
        new MemArray<1, T>(MultiIndex<1>(values.size()), CreatorLink())));
    for (std::size_t i = 0; i < values.size(); ++i)
        (*a)[MultiIndex<1>(i)] = values[i];
    return a;
}

CreatorRef holding(const MemBase::ArrayRef& data)
{
    return CreatorRef(new ArrayCreator(data));
}

// Compares exactly, which suits the small whole numbers used here. A null box ends only this
// helper, before it is dereferenced; the calling test goes on.
void expectBox(const BoundingBoxRef& box, point lo, point hi)
{
    ASSERT_TRUE(box);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(box->lower()[k], lo[k]) << k;
        EXPECT_EQ(box->upper()[k], hi[k]) << k;
    }
}

TEST(BoundingBoxes, OfFragmentsAndFields)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Field::Ref f(new Field("Positions", FragmentIDCollectionRef()));
    // The middle point has no x but still counts for y and z: x runs from 1 to 3 by the other two
    // points, while the upper y of 9 comes from this one.
    f->createCreator(MemBase::ArrayRef(array<point>({point(1, 5, -1), point(nan, 9, 0), point(3, 2, 4)})), "a", 0,
                     Kelbo::Cache::MemCache());
    f->createCreator(MemBase::ArrayRef(array<point>({point(-2, 0, 0)})), "b", 0, Kelbo::Cache::MemCache());
    // The expected boxes rely on the fragment created first being listed first.
    const FragmentIDRef a = f->getFragmentIDs()[0];
    expectBox(getFragmentBBox(a, CreatorRef(), f), point(1, 2, -1), point(3, 9, 4));
    // With the creator given, a null field is enough.
    expectBox(getFragmentBBox(a, f->getCreator(a), Field::Ref()), point(1, 2, -1), point(3, 9, 4));
    // Fragment b adds only the point (-2, 0, 0): it lowers x from 1 to -2 and y from 2 to 0, and
    // leaves the upper corner alone.
    expectBox(getBoundingBox(f), point(-2, 0, -1), point(3, 9, 4));

    // The starting box lies above all the points, so z must grow downwards from 10 to -1 and keep
    // its upper 11.
    BoundingBoxRef grown(new Eagle::BoundingBox(point(0, 0, 10), point(0, 0, 11)));
    EXPECT_TRUE(expandBoundingBox(grown, f));
    expectBox(grown, point(-2, 0, -1), point(3, 9, 11));

    // No points, other data, nothing: no box, and a given box as it was.
    BoundingBoxRef none;
    // The same reference goes through all four calls, so the check after them shows that none of
    // them created a box. The empty array stops at its element count, the floats at their type,
    // and the null creator before any data are asked for.
    EXPECT_FALSE(ExpandBBox(none, holding(MemBase::ArrayRef(array<point>({}))), 0));
    EXPECT_FALSE(ExpandBBox(none, holding(MemBase::ArrayRef(array<float>({1.f, 2.f}))), 0));
    EXPECT_FALSE(ExpandBBox(none, CreatorRef(new CreativeArrayBase), 0));
    EXPECT_FALSE(ExpandBBox(none, CreatorRef(), 0));
    EXPECT_FALSE(none);
    EXPECT_FALSE(getBoundingBox(Field::Ref(new Field("empty", FragmentIDCollectionRef()))));
    EXPECT_FALSE(getBoundingBox(Field::Ref()));
}

// The y step is negative, so the first node holds the largest y: 20 - 2 * 2 = 16 is the lower
// bound, and 10 + 4 * 0.5 = 12 the upper x. The single z layer gives a flat box at 5.
TEST(BoundingBoxes, OfRastersFromTheirCorners)
{
    const uint64_t extents[3] = {5, 3, 1};
    Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> r(
        static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(new UniformCartesianArray(
            point(10, 20, 5), Eagle::PhysicalSpace::vector(0.5, -2, 1), extents, FiberType<point>::getFiberType())));
    BoundingBoxRef box;
    EXPECT_TRUE(ExpandBBox(box, holding(MemBase::ArrayRef(r)), 0));
    expectBox(box, point(10, 16, 5), point(12, 20, 5));
}

// Asks the same creator three times, so that each later request meets a box already stored and
// must notice that it no longer fits.
TEST(BoundingBoxes, FollowNewDataOfACreator)
{
    auto first = array<point>({point(0, 0, 0), point(1, 1, 1)});
    CreatorRef c = holding(MemBase::ArrayRef(first));
    expectBox(getFragmentBBox(FragmentIDRef(), c, Field::Ref()), point(0, 0, 0), point(1, 1, 1));
    (*first)[MultiIndex<1>(1)] = point(7, 7, 7); // changed in place, and said so
    // The array keeps its address after the edit in place, so only the change count raised here
    // tells the stored box from a current one.
    c->touch();
    expectBox(getFragmentBBox(FragmentIDRef(), c, Field::Ref()), point(0, 0, 0), point(7, 7, 7));
    // Here the array itself is exchanged. The new box is a single point and lies outside the old
    // one, so a box merely grown from the earlier result would fail.
    static_cast<ArrayCreator*>(c.getPtrValue())->setData(MemBase::ArrayRef(array<point>({point(-1, -1, -1)})));
    expectBox(getFragmentBBox(FragmentIDRef(), c, Field::Ref()), point(-1, -1, -1), point(-1, -1, -1));
}

TEST(BoundingBoxes, SizesOfCreatorsData)
{
    auto s = getSize(holding(MemBase::ArrayRef(array<float>({1, 2, 3}))));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rank(), 1);
    EXPECT_EQ(s->nElements(), 3u);
    // A bare creator offers no size, and a null one is not asked; both give null instead of a size
    // of zero.
    EXPECT_FALSE(getSize(CreatorRef(new CreativeArrayBase)));
    EXPECT_FALSE(getSize(CreatorRef()));

    // Counted over a field's fragments, or its data when it has none.
    Field::Ref fragmented(new Field("Positions", FragmentIDCollectionRef()));
    fragmented->createCreator(MemBase::ArrayRef(array<point>({point(1, 2, 3), point(4, 5, 6)})), "a", 0,
                              Kelbo::Cache::MemCache());
    fragmented->createCreator(MemBase::ArrayRef(array<point>({point(7, 8, 9)})), "b", 0, Kelbo::Cache::MemCache());
    Field::Ref whole(new Field("Heights", FragmentIDCollectionRef()));
    // Stored under a null fragment ID, so these four values are reached through the field's
    // unfragmented creator and not through its list of fragments.
    whole->setPersistentData(MemBase::ArrayRef(array<float>({1, 2, 3, 4})), FragmentIDRef(), Kelbo::Cache::MemCache());
    // Two points in a and one in b; elements are counted, not coordinates, so the sum is 3 and not
    // 9.
    EXPECT_EQ(countElements(fragmented), 3u);
    EXPECT_EQ(countElements(whole), 4u);
    EXPECT_EQ(countElements(Field::Ref(new Field("empty", FragmentIDCollectionRef()))), 0u);
    EXPECT_EQ(countElements(Field::Ref()), 0u);
}

} // namespace
