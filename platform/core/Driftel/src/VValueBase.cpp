/*
 * Supplies the fallback behaviour of values: the source is ignored, there is no interface, and
 * assignment from a container is plain assignment through getValueFrom.
 */
#include <Driftel/VValueBase.hpp>

namespace Wizt {

VManagedObjectBase::VManagedObjectBase() : Kelbo::ReferenceBase<VManagedObjectBase>(this) {}
VManagedObjectBase::~VManagedObjectBase() = default;

VValueBase::VValueBase() : Kelbo::ReferenceBase<VValueBase>(this) {}
VValueBase::~VValueBase() = default;

void VValueBase::setSource(const Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase>&) {}

Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase> VValueBase::getInterface() const
{
    return Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>();
}

bool VValueBase::setContainerValue(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src)
{
    return getValueFrom(src);
}

Kelbo::StrongPtr<VValueBase, VValueBase> VValueBase::component(const std::string& member) const
{
    // The empty name means the value as a whole: component("") gives this value back, while
    // component("x") gives null unless a derived class overrides it.
    if (!member.empty())
        return Kelbo::StrongPtr<VValueBase, VValueBase>();
    return Kelbo::StrongPtr<VValueBase, VValueBase>(this);
}

} // namespace Wizt
