#pragma once
// The polymorphic value of the object network: every slot, parameter and property holds its value
// through this interface.
#include <Kelbo/Ageable.hpp>
#include <Kelbo/Interface.hpp>
#include <objectmodel/Reference.hpp>
#include <Driftel/VManagedObject.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <typeinfo>

namespace Kelbo {
class ChunkBase;
}

namespace Wizt {

class VValueCreator;

class QTARN_API VValueBase : public Kelbo::ReferenceBase<VValueBase> {
public:
    VValueBase();
    ~VValueBase() override;

    virtual const std::type_info& getType() const = 0;
    virtual Kelbo::StrongPtr<VValueBase, VValueBase> copy() const = 0;
    virtual bool getValueFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src) = 0;
    virtual bool setValueFromText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    virtual bool isDifferentFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& other) const = 0;
    virtual Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase> source() = 0;
    // Plain values have no source; the request is accepted and forgotten.
    virtual void setSource(const Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase>& src);
    // Plain values carry no interfaces: always an empty reference.
    virtual Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase> getInterface() const;
    virtual Kelbo::Ageable& age() = 0;
    virtual const Kelbo::Ageable& age() const = 0;
    virtual Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> getValueCreator() const = 0;
    virtual Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> getChunk(unsigned long long n) const = 0;
    // A plain value is its own only component: takes the source's value as getValueFrom does.
    virtual bool setContainerValue(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src);

    // The value that answers for a member: the value itself for the empty name, nothing otherwise.
    Kelbo::StrongPtr<VValueBase, VValueBase> component(const std::string& member) const;
};

} // namespace Wizt
