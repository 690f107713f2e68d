#pragma once
// Counted interfaces and the containers that hold them by type.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <map>
#include <mutex>
#include <typeindex>
#include <typeinfo>

namespace Kelbo {

class QTARN_API InterfaceBase : public ReferenceBase<InterfaceBase> {
public:
    InterfaceBase();
    ~InterfaceBase() override;
    virtual const std::type_info& getInterfaceDomain() const = 0;
};

template <class T> class Interface : public InterfaceBase {
public:
    const std::type_info& getInterfaceDomain() const override { return typeid(T); }
};

// Holds interfaces by strong reference, looked up by their interface domain.
class QTARN_API Intercube {
public:
    Intercube();
    Intercube(const Intercube&);
    Intercube& operator=(const Intercube&);
    virtual ~Intercube();

    // Factory for interfaces that are asked for but not held; by default there is none.
    virtual StrongPtr<InterfaceBase, InterfaceBase> createInterface(const std::type_info&) const
    {
        return StrongPtr<InterfaceBase, InterfaceBase>();
    }

    void addInterface(const StrongPtr<InterfaceBase, InterfaceBase>& iface);
    StrongPtr<InterfaceBase, InterfaceBase> getInterface(const std::type_info& domain) const;
    bool removeInterface(const std::type_info& domain);

    template <class T> StrongPtr<T, InterfaceBase> getInterface() const { return getInterface(typeid(T)); }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, StrongPtr<InterfaceBase, InterfaceBase>> interfaces_;
};

// The interface of type I in a container: empty for no container, or for an interface of another
// type under that domain.
template <class I> StrongPtr<I, InterfaceBase> interface_cast(const Intercube* cube)
{
    if (!cube)
        return StrongPtr<I, InterfaceBase>();
    return StrongPtr<I, InterfaceBase>(cube->getInterface(typeid(I)));
}

} // namespace Kelbo
