// Bundles bound to files: what changes is written back when the bundle goes.
#include "TestArrays.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

// Serves both to build and to look up: on a new bundle the index operators make the grid and field
// at time 0.0, on a bound or loaded one they reach what the file holds.
Field::Ref fieldOf(const BundlePtr& bundle, const std::string& grid, const std::string& name)
{
    Grid::Ref g = (*(*bundle)[0.0])[grid];
    return Field::Ref(static_cast<const Field::Ref&>((*g->makeCartesianRepresentation(3, ""))[name]));
}

MemBase::ArrayRef points(std::initializer_list<point> pts)
{
    return MemBase::ArrayRef(makePoints(pts));
}

// Tells whether a file was replaced: a save that renames a new file into place gives the path
// another inode, even when size and times look alike. Answers 0 when the file cannot be examined.
ino_t inodeOf(const std::string& file)
{
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

class BoundBundles : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }
};

// Three bundles use one file in turn, each in its own block so that its destructor has run before
// the inode is looked at. The first saves explicitly, the second only reads, the third changes
// data and leaves the writing to its destructor.
TEST_F(BoundBundles, ChangesReachTheFileWhenTheBundleGoesAndNothingElseIsWritten)
{
    TempDir dir;
    const std::string file = dir.file("bound.f5");
    {
        BundlePtr b(new Bundle);
        fieldOf(b, "cloud", FIBER_POSITIONS)
            ->createCreator(points({point(1, 1, 1), point(2, 2, 2)}), "a", 0, Kelbo::Cache::MemCache());
        ASSERT_TRUE(b->save(file));
    }
    const ino_t written = inodeOf(file);
    { // reading only: the file stays as it is
        BundlePtr b(new Bundle);
        ASSERT_TRUE(b->bindTo(file));
        Field::Ref p = fieldOf(b, "cloud", FIBER_POSITIONS);
        // Fetches the data too, so that the check below covers reading a fragment and not just
        // binding.
        ASSERT_TRUE(p->getData(p->getFragmentIDs().at(0)));
        EXPECT_FALSE(b->hasChanges());
    }
    EXPECT_EQ(inodeOf(file), written);
    { // a new field and a touched fragment are written back
        BundlePtr b(new Bundle);
        ASSERT_TRUE(b->bindTo(file));
        Field::Ref p = fieldOf(b, "cloud", FIBER_POSITIONS);
        const FragmentIDRef a = p->getFragmentIDs().at(0);
        Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> pts(p->getData(a));
        (*pts)[MultiIndex<1>(0)] = point(-5, -5, -5);
        // The point was changed directly through the array pointer, so the fragment's creator has
        // to be told.
        p->getCreator(a)->touch();
        Field::Ref normals = fieldOf(b, "cloud", "NormalVector");
        auto n = makeArray<1, Eagle::PhysicalSpace::vector>(MultiIndex<1>(2));
        (*n)[MultiIndex<1>(1)] = Eagle::PhysicalSpace::vector(0, 0, -1);
        // Stored under the positions' fragment ID, which is how the normals are found again below.
        ASSERT_TRUE(normals->setPersistentData(MemBase::ArrayRef(n), a, Kelbo::Cache::MemCache()));
        EXPECT_TRUE(b->hasChanges());
    }
    EXPECT_NE(inodeOf(file), written);
    // A new bundle, so the values checked come from the file and not from the arrays changed
    // above.
    BundlePtr back(new Bundle);
    ASSERT_TRUE(back->bindTo(file));
    Field::Ref p = fieldOf(back, "cloud", FIBER_POSITIONS);
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> pts(p->getData(p->getFragmentIDs().at(0)));
    ASSERT_TRUE(pts);
    EXPECT_EQ((*pts)[MultiIndex<1>(0)][0], -5.0);
    // The point that was not changed must survive the rewrite of its fragment: x was 2 and stays
    // 2.
    EXPECT_EQ((*pts)[MultiIndex<1>(1)][0], 2.0);
    Kelbo::StrongPtr<MemArray<1, Eagle::PhysicalSpace::vector>, Kelbo::Cacheable> nv(
        fieldOf(back, "cloud", "NormalVector")->getData(p->getFragmentIDs().at(0)));
    ASSERT_TRUE(nv);
    EXPECT_EQ((*nv)[MultiIndex<1>(1)][2], -1.0);
    back->unbind();
}

// A field sent to an external file by the storage transformations: the bundle's file links to
// it, a reload follows the link, and a second bundle storing at another place keeps the first's.
class ToExternal : public StorageTransformations {
public:
    explicit ToExternal(std::string prefix) : prefix_(std::move(prefix)) {}
    std::pair<std::string, std::string> getExternalLocation(double, const std::string& grid, const SkeletonID& skeleton,
                                                            const std::string& representation,
                                                            const std::string& field) const override
    {
        // An empty pair leaves the positions in the bundle's own file.
        if (field == FIBER_POSITIONS)
            return {};
        // The file depends on the field alone, the path inside it on the grid too.
        // "Classification" of grids "first" and "second" thus shares Classification.f5, under
        // 0.000000/first/... and 0.000000/second/..., and neither overwrites the other.
        return {prefix_ + "/" + field + ".f5", "0.000000/" + grid + "/" + skeleton.Name() + "/" + representation};
    }

private:
    std::string prefix_;
};

TEST_F(BoundBundles, FieldsStoredElsewhereComeBackThroughTheLink)
{
    TempDir dir;
    StorageRef storage(new ToExternal(dir.path()));
    storage->compression = 6; // arrays stored compressed
    // Each bundle goes at the end of its round and writes itself then, so the second finds the
    // external file already holding the first's classes.
    for (const std::string grid : {"first", "second"}) {
        BundlePtr b(new Bundle);
        ASSERT_TRUE(b->bindToNew(dir.file(grid + ".f5"), storage));
        fieldOf(b, grid, FIBER_POSITIONS)->createCreator(points({point(1, 2, 3)}), "f", 0, Kelbo::Cache::MemCache());
        auto classes = makeArray<1, unsigned char>(MultiIndex<1>(100000));
        for (uint64_t i = 0; i < 100000; ++i)
            (*classes)[MultiIndex<1>(i)] = grid == "first" ? 2 : 5;
        fieldOf(b, grid, "Classification")->createCreator(MemBase::ArrayRef(classes), "f", 0, Kelbo::Cache::MemCache());
    }
    struct stat st;
    ASSERT_EQ(::stat(dir.file("Classification.f5").c_str(), &st), 0);
    // Uncompressed, the two arrays of 100000 one-byte classes would take at least 200000 bytes.
    EXPECT_LT(st.st_size, 100000); // both grids' classes, compressed
    for (const std::string grid : {"first", "second"}) {
        SCOPED_TRACE(grid);
        bool ok = false;
        // Loaded only after both bundles are written, so grid "first" also shows that the second
        // store kept its data.
        BundlePtr back = Bundle::load(ok, dir.file(grid + ".f5"), BundlePtr(), ProgressRef(), true);
        ASSERT_TRUE(ok) << back->getLastError();
        Field::Ref c = fieldOf(back, grid, "Classification");
        ASSERT_EQ(c->getNumberOfFragments(), 1u);
        Kelbo::StrongPtr<MemArray<1, unsigned char>, Kelbo::Cacheable> a(c->getData(c->getFragmentIDs()[0]));
        ASSERT_TRUE(a);
        // The last element, index 99999, would expose an array cut short; 2 or 5 tells whose data
        // the link led to.
        EXPECT_EQ((*a)[MultiIndex<1>(99999)], grid == "first" ? 2 : 5);
    }
}

} // namespace
