/*
 * Gives the slot tests strong-held containers and pools, and a typed read of an untyped value.
 * Tests keep the returned pointers while they use raw pointers taken from them.
 */
#pragma once
// Small helpers shared by the parameter, slot and slot-creator tests.
#include <Garbix/BundleValueRules.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <objectmodel/MutableInputNotifier.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Wumbel/VFrameBuffer.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/VTime.hpp>
#include <Driftel/Vprintf.hpp>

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
    // An empty pointer or another element type gives T(), so a mismatch reads as 0 or false, not
    // as an error.
    const auto* typed = dynamic_cast<const VValue<T>*>(v.rawptr());
    return typed ? typed->value : T();
}

} // namespace slottest
