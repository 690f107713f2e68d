/*
 * Stores interfaces by their domain type, one for each domain, and falls back to createInterface()
 * when a lookup finds none. The mutex guards the map, and copies of an Intercube share the
 * interface objects, not the map.
 */
#include <Kelbo/Interface.hpp>

namespace Kelbo {

InterfaceBase::InterfaceBase() : ReferenceBase<InterfaceBase>(this) {}
InterfaceBase::~InterfaceBase() = default;

Intercube::Intercube() = default;

Intercube::Intercube(const Intercube& other)
{
    std::lock_guard<std::mutex> lock(other.mutex_);
    interfaces_ = other.interfaces_;
}

Intercube& Intercube::operator=(const Intercube& other)
{
    if (this != &other) {
        // Locks both mutexes with deadlock avoidance, so opposite assignments in two threads
        // cannot block each other.
        std::scoped_lock lock(mutex_, other.mutex_);
        interfaces_ = other.interfaces_;
    }
    return *this;
}

Intercube::~Intercube() = default;

void Intercube::addInterface(const StrongPtr<InterfaceBase, InterfaceBase>& iface)
{
    InterfaceBase* p = iface.rawptr();
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // An interface already stored for the same domain is replaced.
    interfaces_[std::type_index(p->getInterfaceDomain())] = iface;
}

StrongPtr<InterfaceBase, InterfaceBase> Intercube::getInterface(const std::type_info& domain) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = interfaces_.find(std::type_index(domain));
        if (it != interfaces_.end())
            return it->second;
    }
    // Called after the lock is released, so an override may call addInterface() on this object.
    // The result is not stored here.
    return createInterface(domain);
}

bool Intercube::removeInterface(const std::type_info& domain)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return interfaces_.erase(std::type_index(domain)) > 0;
}

} // namespace Kelbo
