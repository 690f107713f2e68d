#pragma once
// Small helpers shared by the parameter, slot and slot-creator tests.
#include <Wizt/MutableInputNotifier.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/ValueFamily.hpp>
#include <Wizt/Vprintf.hpp>

#include <string>
#include <utility>
#include <vector>

namespace slottest {

using namespace Wizt;

using CapturedLines = VprintfCapture;

class Object : public VSlotContainer {};
using ObjectPtr = Kelbo::StrongPtr<Object, VManagedObjectBase>;

inline ObjectPtr newObject()
{
    return ObjectPtr(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Object));
}

inline ValuePoolPtr newPool()
{
    return ValuePoolPtr(new ValuePool);
}

template <class T> T valueOf(const ValueBasePtr& v)
{
    const auto* typed = dynamic_cast<const VValue<T>*>(v.rawptr());
    return typed ? typed->value : T();
}

} // namespace slottest
