#include <Fiber/MemBaseAllocator.hpp>

#include <mutex>

namespace Fiber {

MemBase::Allocator::Allocator() = default;
MemBase::Allocator::~Allocator() = default;

namespace {

struct Registration {
    Kelbo::StrongPtr<MemBase::Allocator, Kelbo::InterfaceBase> allocator;
    Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase> type;

    // A module that unloads destroys its descriptor, which leaves the reference dead; its
    // allocator's code is gone with it, so the entry is never used (nor released) again.
    bool live() const { return type.valid() && type.getPtrValue() && allocator.valid() && allocator.getPtrValue(); }
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> entries;
};

// Never destroyed: modules register and look up during their own static initialisation and
// teardown, in any order relative to this library's.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

} // namespace

bool MemBase::registerCreator(const Kelbo::StrongPtr<Allocator, Kelbo::InterfaceBase>& allocator,
                              const Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase>& type)
{
    if (!allocator || !type)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.push_back(Registration{allocator, type});
    return true;
}

namespace {
Registration findLive(const std::type_info& elementType)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& e : r.entries)
        if (e.live() && e.type->getType() == elementType)
            return e;
    return Registration{};
}
} // namespace

const FiberTypeBase* findRegisteredType(const std::type_info& elementType)
{
    const Registration e = findLive(elementType);
    return e.live() ? e.type.getPtrValue() : nullptr;
}

MemBase::ArrayRef createRegisteredArray(const std::type_info& elementType, const DynamicSize& size)
{
    const Registration e = findLive(elementType);
    if (!e.live())
        return MemBase::ArrayRef();
    return e.allocator->create(size);
}

std::vector<const FiberTypeBase*> registeredTypes()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<const FiberTypeBase*> types;
    for (const auto& e : r.entries)
        if (e.live())
            types.push_back(e.type.getPtrValue());
    return types;
}

} // namespace Fiber
