/*
 * Tests the allocator registry with probe descriptors and with allocators that leave a tag in the
 * arrays they make, so a test can tell which registration answered. The registry is shared by the
 * whole process and offers no removal, so an entry outlasts the test that made it; the tests that
 * register successfully therefore use different element types. The registration check is shared as
 * well, and a guard resets it.
 */
#include "SizedArray.hpp"

#include <Ackra/MemBaseAllocator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace Fiber;

namespace {

// A descriptor of element type E that answers only its type.
template <class E> struct ProbeType : FiberTypeBase {
    // A permanent probe holds a reference to itself, so the count does not reach zero when the
    // registry or a test lets go. That is what allows the tests to put such probes on the stack.
    explicit ProbeType(bool permanent = false) : FiberTypeBase(permanent) {}
    const std::type_info& getType() const override { return typeid(E); }
    Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> newChunk(unsigned long long) const override { return {}; }
    int multiplicity() const override { return 1; }
    int mem_size() const override { return int(sizeof(E)); }
    int rank() const override { return 0; }
    int grade() const override { return 0; }
    int element_index(const int* i) const override { return i[0]; }
    int element_size() const override { return int(sizeof(E)); }
    const FiberTypeBase& element_type() const override { return *this; }
    std::string coordinate_component_name(int) const override { return {}; }
    const std::type_info& chart_type() const override { return typeid(void); }
    int chart_dimension() const override { return 0; }
    int indexing_scheme(int) const override { return 0; }
    int nontensor() const override { return 0; }
};

// Makes rank-1 arrays only and tells which allocator made them.
struct TaggedAllocator : MemBase::Allocator {
    uint64_t tag;
    explicit TaggedAllocator(uint64_t tag) : tag(tag) {}
    ArrayRef create(const DynamicSize& size) const override
    {
        if (size.rank() != 1)
            return ArrayRef();
        // The tag becomes the first extent: tag 7 asked for size 5 answers an array of size {7,
        // 5}, and tagOf reads the 7 back.
        return ArrayRef(new AckraTests::SizedArray(DynamicSize{tag, size[0]}, MemBase::ChunkRef()));
    }
};

using TypeRef = Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase>;

uint64_t tagOf(const MemBase::ArrayRef& a)
{
    return a->getSize()[0];
}

bool listed(const FiberTypeBase* t)
{
    const auto all = registeredTypes();
    return std::find(all.begin(), all.end(), t) != all.end();
}

// Restores the default check when a test leaves.
struct CheckGuard {
    explicit CheckGuard(RegistrationCheck c) { setRegistrationCheck(std::move(c)); }
    // Installs an empty check, not the one found at construction. As a destructor it also runs
    // when an ASSERT leaves the test early.
    ~CheckGuard() { setRegistrationCheck(RegistrationCheck()); }
};

// ElementD is never registered successfully, which the expectations about unknown types rely on.
struct ElementA {};
struct ElementB {};
struct ElementC {};
struct ElementD {};

} // namespace

TEST(AllocatorRegistry, KeepsItsOwnReferenceAndCreatesByElementType)
{
    ProbeType<ElementA> type(true);
    // A weak pointer shows whether the allocator lives without keeping it alive, so the strong
    // count of 1 below is the registry's own reference.
    Kelbo::WeakPtrImpl<MemBase::Allocator, Kelbo::InterfaceBase> watch;
    {
        AllocatorRef allocator(new TaggedAllocator(7));
        watch = allocator;
        EXPECT_TRUE(MemBase::registerCreator(allocator, TypeRef(&type)));
    }
    ASSERT_TRUE(watch.valid()) << "the registry holds the allocator after the caller let go";
    EXPECT_EQ(watch.strong_count(), 1);
    EXPECT_EQ(findRegisteredType(typeid(ElementA)), &type);
    EXPECT_EQ(findAllocator(typeid(ElementA)).rawptr(), watch.rawptr());
    EXPECT_TRUE(listed(&type));

    const MemBase::ArrayRef a = createRegisteredArray(typeid(ElementA), DynamicSize{5});
    ASSERT_TRUE(a.valid());
    EXPECT_EQ(tagOf(a), 7u);
    EXPECT_EQ(a->getSize()[1], 5u);
    EXPECT_TRUE(createRegisteredArray(typeid(ElementA), DynamicSize{2, 3}).isEmpty()) << "rank the allocator refuses";

    EXPECT_TRUE(createRegisteredArray(typeid(ElementD), DynamicSize{5}).isEmpty()) << "unregistered type";
    EXPECT_TRUE(findAllocator(typeid(ElementD)).isEmpty());
    EXPECT_EQ(findRegisteredType(typeid(ElementD)), nullptr);
}

TEST(AllocatorRegistry, RefusesNullReferences)
{
    ProbeType<ElementD> type(true);
    EXPECT_FALSE(MemBase::registerCreator(AllocatorRef(), TypeRef(&type)));
    EXPECT_FALSE(MemBase::registerCreator(AllocatorRef(new TaggedAllocator(1)), TypeRef()));
    EXPECT_FALSE(listed(&type));
}

TEST(AllocatorRegistry, EarliestLiveRegistrationAnswers)
{
    // A module that unloads destroys its descriptor: a non-permanent one dies with its last reference.
    auto* unloaded = new ProbeType<ElementB>(false);
    TypeRef unloadedRef(unloaded);
    ASSERT_TRUE(MemBase::registerCreator(AllocatorRef(new TaggedAllocator(1)), unloadedRef));

    ProbeType<ElementB> later(true);
    ASSERT_TRUE(MemBase::registerCreator(AllocatorRef(new TaggedAllocator(2)), TypeRef(&later)));
    ProbeType<ElementB> latest(true);
    ASSERT_TRUE(MemBase::registerCreator(AllocatorRef(new TaggedAllocator(3)), TypeRef(&latest)));

    // Three live entries match the type here, and the tag shows that the oldest one wins.
    EXPECT_EQ(tagOf(createRegisteredArray(typeid(ElementB), DynamicSize{1})), 1u);

    unloadedRef.reset();
    // The registry still holds its reference, so the raw pointer is usable after the reset.
    // Destroying the descriptor by force makes that entry dead although its allocator lives on,
    // and the lookup moves to the next oldest, tag 2, not to the newest, tag 3.
    unloaded->selfRef().force_destroy();
    EXPECT_EQ(tagOf(createRegisteredArray(typeid(ElementB), DynamicSize{1})), 2u);
    EXPECT_EQ(findRegisteredType(typeid(ElementB)), &later);
    EXPECT_TRUE(listed(&later));
    EXPECT_TRUE(listed(&latest));
}

TEST(AllocatorRegistry, CheckRefusesOrFailsWithoutKeepingAnything)
{
    ProbeType<ElementC> type(true);
    int asked = 0;
    bool refuse = true;
    // Declared after the locals that the check captures by reference, the guard is destroyed
    // before them and takes the check out in time. Registrations of other element types are let
    // through.
    CheckGuard guard([&](const MemBase::Allocator&, const FiberTypeBase& t) {
        ++asked;
        if (t.getType() != typeid(ElementC))
            return true;
        if (refuse)
            return false;
        throw std::runtime_error("registration failed");
    });

    Kelbo::WeakPtrImpl<MemBase::Allocator, Kelbo::InterfaceBase> watch;
    {
        AllocatorRef allocator(new TaggedAllocator(1));
        watch = allocator;
        EXPECT_FALSE(MemBase::registerCreator(allocator, TypeRef(&type)));
    }
    EXPECT_FALSE(watch.valid()) << "a refused allocator is not kept";

    refuse = false;
    {
        AllocatorRef allocator(new TaggedAllocator(2));
        watch = allocator;
        EXPECT_THROW(MemBase::registerCreator(allocator, TypeRef(&type)), std::runtime_error);
    }
    EXPECT_FALSE(watch.valid()) << "a failed registration keeps nothing";
    // One call ended in a refusal and one in the exception. The count goes up before the type is
    // tested, so a registration of another type during this test would show here too.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(listed(&type));
    EXPECT_TRUE(createRegisteredArray(typeid(ElementC), DynamicSize{1}).isEmpty());
}
