/*
 * Gives the value tests short pointer names and factories that put a plain value or a new object
 * under a counted strong pointer. make() keeps the value's type, so a test can reach the value
 * member, and erased() passes through make() to return a pointer to the common base. Both count
 * through VValueBase, so the two kinds of pointer can share one value.
 */
#pragma once
// Shorthands for the value tests.
#include <Garbix/BundleValueRules.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Wumbel/VFrameBuffer.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/VTime.hpp>
#include <objectmodel/VValue.hpp>

#include <string>

namespace valuetest {

using ActionPtr = Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>;
using BoxPtr = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
using ValuePtr = Kelbo::StrongPtr<Wizt::VValueBase, Wizt::VValueBase>;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

template <class T> using Held = Kelbo::StrongPtr<Wizt::VValue<T>, Wizt::VValueBase>;

// A new value of v, held strongly.
template <class T> Held<T> make(const T& v)
{
    return Held<T>(static_cast<const Kelbo::ReferenceBase<Wizt::VValueBase>*>(new Wizt::VValue<T>(v)));
}

template <class T> ValuePtr erased(const T& v)
{
    // The pointer from make() is a temporary; once it is gone, the returned one is the sole strong
    // holder.
    return ValuePtr(make(v));
}

inline ActionPtr newAction(double number = 1.0)
{
    return ActionPtr(new Wizt::VAction(number));
}

inline BoxPtr newBox(const point& lo, const point& hi)
{
    return BoxPtr(static_cast<const Kelbo::ReferenceBase<Kelbo::InterfaceBase>*>(new Eagle::BoundingBox(lo, hi)));
}

inline Fiber::BundlePtr newBundle()
{
    return Fiber::BundlePtr(
        static_cast<const Kelbo::ReferenceBase<Fiber::Ownable<Fiber::Slice>::Container>*>(new Fiber::Bundle()));
}

} // namespace valuetest
