/*
 * Keeps a list of allocators paired with the descriptors of the element types they make arrays
 * for. registerCreator asks the optional check and then appends; lookups walk the list in order
 * and take the first live entry whose type matches, so a later registration answers once the
 * earlier ones are dead. createRegisteredArray goes from an element type to its allocator and lets
 * that build the array. One mutex guards both the list and the check.
 */
#include <Ackra/MemBaseAllocator.hpp>

#include <mutex>
#include <utility>

namespace Fiber {

MemBase::Allocator::Allocator() = default;
MemBase::Allocator::~Allocator() = default;

namespace {

using TypeRef = Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase>;

struct Registration {
    AllocatorRef allocator;
    TypeRef type;

    // An unloaded module's descriptor is dead; its allocator's code is gone with it, so the entry
    // is never used, nor released, again.
    bool live() const { return type.valid() && type.getPtrValue() && allocator.valid() && allocator.getPtrValue(); }
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> entries;
    RegistrationCheck check;

    // The entry is returned by value, so its references keep the allocator usable after the lock
    // is released. Without a match both references are empty.
    Registration find(const std::type_info& elementType)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Registration& e : entries)
            if (e.live() && e.type->getType() == elementType)
                return e;
        return Registration{};
    }
};

// Never destroyed: modules register during their static initialisation and may look up during
// their teardown, in any order relative to this library's.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

} // namespace

bool MemBase::registerCreator(const AllocatorRef& allocator, const TypeRef& type)
{
    if (!allocator || !type)
        return false;
    Registry& r = registry();
    RegistrationCheck check;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The check is copied and then run without the mutex, which is not recursive, so it may
        // itself call the lookups here. If it refuses or throws, nothing has been appended yet.
        check = r.check;
    }
    if (check && !check(*allocator, *type))
        return false;
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.push_back(Registration{allocator, type});
    return true;
}

AllocatorRef findAllocator(const std::type_info& elementType)
{
    return registry().find(elementType).allocator;
}

const FiberTypeBase* findRegisteredType(const std::type_info& elementType)
{
    return registry().find(elementType).type.getPtrValue();
}

MemBase::ArrayRef createRegisteredArray(const std::type_info& elementType, const DynamicSize& size)
{
    const AllocatorRef allocator = findAllocator(elementType);
    // Null can mean an unregistered type here or, from create below, a size the allocator refuses.
    if (!allocator)
        return MemBase::ArrayRef();
    return allocator->create(size);
}

std::vector<const FiberTypeBase*> registeredTypes()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<const FiberTypeBase*> types;
    for (const Registration& e : r.entries)
        if (e.live())
            types.push_back(e.type.getPtrValue());
    return types;
}

RegistrationCheck setRegistrationCheck(RegistrationCheck check)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The old check moves out to the caller, who can put it back later.
    return std::exchange(r.check, std::move(check));
}

} // namespace Fiber
