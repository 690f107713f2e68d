// Bundle files: round trips of every element type, of point clouds with attributes, fragment order.
#include "BundleFileFixture.hpp"

#include <Ackra/UniformCartesianArray.hpp>
#include <objectmodel/Chunk.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <type_traits>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

// Deterministic element values of each type, and their comparison.
template <class T> T value(uint64_t i, FragmentIDCollection&)
{
    // Half steps such as 1.75 for i = 3 are exact even in float, so the read-back test can compare
    // with ==. The integer branch stays below 200 and so fits an unsigned char: i = 7 gives 270 %
    // 200 = 70.
    if constexpr (std::is_floating_point<T>::value)
        return T(double(i) * 0.5 + 0.25);
    else if constexpr (std::is_integral<T>::value)
        return T((i * 37 + 11) % 200);
    else if constexpr (std::is_same<T, point>::value)
        return point(double(i), double(i) + 0.5, -double(i));
    else if constexpr (std::is_same<T, Eagle::PhysicalSpace::vector>::value)
        return Eagle::PhysicalSpace::vector(0.125 * double(i), 1.0, -2.0 * double(i));
    else if constexpr (std::is_same<T, Eagle::rgb8_t>::value) {
        // Each channel has its own factor, so exchanged channels would show: i = 100 gives 100,
        // 188, 20.
        T c;
        c[0] = (unsigned char)(i % 256), c[1] = (unsigned char)((i * 7) % 256), c[2] = (unsigned char)((i * 13) % 256);
        return c;
    } else if constexpr (std::is_same<T, MultiIndex<3>>::value)
        return MultiIndex<3>(i, i + 1, 1000000000000ull + i);
    else if constexpr (std::is_same<T, EdgeCell>::value || std::is_same<T, TriangleCell>::value) {
        // The number of indices comes from the size of the type, which takes a cell to be nothing
        // but four-byte indices. For i = 100 they are 300, 301 and so on, so the order within a
        // cell is tested too.
        T c;
        for (int k = 0; k < int(sizeof(T) / 4); ++k)
            c[k] = unsigned(i * 3 + unsigned(k));
        return c;
    } else if constexpr (std::is_same<T, IndexList>::value) {
        // Lengths run from 0 to 4 and start over, so empty lists lie between filled ones: i = 4
        // gives 40, 41, 42, 43 and i = 5 gives an empty list.
        IndexList l;
        for (uint64_t k = 0; k < i % 5; ++k)
            l.push_back(unsigned(i * 10 + k));
        return l;
    } else
        return []() { return T(); }();
}

// References need a collection to refer into, which is why value() takes one for every type. The
// caller passes the collection of the bundle it is filling or checking.
template <> FragmentIDRef value<FragmentIDRef>(uint64_t i, FragmentIDCollection& ids)
{
    // Every fourth reference is null and the others share three names: i = 1 gives "part 1", i = 3
    // "part 0", i = 4 null.
    return i % 4 == 0 ? FragmentIDRef() : ids.getFragmentID("part " + std::to_string(i % 3));
}

// Bytes are compared only for plain fixed-size values. A long double can carry padding bytes with
// arbitrary content, and a vector's own bytes are pointers and not its elements, so both go
// through ==.
template <class T> bool same(const T& a, const T& b)
{
    if constexpr (std::is_arithmetic<T>::value || std::is_same<T, IndexList>::value)
        return a == b;
    else
        return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <> bool same<FragmentIDRef>(const FragmentIDRef& a, const FragmentIDRef& b)
{
    // Two nulls match by pointer, and a null never matches a reference that is set. Distinct
    // identifier objects with equal names count as the same here; the round trip checks object
    // identity separately.
    return a.getPtrValue() == b.getPtrValue() || (a && b && a->name() == b->name());
}

template <class T> class ElementRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }
};

using ElementTypes = ::testing::Types<double, float, long double, int, unsigned char, unsigned short, unsigned int,
                                      unsigned long long, point, Eagle::PhysicalSpace::vector, Eagle::rgb8_t,
                                      MultiIndex<3>, EdgeCell, FragmentIDRef, IndexList, TriangleCell>;
// The body below is instantiated once for each listed type, so it has to compile for all of them.
// A new element type needs an entry here and a branch in value(); without the branch it is tested
// with default values only.
TYPED_TEST_SUITE(ElementRoundTrip, ElementTypes);

// Each type as fragments of rank 1, 3 and 4 and an empty one of rank 2, read back lazily and eagerly.
TYPED_TEST(ElementRoundTrip, EveryElementComesBackInPlace)
{
    using T = TypeParam;
    // Declared first and so destroyed last: the folder outlives the bundles of the test.
    TempDir dir;
    BundlePtr bundle(new Bundle);
    RepresentationRef rep = cartesian(bundle, "grid");
    Field::Ref f = field(rep, "values");
    FragmentIDCollection& ids = *f->getFragmentIDCollection();

    // The extents multiply to the loop bounds used below: 7 for the line, 2 * 3 * 4 = 24 for the
    // block and 2 * 1 * 3 * 2 = 12 for the deep one. A changed extent needs its loops changed in
    // both the writing and the reading half.
    auto line = makeArray<1, T>(MultiIndex<1>(7));
    for (uint64_t i = 0; i < 7; ++i)
        (*line)[MultiIndex<1>(i)] = value<T>(i, ids);
    // Higher ranks are filled through the flat pointer, in storage order, and compared the same
    // way after loading. The start at 100 gives other values than the line has: for double the
    // block begins with 50.25 and the line with 0.25.
    auto block = makeArray<3, T>(MultiIndex<3>(2, 3, 4));
    for (uint64_t i = 0; i < 24; ++i)
        static_cast<T*>(block->getPtr())[i] = value<T>(100 + i, ids);
    ASSERT_TRUE(f->createCreator(MemBase::ArrayRef(line), "line", 0, Kelbo::Cache::MemCache()));
    ASSERT_TRUE(f->createCreator(MemBase::ArrayRef(block), "block", 0, Kelbo::Cache::MemCache()));
    auto deep = makeArray<4, T>(MultiIndex<4>(2, 1, 3, 2));
    for (uint64_t i = 0; i < 12; ++i)
        static_cast<T*>(deep->getPtr())[i] = value<T>(200 + i, ids);
    ASSERT_TRUE(f->createCreator(MemBase::ArrayRef(deep), "deep", 0, Kelbo::Cache::MemCache()));
    // An extent of 0 leaves no elements to write, yet the rank and the other extent, 3, have to
    // survive. The checks at the end of the loop look for just that.
    ASSERT_TRUE(f->createCreator(MemBase::ArrayRef(makeArray<2, T>(MultiIndex<2>(0, 3))), "empty", 0,
                                 Kelbo::Cache::MemCache()));
    ASSERT_TRUE(bundle->save(dir.file("types.f5"))) << bundle->getLastError();

    // Both passes read the same saved file, so lazy and eager loading are held to the same
    // results.
    for (bool lazy : {true, false}) {
        BundlePtr back = reload(dir.file("types.f5"), lazy);
        RepresentationRef r = reloadedRepresentation(back, "grid");
        ASSERT_TRUE(r);
        const Field::Ref& g = r->findField("values");
        ASSERT_TRUE(g);
        // Expected references are built from the reloaded collection, since the identifiers in ids
        // belong to the bundle that was written.
        FragmentIDCollection& backIds = *g->getFragmentIDCollection();
        Kelbo::StrongPtr<MemArray<1, T>, Kelbo::Cacheable> l(g->getData(backIds.findFragmentID(std::string("line"))));
        Kelbo::StrongPtr<MemArray<3, T>, Kelbo::Cacheable> b(g->getData(backIds.findFragmentID(std::string("block"))));
        ASSERT_TRUE(l && b);
        EXPECT_EQ(l->Size()[0], 7u);
        // The flat comparison below would not notice exchanged axes, because it sees only the
        // order in storage. The extents are therefore checked one by one.
        EXPECT_EQ(b->Size()[0], 2u);
        EXPECT_EQ(b->Size()[1], 3u);
        EXPECT_EQ(b->Size()[2], 4u);
        for (uint64_t i = 0; i < 7; ++i)
            EXPECT_TRUE(same<T>((*l)[MultiIndex<1>(i)], value<T>(i, backIds))) << i;
        for (uint64_t i = 0; i < 24; ++i)
            EXPECT_TRUE(same<T>(static_cast<T*>(b->getPtr())[i], value<T>(100 + i, backIds))) << i;
        Kelbo::StrongPtr<MemArray<4, T>, Kelbo::Cacheable> d(g->getData(backIds.findFragmentID(std::string("deep"))));
        ASSERT_TRUE(d);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d->Size()[k], (std::array<uint64_t, 4>{2, 1, 3, 2}[k]));
        for (uint64_t i = 0; i < 12; ++i)
            EXPECT_TRUE(same<T>(static_cast<T*>(d->getPtr())[i], value<T>(200 + i, backIds))) << i;
        Kelbo::StrongPtr<MemArray<2, T>, Kelbo::Cacheable> e(g->getData(backIds.findFragmentID(std::string("empty"))));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->nElements(), 0u);
        EXPECT_EQ(e->Size()[1], 3u);
        if constexpr (std::is_same<T, FragmentIDRef>::value) { // references are the reloaded grid's identifiers
            // Element 1 is the first reference that is not null, and 1 % 3 makes it "part 1".
            // same() would accept any identifier of that name; here the pointer must be the very
            // object the collection finds.
            EXPECT_EQ((*l)[MultiIndex<1>(1)].getPtrValue(),
                      backIds.findFragmentID(std::string("part 1")).getPtrValue());
        }
    }
}

} // namespace

namespace {

TEST_F(BundleFiles, FragmentedPointCloudKeepsOrderNumbersPointsAndAttributes)
{
    TempDir dir;
    // The names are not in alphabetical order, so fragments listed by name would fail the
    // comparison. One contains a slash, which separates the parts of a path in HDF5 and so cannot
    // stand as it is in a link name.
    const std::vector<std::string> order = {"zeta", "alpha", "mu", "beta/2", "#1", ""};
    BundlePtr bundle = pointCloud(order, 5);
    ASSERT_TRUE(bundle->save(dir.file("cloud.f5"))) << bundle->getLastError();

    BundlePtr back = reload(dir.file("cloud.f5"));
    ASSERT_TRUE(back);
    const Field::Ref& positions = reloadedRepresentation(back, "cloud")->Positions();
    ASSERT_TRUE(positions);
    const auto ids = positions->getFragmentIDs();
    // The loop indexes ids by the positions in order, so a different count has to end the test
    // here.
    ASSERT_EQ(ids.size(), order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(ids[k]->name(), order[k]);
        EXPECT_EQ(ids[k]->getNumericalID(), int32_t(k)); // numbering as made
        CreatorRef c = positions->getCreator(ids[k]);
        ASSERT_TRUE(c);
        Kelbo::StrongPtr<Kelbo::Chunk<double>, Kelbo::ChunkBase> cell(c->getAttribute("CellSize"));
        Kelbo::StrongPtr<Kelbo::Chunk<unsigned int>, Kelbo::ChunkBase> sorting(c->getAttribute("SortingMethod"));
        ASSERT_TRUE(cell && sorting);
        EXPECT_EQ(cell->size(), 1u);
        // pointCloud raises its base by 100 for each fragment, so the attribute tells which
        // fragment it came from: "beta/2", the fourth, has 300.5.
        EXPECT_EQ((*cell)[0], 100.0 * double(k) + 0.5);
        EXPECT_EQ((*sorting)[0], 1u);
        // The data are fetched by number and not by name, which ties the numbering to the right
        // points as well as to the right names.
        Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> pts(positions->getDataByNumericalID(int32_t(k)));
        ASSERT_TRUE(pts);
        ASSERT_EQ(pts->Size()[0], 5u);
        // The last of five points has i = 4, hence x = base + 4 and y = 2 * 4 = 8. For "mu", the
        // third fragment, x is 204.
        EXPECT_EQ((*pts)[MultiIndex<1>(4)][0], 100.0 * double(k) + 4.0);
        EXPECT_EQ((*pts)[MultiIndex<1>(4)][1], 8.0);
    }
}

TEST_F(BundleFiles, UniformRasterKeepsOriginSpacingAndExtents)
{
    TempDir dir;
    BundlePtr bundle(new Bundle);
    Field::Ref positions = field(cartesian(bundle, "raster"), FIBER_POSITIONS);
    const uint64_t extents[3] = {4, 3, 1};
    // Neither 0.1 nor 1/3 has an exact binary form. The equality checks below therefore hold only
    // if the doubles come back bit for bit, without a detour through rounded text or float.
    auto raster = UniformCartesianArray::create(point(5.25, -7.5, 0.1),
                                                Eagle::PhysicalSpace::vector(0.5, 0.25, 1.0 / 3.0), extents);
    ASSERT_TRUE(raster);
    // The raster is stored under a null fragment reference, and the same null reference fetches it
    // after loading.
    positions->setPersistentData(MemBase::ArrayRef(raster), FragmentIDRef(), Kelbo::Cache::MemCache());
    ASSERT_TRUE(bundle->save(dir.file("raster.f5"))) << bundle->getLastError();

    BundlePtr back = reload(dir.file("raster.f5"));
    const Field::Ref& p = reloadedRepresentation(back, "raster")->Positions();
    ASSERT_TRUE(p);
    // The raster has to come back as a uniform array with origin and spacing; the checks below use
    // members that a plain list of points would not offer.
    Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> r(p->getData(FragmentIDRef()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getOrigin()[0], 5.25);
    EXPECT_EQ(r->getOrigin()[1], -7.5);
    EXPECT_EQ(r->getOrigin()[2], 0.1);
    EXPECT_EQ(r->getDelta()[2], 1.0 / 3.0);
    // The third axis has a single node, so its spacing cannot be seen from the node positions.
    // That is why the spacing is checked on its own above.
    EXPECT_EQ(r->extent(0), 4u);
    EXPECT_EQ(r->extent(1), 3u);
    EXPECT_EQ(r->extent(2), 1u);
    // Node 3 along x lies at 5.25 + 3 * 0.5 = 6.75, which is exact in binary.
    EXPECT_EQ(r->node(3, 2, 0)[0], 6.75);
    EXPECT_EQ(p->getElementType(), typeid(point));
}

// Loading several files into one bundle joins what they hold; a fragment of the same name in the
// same field is the later file's.
TEST_F(BundleFiles, LoadingMergesIntoTheGivenBundle)
{
    TempDir dir;
    // The two files differ in points per fragment, 2 against 3, so the size of "b" later tells
    // which file it came from.
    ASSERT_TRUE(pointCloud({"a", "b"}, 2)->save(dir.file("one.f5")));
    ASSERT_TRUE(pointCloud({"b", "c"}, 3)->save(dir.file("two.f5")));
    BundlePtr both = reload(dir.file("one.f5"));
    bool ok = false;
    BundlePtr same = Bundle::load(ok, dir.file("two.f5"), both, ProgressRef(), true);
    ASSERT_TRUE(ok);
    // Given a bundle, load fills that one and hands it back instead of making another.
    EXPECT_EQ(same.getPtrValue(), both.getPtrValue());
    const Field::Ref& p = reloadedRepresentation(both, "cloud")->Positions();
    const auto ids = p->getFragmentIDs();
    // Two fragments from each file with "b" in common make three. "b" keeps its place between the
    // others although its data are replaced.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0]->name(), "a");
    EXPECT_EQ(ids[1]->name(), "b");
    EXPECT_EQ(ids[2]->name(), "c");
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> b(p->getData(ids[1]));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Size()[0], 3u);
}

// Data still in the file they were loaded from are written whole: under another name, and over that
// same file, after which what was not read yet still comes from the file as it was.
TEST_F(BundleFiles, LazilyLoadedDataAreWrittenWholeElsewhereAndOverTheirOwnFile)
{
    TempDir dir;
    {
        // The bundle that was made goes away at the end of this block, so later checks cannot be
        // met from its memory and depend on the file.
        BundlePtr made = pointCloud({"a", "b", "c"}, 4);
        Field::Ref next = field(cartesian(made, "cloud"), "Next");
        FragmentIDCollection& ids = *next->getFragmentIDCollection();
        for (const char* from : {"a", "b", "c"}) {
            // Two elements are made but only the first is set; the second must come back null. The
            // links are a to c, b to c and c to a.
            auto link = makeArray<1, FragmentIDRef>(MultiIndex<1>(2));
            (*link)[MultiIndex<1>(0)] = ids.getFragmentID(std::string(from == std::string("c") ? "a" : "c"));
            ASSERT_TRUE(next->createCreator(MemBase::ArrayRef(link), from, 0, Kelbo::Cache::MemCache()));
        }
        ASSERT_TRUE(made->save(dir.file("one.f5")));
    }
    // x of the last point of each fragment, and the name its "Next" fragment reference gives.
    auto lastX = [](const Field::Ref& p, const FragmentIDRef& id) {
        // Missing data or a wrong point count give -1.0, which is none of the values the checks
        // expect (3, 103, 203 and -1.5), so a failed read cannot pass for a result.
        Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> pts(p->getData(id));
        return pts && pts->Size()[0] == 4 ? (*pts)[MultiIndex<1>(3)][0] : -1.0;
    };
    // bLast is the expected last x of "b", the one fragment that is changed later. A failing
    // ASSERT returns from this lambda only, and the test goes on after the call.
    auto check = [&](const BundlePtr& b, double bLast) {
        RepresentationRef r = reloadedRepresentation(b, "cloud");
        ASSERT_TRUE(r);
        const Field::Ref& p = r->Positions();
        const Field::Ref& next = r->findField("Next");
        ASSERT_TRUE(p && next);
        const auto ids = p->getFragmentIDs();
        ASSERT_EQ(ids.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(ids[k]->name());
            EXPECT_EQ(ids[k]->name(), std::string(1, char('a' + k)));
            EXPECT_EQ(lastX(p, ids[k]), k == 1 ? bLast : 100.0 * double(k) + 3.0);
            Kelbo::StrongPtr<Kelbo::Chunk<double>, Kelbo::ChunkBase> cell(
                p->getCreator(ids[k])->getAttribute("CellSize"));
            ASSERT_TRUE(cell);
            EXPECT_EQ((*cell)[0], 100.0 * double(k) + 0.5);
            Kelbo::StrongPtr<MemArray<1, FragmentIDRef>, Kelbo::Cacheable> link(next->getData(ids[k]));
            ASSERT_TRUE(link);
            // The links must lead to the same identifier objects that the positions use, not
            // merely to equal names: "c" points to "a", the other two to "c".
            EXPECT_EQ((*link)[MultiIndex<1>(0)].getPtrValue(), (k == 2 ? ids[0] : ids[2]).getPtrValue());
            EXPECT_FALSE((*link)[MultiIndex<1>(1)]);
        }
    };

    BundlePtr lazy = reload(dir.file("one.f5"));
    ASSERT_TRUE(lazy->save(dir.file("two.f5"))) << lazy->getLastError(); // nothing read yet
    // The check reads the copy eagerly and leaves the lazy bundle alone. For "b" the last x is
    // still 100 + 3 = 103.
    check(reload(dir.file("two.f5"), false), 103.0);

    // One fragment changed, the rest left in the file, written over that file.
    const Field::Ref& p = reloadedRepresentation(lazy, "cloud")->Positions();
    const FragmentIDRef b = p->getFragmentIDs().at(1);
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> pts(p->getData(b));
    ASSERT_TRUE(pts);
    (*pts)[MultiIndex<1>(3)] = point(-1.5, 0, 0);
    // The new point was written straight into the array, past the creator, so the creator is told
    // of the change before the bundle is saved.
    p->getCreator(b)->touch();
    ASSERT_TRUE(lazy->save(dir.file("one.f5"))) << lazy->getLastError();
    // The lazy bundle itself is checked first, then a fresh load of the file. The two could differ
    // if saving had disturbed the bundle's link to data it had not read.
    check(lazy, -1.5);
    check(reload(dir.file("one.f5"), false), -1.5);
    // This save starts from a bundle whose own file has already been replaced once.
    ASSERT_TRUE(lazy->save(dir.file("one.f5"))) << lazy->getLastError(); // and once more
    check(reload(dir.file("one.f5")), -1.5);
}

} // namespace

namespace {

// The files are plain HDF5: h5dump shows them, with the element types and attributes by name.
TEST_F(BundleFiles, H5dumpReadsTheFiles)
{
    // The shell returns a non-zero status when the tool is not found. The test is then skipped, so
    // a machine without the HDF5 tools does not count as a failure.
    if (std::system("command -v h5dump > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "h5dump is not installed";
    TempDir dir;
    ASSERT_TRUE(pointCloud({"first", "second"}, 3)->save(dir.file("cloud.f5")));
    const std::string out = dir.file("dump.txt");
    // Error output goes into the same file, and the exit status must be 0, so a dump that ends in
    // an error fails here before its text is searched.
    ASSERT_EQ(std::system(("h5dump '" + dir.file("cloud.f5") + "' > '" + out + "' 2>&1").c_str()), 0);
    const std::string dump = readFile(out);
    // The fragment name is looked for as a dataset name. The double and unsigned int attributes
    // should show as 64-bit float and 32-bit unsigned, both little-endian.
    for (const char* expected :
         {"\"QuonTarn bundle\"", "DATATYPE  \"/Types/point\"", "ATTRIBUTE \"CellSize\"", "H5T_IEEE_F64LE",
          "ATTRIBUTE \"SortingMethod\"", "H5T_STD_U32LE", "DATASET \"second\""})
        EXPECT_NE(dump.find(expected), std::string::npos) << expected;
}

} // namespace
