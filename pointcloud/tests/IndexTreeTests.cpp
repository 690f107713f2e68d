#include <Eagle/OcTree.hpp>

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace
{
using Eagle::BoundingBox;
using Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase>;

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

    box->setCorners(point(10, 10, 10), point(11, 11, 11));  // the trees keep what they copied
    testing::internal::CaptureStdout();
    EXPECT_TRUE(quad->insert(point(4, 0, 99), 1));
    EXPECT_TRUE(oct->insert(point(1, 2, 3), point(1, 2, 3)));
    EXPECT_FALSE(oct->insert(point(10.5, 10.5, 10.5), point(0, 0, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OcTreeStd::insert() ERROR out of bounds!\n");

    std::multimap<double, point> near;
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
    EXPECT_THROW(Eagle::OcTree<unsigned long long>(BoxRef(new BoundingBox(point(0, 0, 0), point(1, 1, 1))), 0),
                 std::invalid_argument);
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
}

TEST(IndexTrees, SharedThroughReferencesAndDestroyedWithTheLastStrongOne)
{
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    const int32_t blocks = Kelbo::RefererObjects.load();
    using Ref = Kelbo::StrongPtr<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>>;
    Kelbo::WeakPtrImpl<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>> watcher;
    {
        Ref tree(new Eagle::OcTree<unsigned long long>(BoxRef(new BoundingBox(point(0, 0, 0), point(1, 1, 1))), 4));
        EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects + 1);  // the box is gone already
        for (unsigned long long v = 0; v < 1000; ++v)
            tree->insert(point((v % 10) / 10.0, (v / 10 % 10) / 10.0, (v / 100) / 10.0), v);
        Ref other = tree;
        watcher = tree;
        EXPECT_EQ(tree.strong_count(), 2);
        tree = nullptr;
        ASSERT_TRUE(other.valid());
        EXPECT_EQ(other->getSize(), 1000u);
    }
    EXPECT_FALSE(watcher.valid());
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
    watcher = Kelbo::WeakPtrImpl<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>>();
    EXPECT_EQ(Kelbo::RefererObjects.load(), blocks);
}

} // namespace
