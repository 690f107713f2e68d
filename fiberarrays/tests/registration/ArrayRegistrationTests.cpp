// Registration of the array types while Scanforge loads, and the arrays the field library makes
// through the registered allocators. This executable links Scanforge alone, so the library's
// registrations are the only ones it sees.
#include "ProbeElements.hpp"

#include <fiberarrays/ElementTypes.hpp>
#include <fiberarrays/MemArrayAllocator.hpp>
#include <Kelbo/Console.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Fiber;

namespace {

// Carries a type as an ordinary value, so that a generic lambda can get it back with
// decltype(t)::type.
template <class T> struct Type {
    using type = T;
};

// Calls f(Type<T>()) for every element type of the library.
template <class F> void forEachElementType(F&& f)
{
// The library's type list applies this macro to its entries, so a type added to that list is
// covered here without a change.
#define FIBER_VISIT_TYPE(T) f(Type<T>());
    FIBER_ELEMENT_TYPES(FIBER_VISIT_TYPE)
#undef FIBER_VISIT_TYPE
}

// The registration flags for ranks 1 to 4 of one element type, in that order.
template <class T> std::vector<bool> flagsOf()
{
    return {MemArray<1, T>::TypeIsRegistered, MemArray<2, T>::TypeIsRegistered, MemArray<3, T>::TypeIsRegistered,
            MemArray<4, T>::TypeIsRegistered};
}

// Orders by address so that two lists compare equal regardless of the order of registration.
// Duplicates stay in, so a type registered twice still makes a difference.
std::vector<const FiberTypeBase*> sorted(std::vector<const FiberTypeBase*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// What is alive in the process: nothing of a refused or failed creation may stay behind.
struct Footprint {
    // The initialisers read the global counters at construction. A named Footprint is therefore a
    // snapshot, and a fresh Footprint() compared with it tells what has changed since.
    int32_t objects = Kelbo::CheckRefcountedObjects.load();
    int32_t blocks = Kelbo::RefererObjects.load();
    int64_t bytes = Kelbo::ChunkBase::TotalMemsize.load();
    bool operator==(const Footprint& o) const { return objects == o.objects && blocks == o.blocks && bytes == o.bytes; }
};

} // namespace

TEST(ArrayRegistration, LoadingRegistersEveryElementTypeOnce)
{
    std::vector<const FiberTypeBase*> expected;
    forEachElementType([&](auto t) {
        using T = typename decltype(t)::type;
        const FiberTypeBase* descriptor = &FiberType<T>::getFiberType();
        SCOPED_TRACE(descriptor->getType().name());
        expected.push_back(descriptor);

        EXPECT_EQ(flagsOf<T>(), std::vector<bool>(4, true));
        EXPECT_EQ(findRegisteredType(typeid(T)), descriptor);
        const AllocatorRef allocator = findAllocator(typeid(T));
        // Leaves just the lambda for this type if it fails, before the reference is used below;
        // the remaining types are still visited.
        ASSERT_TRUE(allocator.valid());
        // The descriptor alone would not show which allocator was stored; the cast ties it to the
        // in-memory one for T.
        EXPECT_NE(dynamic_cast<const MemArrayAllocator<T>*>(allocator.rawptr()), nullptr);
        EXPECT_EQ(allocator->getInterfaceDomain(), typeid(MemBase::Allocator));
    });
    const std::vector<const FiberTypeBase*> registered = registeredTypes();
    EXPECT_EQ(sorted(registered), sorted(expected)) << "one registration per element type, and no other";

    forEachElementType([](auto t) { EXPECT_TRUE(MemArrayAllocator<typename decltype(t)::type>::isRegistered()); });
    // Compares the unsorted lists, so a registration that was removed and added again at another
    // place would show as well.
    EXPECT_EQ(registeredTypes(), registered) << "asking again registers nothing";
}

namespace {

struct CreateCase {
    const char* name;
    DynamicSize size;
    int rank; // 0: the null reference
    uint64_t elements;
};

// Braces list the extents, while parentheses pass a rank and an array: DynamicSize{0} has one
// dimension of extent 0, DynamicSize(0, ...) has none. The first makes a valid array without
// elements, the second gives the null reference, as do ranks outside 1 to 4 and missing extents.
const CreateCase createCases[] = {
    {"one dimension", DynamicSize{5}, 1, 5},
    {"two dimensions", DynamicSize{4, 3}, 2, 12},
    {"three dimensions", DynamicSize{2, 3, 4}, 3, 24},
    {"four dimensions", DynamicSize{2, 1, 3, 2}, 4, 12},
    {"extent zero", DynamicSize{0}, 1, 0},
    {"a zero among the extents", DynamicSize{3, 0, 2}, 3, 0},
    {"no dimensions", DynamicSize(0, new uint64_t[1]{5}), 0, 0},
    {"five dimensions", DynamicSize{1, 2, 3, 4, 5}, 0, 0},
    {"a negative number of dimensions", DynamicSize(-1, new uint64_t[1]{5}), 0, 0},
    {"dimensions without extents", DynamicSize(2, nullptr), 0, 0},
};

// Runs the table for one element type. A failed ASSERT returns from this function, which skips the
// remaining cases of this type but not the other types.
template <class T> void checkCreateTable()
{
    SCOPED_TRACE(typeid(T).name());
    for (const CreateCase& c : createCases) {
        SCOPED_TRACE(c.name);
        // Both values are taken anew for each case, so the checks see the effect of one creation
        // and not what earlier cases left in the counters.
        const Footprint before;
        const int32_t counted = MemBase::RegisteredTypes.load();
        {
            // Lives in a scope of its own, so that the array is released before the footprint is
            // compared at the end of the case.
            const MemBase::ArrayRef a = createRegisteredArray(typeid(T), c.size);
            if (c.rank == 0) {
                EXPECT_TRUE(a.isEmpty());
                EXPECT_EQ(MemBase::RegisteredTypes.load(), counted);
                EXPECT_TRUE(Footprint() == before) << "nothing is made";
                continue;
            }
            ASSERT_TRUE(a.valid());
            EXPECT_EQ(a.strong_count(), 1) << "the caller holds the only reference";
            EXPECT_EQ(a->rank(), c.rank);
            const DynamicSize size = a->getSize();
            // Stops here on a wrong rank, as the loop below would otherwise read extents that do
            // not exist.
            ASSERT_EQ(size.rank(), c.rank);
            for (int k = 0; k < c.rank; ++k)
                EXPECT_EQ(size[k], c.size[k]) << "extent " << k;
            EXPECT_EQ(a->nElements(), c.elements);
            const MemBase::ChunkRef chunk = a->getChunk();
            ASSERT_TRUE(chunk.valid()) << "a chunk of its own, also without elements";
            EXPECT_EQ(chunk->elements(), c.elements);
            EXPECT_EQ(a->getType(), typeid(T));
            // Compares addresses: the array must refer to the one registered descriptor, not to an
            // equal copy.
            EXPECT_EQ(&a->getFiberType(), &FiberType<T>::getFiberType());
            EXPECT_TRUE(a->getCreator().isEmpty());
            EXPECT_EQ(MemBase::RegisteredTypes.load(), counted + 1);
        }
        EXPECT_TRUE(Footprint() == before) << "the array and its chunk go with the reference";
    }
}

} // namespace

TEST(ArrayRegistration, CreateByRunTimeSize)
{
    checkCreateTable<double>();
    checkCreateTable<unsigned char>();
    checkCreateTable<Eagle::PhysicalSpace::point>();
    checkCreateTable<EdgeCell>();
    checkCreateTable<FragmentIDRef>();
}

TEST(ArrayRegistration, CreateBeyondMemoryThrowsAndLeavesNothing)
{
    // The first product is 2^65 and does not fit in 64 bits. The second is 2^62, which fits as a
    // count, but at 8 bytes per double needs 2^65 bytes. Both must end in the same exception.
    const DynamicSize sizes[] = {
        DynamicSize{uint64_t(1) << 32, uint64_t(1) << 32, 2}, // the element count overflows
        DynamicSize{uint64_t(1) << 31, uint64_t(1) << 31},    // more elements than can be held
    };
    for (const DynamicSize& size : sizes) {
        const Footprint before;
        const int32_t counted = MemBase::RegisteredTypes.load();
        EXPECT_THROW(createRegisteredArray(typeid(double), size), std::bad_alloc);
        EXPECT_TRUE(Footprint() == before);
        EXPECT_EQ(MemBase::RegisteredTypes.load(), counted);
    }
}

namespace {

// An empty interface whose presence on an array proves that a creator was run for it.
struct SavedMark : Kelbo::Interface<SavedMark> {};

struct MarkingCreator : Kelbo::SaveInterfaceCreator<MemBase> {
    // Plain pointers that keep no array alive, so they are compared while the arrays still exist.
    std::vector<const MemBase*> seen;
    int32_t attachInterface(MemBase* array) override
    {
        seen.push_back(array);
        array->addInterface(Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>(new SavedMark));
        return 1;
    }
};

struct NotAnArray {};
// Made for another object type but registered for arrays below, to show that a creator is called
// for its own kind only; the counter must stay 0.
struct ForeignCreator : Kelbo::SaveInterfaceCreator<NotAnArray> {
    int calls = 0;
    int32_t attachInterface(NotAnArray*) override { return ++calls; }
};

// Needs a valid reference, since the array is asked directly.
bool marked(const MemBase::ArrayRef& a)
{
    return a->getInterface(typeid(SavedMark)).valid();
}

// Makes a new array per call through the registered float allocator, so an earlier result cannot
// carry a mark into a later check.
MemBase::ArrayRef newFloats()
{
    return createRegisteredArray(typeid(float), DynamicSize{4});
}

} // namespace

TEST(ArrayRegistration, SaveCreatorAttachedOncePerNewArray)
{
    // Must come before the registrations below, as it shows the state without them.
    EXPECT_FALSE(marked(newFloats())) << "nothing is attached without a creator";

    Kelbo::SaveInterfaceCreatorRef foreign(new ForeignCreator);
    ASSERT_TRUE(Kelbo::SaveRegistryBase::registerCreator(typeid(MemBase), foreign));
    // The plain pointer gives access to the list of seen arrays. It stays valid while owner holds
    // the creator, so it must not be used after the reset below.
    auto* creator = new MarkingCreator;
    Kelbo::SaveInterfaceCreatorRef owner(creator);
    ASSERT_TRUE(Kelbo::SaveRegistryBase::registerCreator(typeid(MemBase), owner));
    {
        const MemBase::ArrayRef a = newFloats();
        const MemBase::ArrayRef b = createRegisteredArray(typeid(Eagle::PhysicalSpace::point), DynamicSize{2, 2});
        // Built directly and not through the registered allocators, yet the creator must see it as
        // well.
        const MemBase::ArrayRef c(Kelbo::Ref<MemArray<2, double>>(MultiIndex<2>(3, 3), CreatorLink()));
        const MemBase::ArrayRef same = a->makeMemArray(CreatorLink());
        const MemBase::ArrayRef copy = a;
        // Three entries in order of creation: neither the makeMemArray call on an existing array
        // nor the copied reference counts as a new array.
        EXPECT_EQ(creator->seen, (std::vector<const MemBase*>{a.rawptr(), b.rawptr(), c.rawptr()}));
        EXPECT_TRUE(marked(a));
        EXPECT_TRUE(marked(b));
        EXPECT_TRUE(marked(c));
        EXPECT_EQ(static_cast<ForeignCreator*>(foreign.rawptr())->calls, 0) << "a creator of another kind";
    }
    // Dropping the reference is enough; there is no separate call to unregister.
    owner.reset();
    EXPECT_FALSE(marked(newFloats())) << "the registration ends with its owner";
}

TEST(ArrayRegistration, FailingSaveCreatorLeavesNoArrayBehind)
{
    struct Failing : Kelbo::SaveInterfaceCreator<MemBase> {
        // Throws when the array already exists, since it is passed in, so the creation has to
        // release the array and its chunk on the way out.
        int32_t attachInterface(MemBase*) override { throw std::runtime_error("cannot save"); }
    };
    Kelbo::SaveInterfaceCreatorRef owner(new Failing);
    ASSERT_TRUE(Kelbo::SaveRegistryBase::registerCreator(typeid(MemBase), owner));
    // Taken after the creator was made and registered, so that the creator itself does not show up
    // as a difference.
    const Footprint before;
    EXPECT_THROW(createRegisteredArray(typeid(int), DynamicSize{8}), std::runtime_error);
    EXPECT_TRUE(Footprint() == before);
}

// The probe module's element types register while it loads, under a check that refuses one type
// and fails the first attempt of the other.
TEST(ArrayRegistration, RefusedOrFailingRegistrationAtLoad)
{
    using registration_probe::FailingElement;
    using registration_probe::RefusedElement;
    int refusedAsked = 0;
    int failingAsked = 0;
    // Weak references show whether an allocator is still alive without keeping it alive
    // themselves.
    std::vector<Kelbo::WeakPtrImpl<MemBase::Allocator, Kelbo::InterfaceBase>> failingAllocators;
    // Called during a registration attempt: true accepts the type, false refuses it, and an
    // exception makes the attempt fail. It must be in place before the module is loaded, because
    // that is when the attempts happen.
    setRegistrationCheck([&](const MemBase::Allocator& allocator, const FiberTypeBase& type) {
        if (type.getType() == typeid(RefusedElement)) {
            ++refusedAsked;
            return false;
        }
        if (type.getType() == typeid(FailingElement)) {
            // Recorded before the throw, so the allocator of the failed attempt is in the list
            // too.
            failingAllocators.emplace_back(&allocator);
            // The first call sees 0 and throws; the second sees 1 and falls through to the
            // acceptance below.
            if (failingAsked++ == 0)
                throw std::runtime_error("registry full");
        }
        return true;
    });
    std::vector<std::string> console;
    Kelbo::Console::Sink previousSink =
        Kelbo::Console::setSink([&](const std::string& line) { console.push_back(line); });
    // The module's static initialisers run inside this call, so its registrations are finished,
    // refused or failed when it returns.
    void* module = dlopen(QTARN_REGISTRATION_PROBE, RTLD_NOW | RTLD_LOCAL);
    Kelbo::Console::setSink(previousSink);
    // Check and sink refer to local variables, so both are removed before the ASSERT below can
    // leave the test.
    setRegistrationCheck(RegistrationCheck());
    ASSERT_NE(module, nullptr) << dlerror();
    // The cast must match the function's real signature, as neither the compiler nor dlsym can
    // check it.
    auto probeFlags = reinterpret_cast<void (*)(bool*, bool*)>(dlsym(module, "probeFlags"));
    auto probeIsRegistered = reinterpret_cast<bool (*)()>(dlsym(module, "probeIsRegistered"));
    ASSERT_TRUE(probeFlags && probeIsRegistered);

    // Four entries, one for each flag that the module writes through the pointer.
    bool refused[4] = {};
    bool failing[4] = {};
    probeFlags(refused, failing);

    // Refused: asked once for the four flags, which are all set; nothing is kept.
    EXPECT_EQ(refusedAsked, 1);
    EXPECT_EQ(std::count(refused, refused + 4, true), 4);
    EXPECT_EQ(findRegisteredType(typeid(RefusedElement)), nullptr);
    EXPECT_TRUE(createRegisteredArray(typeid(RefusedElement), DynamicSize{3}).isEmpty());

    // Failed: reported, its flag left unset, the allocator of the attempt released; the next flag
    // tried again and registered.
    EXPECT_EQ(failingAsked, 2);
    EXPECT_EQ(std::count(failing, failing + 4, false), 1);
    // Guards the two index accesses below.
    ASSERT_EQ(failingAllocators.size(), 2u);
    EXPECT_FALSE(failingAllocators[0].valid());
    EXPECT_TRUE(failingAllocators[1].valid());
    ASSERT_EQ(console.size(), 1u);
    // The message must name both the element type and the text of the exception, so that a failure
    // during loading can be traced.
    EXPECT_NE(console[0].find("registration_probe::FailingElement"), std::string::npos) << console[0];
    EXPECT_NE(console[0].find("registry full"), std::string::npos) << console[0];
    {
        // The scope ends the array before the module is unloaded, since code for its element type
        // comes from that module.
        const MemBase::ArrayRef a = createRegisteredArray(typeid(FailingElement), DynamicSize{3});
        ASSERT_TRUE(a.valid());
        EXPECT_EQ(a->nElements(), 3u);
    }

    EXPECT_TRUE(probeIsRegistered());
    EXPECT_EQ(refusedAsked, 1);
    EXPECT_EQ(failingAsked, 2);

    // Unloading takes the module's registration with it; the library's stay.
    failingAllocators.clear();
    // The weak references are dropped first, so nothing in the test still refers to the module's
    // allocators at this point.
    EXPECT_EQ(dlclose(module), 0);
    // RTLD_NOLOAD yields a handle only if the module is still resident. A null result therefore
    // proves the unloading, which a successful dlclose alone does not.
    void* still = dlopen(QTARN_REGISTRATION_PROBE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the probe module is still loaded";
    // A handle obtained this way counts as one more reference and has to be closed again.
    if (still)
        dlclose(still);
    // The lookup uses the type from this executable's view of the header, so it works without the
    // module and must find nothing.
    EXPECT_EQ(findRegisteredType(typeid(FailingElement)), nullptr);
    EXPECT_EQ(findRegisteredType(typeid(float)), &FiberType<float>::getFiberType());
}
