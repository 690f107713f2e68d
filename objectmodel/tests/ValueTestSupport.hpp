#pragma once
// Shorthands for the value tests.
#include <Fiber/BundleValueRules.hpp>
#include <Wizt/GeometryTraits.hpp>
#include <Wizt/VAction.hpp>
#include <Wizt/VCamera.hpp>
#include <Wizt/VFrameBuffer.hpp>
#include <Wizt/VInteractionEvent.hpp>
#include <Wizt/VMultiPointerDevice.hpp>
#include <Wizt/VTime.hpp>
#include <Wizt/VValue.hpp>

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

template <class T> ValuePtr erased(const T& v) { return ValuePtr(make(v)); }

inline ActionPtr newAction(double number = 1.0) { return ActionPtr(new Wizt::VAction(number)); }

inline BoxPtr newBox(const point& lo, const point& hi)
{
    return BoxPtr(static_cast<const Kelbo::ReferenceBase<Kelbo::InterfaceBase>*>(new Eagle::BoundingBox(lo, hi)));
}

inline Fiber::BundlePtr newBundle()
{
    return Fiber::BundlePtr(static_cast<const Kelbo::ReferenceBase<Fiber::Ownable<Fiber::Slice>::Container>*>(
        new Fiber::Bundle()));
}

} // namespace valuetest
