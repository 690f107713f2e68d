#pragma once
// Small helpers shared by the parameter, slot and slot-creator tests.
#include <Fiber/BundleValueRules.hpp>
#include <Wizt/GeometryTraits.hpp>
#include <Wizt/MutableInputNotifier.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VAction.hpp>
#include <Wizt/VCamera.hpp>
#include <Wizt/VFrameBuffer.hpp>
#include <Wizt/VInteractionEvent.hpp>
#include <Wizt/VMultiPointerDevice.hpp>
#include <Wizt/VTime.hpp>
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
