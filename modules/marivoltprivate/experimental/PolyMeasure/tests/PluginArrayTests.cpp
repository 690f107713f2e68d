// The plug-in's arrays as the data model meets them: the five allocators it registers while it
// loads, the arrays they make of every type and rank, the descriptor of index lists, and what
// views and copies of index lists share.
#include "GaugeworkModule.hpp"

#include <Garbix/GridSelector.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Ackra/MemBaseAllocator.hpp>
#include <fiberarrays/SimplexCell.hpp>
#include <Kelbo/ChunkBase.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace gaugework;

namespace {

using IndexList = std::vector<unsigned int>;
using Fiber::DynamicSize;
using ArrayRef = Fiber::MemBase::ArrayRef;

// Both pointers lead to objects of the plug-in and may be followed only while it is open. After
// the close they serve as addresses to compare.
struct Registration {
    const Fiber::MemBase::Allocator* allocator;
    const Fiber::FiberTypeBase* type;
};

// Opens the plug-in and keeps what it handed to the data model's registry.
class PluginArrays : public ::testing::Test {
protected:
    PluginArrays()
    {
        // The check must be set before the library is opened, because the allocators register
        // while it loads. Returning true lets each registration go ahead. The former check is put
        // back straight after, since this one captures the fixture and must not outlive it.
        const Fiber::RegistrationCheck previous =
            Fiber::setRegistrationCheck([this](const Fiber::MemBase::Allocator& a, const Fiber::FiberTypeBase& t) {
                registered.push_back({&a, &t});
                return true;
            });
        // Held by pointer so that it can be opened between the two calls, and closed early by a
        // test.
        plugin.reset(new OpenPlugin);
        Fiber::setRegistrationCheck(previous);
    }

    // Gives the first registration of the type, or a static pair of null pointers when there is
    // none, so callers test the pointer and not the reference.
    const Registration& of(const std::type_info& type) const
    {
        static const Registration none{nullptr, nullptr};
        for (const Registration& r : registered)
            if (r.type->getType() == type)
                return r;
        return none;
    }

    // Null when no allocator took the type, and also when the allocator refuses the size, as for
    // rank 5.
    ArrayRef make(const std::type_info& type, const DynamicSize& size) const
    {
        const Registration& r = of(type);
        return r.allocator ? r.allocator->create(size) : ArrayRef();
    }

    // The cast is unchecked: the array must have been made for index lists.
    static IndexList* lists(const ArrayRef& array) { return static_cast<IndexList*>(array->getPtr()); }

    std::vector<Registration> registered;
    // Closed when the fixture goes. Arrays held in a test's body are gone by then, as they have to
    // be, since the plug-in made them.
    std::unique_ptr<OpenPlugin> plugin;
};

TEST_F(PluginArrays, LoadingRegistersOneAllocatorPerElementTypeInOrder)
{
    ASSERT_EQ(plugin->opened, 1);
    // Names are collected because type_info objects cannot be put in a vector.
    std::vector<std::string> order;
    for (const Registration& r : registered)
        order.push_back(r.type->getType().name());
    EXPECT_EQ(order, (std::vector<std::string>{typeid(IndexList).name(), typeid(Eagle::PhysicalSpace::point).name(),
                                               typeid(Fiber::EdgeCell).name(), typeid(unsigned int).name(),
                                               typeid(double).name()}));
    const auto live = Fiber::registeredTypes();
    for (const Registration& r : registered)
        EXPECT_NE(std::find(live.begin(), live.end(), r.type), live.end()) << r.type->getType().name();

    // From here on the registered types no longer exist, so the loop below compares addresses and
    // follows none.
    plugin.reset();
    const auto after = Fiber::registeredTypes();
    for (const Registration& r : registered)
        EXPECT_EQ(std::find(after.begin(), after.end(), r.type), after.end());
}

TEST_F(PluginArrays, EveryTypeAndRankIsMadeAndCountedAsRegistered)
{
    struct Case {
        const char* label;
        const std::type_info& type;
    };
    const Case cases[] = {{"index lists", typeid(IndexList)},
                          {"points", typeid(Eagle::PhysicalSpace::point)},
                          {"edge cells", typeid(Fiber::EdgeCell)},
                          {"double", typeid(double)},
                          {"unsigned int", typeid(unsigned int)}};
    // The first extent is 3 and each further one 2, so the ranks have 3, 6, 12 and 24 elements.
    const DynamicSize sizes[] = {{3}, {3, 2}, {3, 2, 2}, {3, 2, 2, 2}};
    for (const Case& c : cases) {
        for (const DynamicSize& size : sizes) {
            SCOPED_TRACE(std::string(c.label) + " of rank " + std::to_string(size.rank()));
            // Read anew for each array, as the one from the round before has been released by now.
            const int32_t counted = Fiber::MemBase::RegisteredTypes.load();
            const ArrayRef array = make(c.type, size);
            ASSERT_TRUE(array);
            EXPECT_EQ(array->rank(), size.rank());
            EXPECT_EQ(array->getType(), c.type);
            EXPECT_EQ(&array->getFiberType(), of(c.type).type);
            // Each rank above 1 doubles the count: rank 3 gives 3 << 2 = 12, which is 3 * 2 * 2.
            EXPECT_EQ(array->nElements(), 3u << (size.rank() - 1));
            EXPECT_EQ(Fiber::MemBase::RegisteredTypes.load(), counted + 1);
            // A one-dimensional array has no slices.
            if (size.rank() == 1) {
                const auto* one = dynamic_cast<const Fiber::MemArrayBase<1>*>(array.rawptr());
                ASSERT_NE(one, nullptr);
                EXPECT_FALSE(one->getSlice(0, Fiber::CreatorLink()));
            }
        }
        // Four is the highest rank made. A fifth index gives null, even with a single element.
        EXPECT_FALSE(make(c.type, DynamicSize{1, 1, 1, 1, 1})) << c.label;
    }
}

TEST_F(PluginArrays, IndexListsAreOneOpaqueComponentOf24Bytes)
{
    const Fiber::FiberTypeBase* type = of(typeid(IndexList)).type;
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->multiplicity(), 1);
    // The size of the vector object itself, three pointers of 8 bytes; the indices it owns lie
    // elsewhere.
    EXPECT_EQ(type->mem_size(), 24);
    EXPECT_EQ(type->element_size(), 24);
    EXPECT_EQ(type->rank(), 0);
    EXPECT_EQ(type->grade(), 0);
    // With one component the first index is the answer and the second has no part in it: {7, 2}
    // gives 7.
    const int indices[] = {7, 2};
    EXPECT_EQ(type->element_index(indices), 7);
    EXPECT_EQ(&type->element_type(), type);
    // One index below the range, the only valid one and one above it: all get the same empty
    // answer.
    for (int k : {-1, 0, 5}) {
        EXPECT_EQ(type->coordinate_component_name(k), "") << k;
        EXPECT_EQ(type->indexing_scheme(k), 0) << k;
    }
    EXPECT_EQ(type->chart_type(), typeid(void));
    EXPECT_EQ(type->chart_dimension(), 0);
    EXPECT_EQ(type->nontensor(), 0);

    struct Case {
        unsigned long long n;
        int64_t bytes;
    };
    // Three lists take 3 * 24 = 72 bytes. A request for none still gives a chunk, with 0 elements
    // and no bytes added. The total is kept for the whole process, so only its growth while the
    // chunk lives is compared.
    for (const Case c : {Case{0, 0}, Case{3, 72}}) {
        SCOPED_TRACE(c.n);
        const int64_t before = Kelbo::ChunkBase::TotalMemsize.load();
        const Fiber::MemBase::ChunkRef chunk = type->newChunk(c.n);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->elements(), c.n);
        EXPECT_EQ(Kelbo::ChunkBase::TotalMemsize.load() - before, c.bytes);
    }
}

TEST_F(PluginArrays, ViewsShareTheListsAndOnlyCopiesCopyThem)
{
    const ArrayRef array = make(typeid(IndexList), DynamicSize{2});
    ASSERT_TRUE(array);
    EXPECT_TRUE(lists(array)[0].empty());
    // A thousand indices make both lists allocate memory of their own, yet the array still reports
    // 2 * 24 = 48 bytes.
    for (unsigned i = 0; i < 1000; ++i) {
        lists(array)[0].push_back(i);
        lists(array)[1].push_back(2 * i);
    }
    // The lists' objects count, not their indices.
    EXPECT_EQ(array->memsize(), 48u);

    const int32_t counted = Fiber::MemBase::RegisteredTypes.load();
    // Component 0 is the only one, and -1 gives the same view; both point at the array's own
    // lists. Component 1 does not exist and gives null.
    for (int k : {0, -1}) {
        const ArrayRef view = array->getComponentArray(k, Fiber::CreatorLink());
        ASSERT_TRUE(view) << k;
        EXPECT_EQ(lists(view), lists(array)) << k;
    }
    EXPECT_FALSE(array->getComponentArray(1, Fiber::CreatorLink()));
    // The views ended with their rounds of the loop, so the count must be back where it was.
    EXPECT_EQ(Fiber::MemBase::RegisteredTypes.load(), counted);

    // Built on the same chunk, so an index added through one array shows in the other. A chunk of
    // 3 does not match the 2 elements and is refused with null.
    const ArrayRef shared = array->createEquallySizedMemArray(array->getChunk(), Fiber::CreatorLink());
    ASSERT_TRUE(shared);
    lists(shared)[0].push_back(7);
    EXPECT_EQ(lists(array)[0].back(), 7u);
    EXPECT_FALSE(array->createEquallySizedMemArray(of(typeid(IndexList)).type->newChunk(3), Fiber::CreatorLink()));

    // The first argument is the offset, the second the size: one list, starting at element 1. The
    // copy owns its indices, so the 99 added to it leaves the source at 1000.
    const ArrayRef copy = array->createSubArray(DynamicSize{1}, DynamicSize{1}, Fiber::CreatorLink());
    ASSERT_TRUE(copy);
    EXPECT_EQ(lists(copy)[0], lists(array)[1]);
    lists(copy)[0].push_back(99);
    EXPECT_EQ(lists(array)[1].size(), 1000u);

    // A size of 0 is valid and gives an array without elements, not null.
    const ArrayRef empty = array->createSubArray(DynamicSize{0}, DynamicSize{0}, Fiber::CreatorLink());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->nElements(), 0u);
}

TEST_F(PluginArrays, RankFourCopiesOfIndexListsTakeTheBlockAtTheOffset)
{
    const ArrayRef array = make(typeid(IndexList), DynamicSize{2, 2, 2, 2});
    ASSERT_TRUE(array);
    for (unsigned i = 0; i < 16; ++i)
        lists(array)[i] = {i, i};
    // Element (a, b, c, d) lies at a + 2b + 4c + 8d. Offset (1,0,1,0) is 1 + 4 = 5; stepping the
    // second index adds 2 and the fourth adds 8, which gives 5, 7, 13 and 15.
    const ArrayRef copy = array->createSubArray(DynamicSize{1, 0, 1, 0}, DynamicSize{1, 2, 1, 2}, Fiber::CreatorLink());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->nElements(), 4u);
    // First index fastest: (1,0,1,0) (1,1,1,0) (1,0,1,1) (1,1,1,1) of the source.
    const unsigned expected[] = {5, 7, 13, 15};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lists(copy)[i], (IndexList{expected[i], expected[i]})) << i;
    // List 5 is the source of the copy's first element, which must keep its two indices.
    lists(array)[5].clear();
    EXPECT_EQ(lists(copy)[0].size(), 2u);
}

TEST(GridSelectorCopy, SharesTheBundleAndCopiesTheName)
{
    const Fiber::GridSelector none(Fiber::BundlePtr(), "myLines");
    const Fiber::GridSelector noneCopy(none);
    EXPECT_FALSE(noneCopy.bundle);
    EXPECT_EQ(noneCopy.gridname, "myLines");

    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    const Fiber::GridSelector live(bundle, "myLines");
    // Taken once live holds the bundle, so the copy alone accounts for the change. Each holder
    // adds one to both counts, and both fall back when the copy ends.
    const int32_t strong = bundle.strong_count(), weak = bundle.weak_count();
    {
        const Fiber::GridSelector copy(live);
        EXPECT_EQ(copy.bundle.rawptr(), bundle.rawptr());
        EXPECT_EQ(copy.gridname, "myLines");
        EXPECT_EQ(bundle.strong_count(), strong + 1);
        EXPECT_EQ(bundle.weak_count(), weak + 1);
    }
    EXPECT_EQ(bundle.strong_count(), strong);
    EXPECT_EQ(bundle.weak_count(), weak);
}

} // namespace
