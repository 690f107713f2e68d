/*
 * Checks quadtrees and octrees built over a bounding box, first by direct insertion and then
 * through the builders that index a whole positions array. Trees are probed with range queries,
 * sizes, depths and text dumps, while captured standard output shows which positions were
 * rejected. The ownership tests compare process-wide object counters with values read at their
 * start, so objects left alive elsewhere do not matter. The builder tests get their arrays from
 * one strided-view helper, a data creator or owned memory, and compare sorted index lists or
 * dumps.
 */
#include <Scanforge/OcTree.hpp>
#include <Scanforge/IndexTrees.hpp>
#include <fiberarrays/MemArray.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace {
using Eagle::BoundingBox;
using Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase>;

// Each tree is its own reference domain, which is why the strong and weak pointers below name the
// tree type twice.
static_assert(std::is_same<Eagle::QuadTree<unsigned>::reference_domain_t, Eagle::QuadTree<unsigned>>::value, "");
static_assert(std::is_same<Eagle::OcTree<point>::reference_domain_t, Eagle::OcTree<point>>::value, "");

TEST(IndexTrees, BuiltOverACopyOfTheBoxCorners)
{
    BoxRef box(new BoundingBox(point(0, 0, 0), point(4, 4, 4)));
    Kelbo::StrongPtr<Eagle::QuadTree<unsigned>, Eagle::QuadTree<unsigned>> quad(new Eagle::QuadTree<unsigned>(box, 64));
    Kelbo::StrongPtr<Eagle::OcTree<point>, Eagle::OcTree<point>> oct(new Eagle::OcTree<point>(box, 32));
    EXPECT_EQ(quad->capacity(), 64u);
    EXPECT_EQ(oct->capacity(), 32u);
    EXPECT_EQ(quad->getDepth(), 1u);

    box->setCorners(point(10, 10, 10), point(11, 11, 11)); // the trees keep what they copied
    testing::internal::CaptureStdout();
    // x = 4 lies on the upper face of the original box and outside the moved one, so success shows
    // that the copied corners are used and that faces count as inside. z = 99 does not matter to a
    // quadtree.
    EXPECT_TRUE(quad->insert(point(4, 0, 99), 1));
    EXPECT_TRUE(oct->insert(point(1, 2, 3), point(1, 2, 3)));
    // This point is inside the moved box but outside the original 0 to 4 one, so it must be
    // refused. Its message is the only output expected, which also proves that the two insertions
    // above were silent.
    EXPECT_FALSE(oct->insert(point(10.5, 10.5, 10.5), point(0, 0, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OcTreeStd::insert() ERROR out of bounds!\n");

    std::multimap<double, point> near;
    // The stored point is exactly 1.0 away along z, equal to the radius, so the range limit is
    // inclusive.
    oct->getEuclideanRangeFine(point(1, 2, 2), 1.0, near);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near.begin()->first, 1.0);
    EXPECT_EQ(near.begin()->second[2], 3.0);
}

TEST(IndexTrees, AReferenceWithoutABoxIsRefused)
{
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    BoxRef none;
    EXPECT_THROW(Eagle::OcTree<unsigned long long>(none, 64), std::invalid_argument);
    EXPECT_THROW(Eagle::QuadTree<unsigned long long>(none, 64), std::invalid_argument);
    // Here the box is valid and the zero capacity alone causes the refusal.
    EXPECT_THROW(Eagle::OcTree<unsigned long long>(BoxRef(new BoundingBox(point(0, 0, 0), point(1, 1, 1))), 0),
                 std::invalid_argument);
    // A constructor that throws must leave nothing counted, including the temporary box passed to
    // it.
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
}

TEST(IndexTrees, SharedThroughReferencesAndDestroyedWithTheLastStrongOne)
{
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    const int32_t blocks = Kelbo::RefererObjects.load();
    using Ref = Kelbo::StrongPtr<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>>;
    // Declared outside the inner scope so that it outlives every strong reference and can report
    // the tree's end.
    Kelbo::WeakPtrImpl<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>> watcher;
    {
        Ref tree(new Eagle::OcTree<unsigned long long>(BoxRef(new BoundingBox(point(0, 0, 0), point(1, 1, 1))), 4));
        EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects + 1); // the box is gone already
        // The decimal digits of v become the coordinates: v = 427 gives (0.7, 0.2, 0.4). That
        // makes 1000 distinct grid points, all inside the unit box and far more than the capacity
        // of 4.
        for (unsigned long long v = 0; v < 1000; ++v)
            tree->insert(point((v % 10) / 10.0, (v / 10 % 10) / 10.0, (v / 100) / 10.0), v);
        Ref other = tree;
        watcher = tree;
        // Two strong references are counted; the weak one adds nothing.
        EXPECT_EQ(tree.strong_count(), 2);
        tree = nullptr;
        ASSERT_TRUE(other.valid());
        EXPECT_EQ(other->getSize(), 1000u);
    }
    EXPECT_FALSE(watcher.valid());
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
    // The weak reference is cleared before the block count is compared, because it may keep its
    // bookkeeping block alive after the tree is gone.
    watcher = Kelbo::WeakPtrImpl<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>>();
    EXPECT_EQ(Kelbo::RefererObjects.load(), blocks);
}

// ---------------------------------------------------------------------------------------------
// Builders over positions arrays.

using Positions = Fiber::MultiArray<1, point>;

// Wraps the vector without copying, so pts must outlive the view and must not reallocate. An
// incomplete last stride is dropped: 7 points with stride 2 give 3 positions over an extent of 6.
// A stride of 0 gives an empty view instead of a division by zero.
Positions viewOf(std::vector<point>& pts, uint64_t stride = 1)
{
    const uint64_t n = stride ? pts.size() / stride : 0;
    return Positions(Fiber::Iterator<point>({n * stride, stride, 0, 0, 0}, pts.data()), Fiber::MultiIndex<1>(n),
                     nullptr);
}

// Positions made on demand, as a data creator gives them.
struct MadePositions : Fiber::DataCreator<point> {
    std::vector<point> made;
    // The empty slab offers no storage to read directly, so positions have to come through
    // getElement().
    Fiber::Iterator<point> getSlab(int, uint64_t) override { return Fiber::Iterator<point>(); }
    // The pointer refers into the vector, so made must not grow while it is in use; at() throws
    // for an index past the end.
    point* getElement(uint64_t i) override { return &made.at(i); }
};

// Queries the tree's full extent and sorts the result, since cell order need not be array order.
// Duplicates are kept, so a value indexed twice would break the comparison with the expected list.
template <class Tree> std::vector<unsigned long long> everything(Tree const& t)
{
    std::vector<unsigned long long> all;
    t.getManhattenRangeCellWise(t.lower(), t.upper(), 0, all);
    std::sort(all.begin(), all.end());
    return all;
}

// Counts newlines; with one message line per rejected position, this is the number left out.
int lines(std::string const& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

TEST(IndexTreeBuilders, IndexPositionsInArrayOrderLeavingOutThoseOutsideTheBox)
{
    const BoxRef box(new BoundingBox(point(0, 0, 0), point(10, 10, 10)));
    std::vector<point> pts;
    // The remainder is taken before the division, so coordinates run from 0 to 10.0 in steps of
    // 0.1 and stay in the box: i = 3 gives x = 111 % 101 / 10.0 = 1.0. Positions repeat every 101
    // indices, so coincident ones occur too.
    for (int i = 0; i < 300; ++i)
        pts.push_back(point((i * 37) % 101 / 10.0, (i * 53) % 101 / 10.0, (i * 71) % 101 / 10.0));
    pts[10] = point(0, 5, 10); // on faces: indexed
    pts[11] = point(10, 10, 10);
    pts[20] = point(-0.5, 5, 5); // outside on x: left out by both
    pts[21] = point(5, 5, 10.5); // outside on z only: left out by the octree
    pts[22] = point(5, 5, -3);

    testing::internal::CaptureStdout();
    const auto quad = Fiber::createQuadTree<unsigned long long>(viewOf(pts), pts.size(), box);
    const std::string quadText = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const auto oct = Fiber::createOcTree<unsigned long long>(viewOf(pts), pts.size(), box);
    const std::string octText = testing::internal::GetCapturedStdout();

    EXPECT_EQ(lines(quadText), 1);
    EXPECT_EQ(lines(octText), 3);
    // Of 300 positions the quadtree loses only index 20, leaving 299; the octree also loses 21 and
    // 22, leaving 297.
    EXPECT_EQ(quad->getSize(), pts.size() - 1);
    EXPECT_EQ(oct->getSize(), pts.size() - 3);
    // No capacity was passed to the builders, so this is their default.
    EXPECT_EQ(quad->capacity(), 64u);
    EXPECT_EQ(oct->capacity(), 64u);

    std::vector<unsigned long long> want;
    // Indices after a skipped position are not renumbered: 21 stays 21 although 20 was left out.
    for (unsigned long long i = 0; i < pts.size(); ++i)
        if (i != 20)
            want.push_back(i);
    EXPECT_EQ(everything(*quad), want);
    want.erase(std::remove_if(want.begin(), want.end(), [](unsigned long long i) { return i == 21 || i == 22; }),
               want.end());
    EXPECT_EQ(everything(*oct), want);

    // The values are the array indices.
    std::vector<unsigned long long> found;
    // A radius of 0 still finds a position that coincides with the query point, here the one
    // placed on the upper corner.
    oct->getEuclideanRangeFine(point(10, 10, 10), 0, found);
    EXPECT_EQ(found, std::vector<unsigned long long>{11});
}

TEST(IndexTreeBuilders, AQuadtreeIgnoresZAndAnEmptyArrayGivesAnEmptyTree)
{
    const BoxRef flat(new BoundingBox(point(0, 0, 100), point(4, 4, 101))); // no position has such a z
    std::vector<point> pts{point(1, 1, 0), point(2, 3, -50), point(4, 4, 7)};
    testing::internal::CaptureStdout();
    const auto quad = Fiber::createQuadTree<unsigned long long>(viewOf(pts), pts.size(), flat);
    // The count of 0 overrides the three positions in the view. Reading any of them would print an
    // error, as their z values are outside this box.
    const auto empty = Fiber::createOcTree<unsigned long long>(viewOf(pts), 0, flat);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(everything(*quad), (std::vector<unsigned long long>{0, 1, 2}));
    ASSERT_TRUE(empty.valid());
    EXPECT_EQ(empty->getSize(), 0u);
    EXPECT_EQ(empty->getDepth(), 1u);
}

TEST(IndexTreeBuilders, ReadStridedStorageAndElementSourcesAlike)
{
    const BoxRef box(new BoundingBox(point(-1, -1, -1), point(1, 1, 1)));
    std::vector<point> dense, interleaved;
    MadePositions source;
    for (int i = 0; i < 500; ++i) {
        // Sines and cosines stay within -1 to 1, so every position fits the box.
        const point p(std::sin(i * 0.7), std::cos(i * 1.3), std::sin(i * 2.1));
        dense.push_back(p);
        interleaved.push_back(p);
        // This filler lies outside the box, so reading it by mistake would also show up as output.
        interleaved.push_back(point(9, 9, 9)); // between the positions: never read
        source.made.push_back(p);
    }
    // The iterator is empty and the positions come from source, which must outlive this array.
    const Positions made(Fiber::Iterator<point>(), Fiber::MultiIndex<1>(source.made.size()), &source);
    Kelbo::Ref<Fiber::MemArray<1, point>> owned(Fiber::MultiIndex<1>(dense.size()), Fiber::CreatorLink());
    for (std::size_t i = 0; i < dense.size(); ++i)
        owned->view()[Fiber::MultiIndex<1>(i)] = dense[i];

    testing::internal::CaptureStdout();
    const auto a = Fiber::createOcTree<unsigned long long>(viewOf(dense), dense.size(), box);
    // 1000 stored points with stride 2 give the same 500 positions as the dense array.
    const auto b = Fiber::createOcTree<unsigned long long>(viewOf(interleaved, 2), dense.size(), box);
    const auto c = Fiber::createOcTree<unsigned long long>(made, dense.size(), box);
    const auto d = Fiber::createOcTree<unsigned long long>(owned->view(), dense.size(), box);
    // Asking for more positions than the array holds indexes those it holds.
    const auto e = Fiber::createOcTree<unsigned long long>(viewOf(dense), dense.size() + 1000, box);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The dense build is the yardstick: equal dumps show that the way positions are stored or
    // fetched does not affect the tree.
    EXPECT_EQ(a->toString(2), b->toString(2));
    EXPECT_EQ(a->toString(2), c->toString(2));
    EXPECT_EQ(a->toString(2), d->toString(2));
    EXPECT_EQ(a->toString(2), e->toString(2));
    EXPECT_EQ(a->getSize(), dense.size());
}

TEST(IndexTreeBuilders, TheReturnedReferenceIsTheOnlyOwner)
{
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    std::vector<point> pts(1000, point(0.5, 0.5, 0.5)); // coincident: the tree goes to its depth limit
    {
        // The box is a temporary that dies at the end of this statement, so the one additional
        // object counted below is the tree itself.
        const auto tree = Fiber::createQuadTree<unsigned long long>(
            viewOf(pts), pts.size(), BoxRef(new BoundingBox(point(0, 0, 0), point(1, 1, 1))));
        EXPECT_EQ(tree.strong_count(), 1);
        EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects + 1);
        // Coincident positions are all kept, not merged.
        EXPECT_EQ(tree->getSize(), 1000u);
    }
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
}

} // namespace
