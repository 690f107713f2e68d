#pragma once
// The value types of the system's deliverables and their rules: how each compares, what a copy of
// it holds, and its text form. Include this header wherever values of these types are made.
#include <Eagle/BoundingBox.hpp>
#include <Eagle/PhysicalSpace.hpp>
#include <Fiber/GridSelector.hpp>
#include <Wizt/GeometryTraits.hpp>
#include <Wizt/VAction.hpp>
#include <Wizt/VCamera.hpp>
#include <Wizt/VFrameBuffer.hpp>
#include <Wizt/VInteractionEvent.hpp>
#include <Wizt/VMultiPointerDevice.hpp>
#include <Wizt/VTime.hpp>
#include <Wizt/VValue.hpp>

namespace Wizt {

// Points, bivectors and colours: component by component by the floating rule; a new value is zero.
template <class V> struct GeometryRules : TraitText<V>, PlainCopy<V> {
    static bool equal(const V& a, const V& b) noexcept { return componentsEqual(a, b); }
    static V initial()
    {
        V v;
        for (int i = 0; i < V::size(); ++i)
            v[i] = 0;
        return v;
    }
};

template <> struct ValueRules<Eagle::PhysicalSpace::point> : GeometryRules<Eagle::PhysicalSpace::point> {};
template <> struct ValueRules<Eagle::PhysicalSpace::bivector> : GeometryRules<Eagle::PhysicalSpace::bivector> {};
template <> struct ValueRules<Eagle::rgba_float_t> : GeometryRules<Eagle::rgba_float_t> {};

// All ten numbers by the floating rule.
template <> struct ValueRules<VCamera> : TraitText<VCamera>, PlainCopy<VCamera>, ValueInitial<VCamera> {
    static bool equal(const VCamera& a, const VCamera& b) noexcept
    {
        for (int i = 0; i < VCamera::MEMBERS; ++i)
            if (!floatingEqual(a.member(i), b.member(i)))
                return false;
        return true;
    }
};

// Only the time itself counts; range, step, texts and flags are not compared.
template <> struct ValueRules<VTime> : TraitText<VTime>, PlainCopy<VTime>, ValueInitial<VTime> {
    static bool equal(const VTime& a, const VTime& b) noexcept { return floatingEqual(a.time, b.time); }
};

template <> struct ValueRules<VInteractionEvent> : TraitText<VInteractionEvent>,
                                                   PlainCopy<VInteractionEvent>,
                                                   ValueInitial<VInteractionEvent> {
    static bool equal(const VInteractionEvent& a, const VInteractionEvent& b) { return a == b; }
};

template <> struct ValueRules<VMultiPointerDevice> : TraitText<VMultiPointerDevice>,
                                                     PlainCopy<VMultiPointerDevice>,
                                                     ValueInitial<VMultiPointerDevice> {
    static bool equal(const VMultiPointerDevice& a, const VMultiPointerDevice& b) { return a == b; }
};

template <> struct ValueRules<VFrameBuffer> : TraitText<VFrameBuffer>, PlainCopy<VFrameBuffer>, ValueInitial<VFrameBuffer> {
    static bool equal(const VFrameBuffer& a, const VFrameBuffer& b) noexcept
    {
        return a.renderer().getReferer() == b.renderer().getReferer();
    }
};

template <> struct ValueRules<Kelbo::StrongPtr<VAction, VAction>> : SharedReferenceRules<VAction, VAction> {};

// A copy of a box value holds a new box with the same corners, so changing one box leaves the
// other alone; a null or dead box copies to null.
template <>
struct ValueRules<Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>>
    : SharedReferenceRules<Eagle::BoundingBox, Kelbo::InterfaceBase> {
    using BoxPtr = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
    static BoxPtr duplicate(const BoxPtr& v)
    {
        const Eagle::BoundingBox* box = v.rawptr();
        if (!box)
            return BoxPtr();
        return BoxPtr(static_cast<const Kelbo::ReferenceBase<Kelbo::InterfaceBase>*>(
            new Eagle::BoundingBox(box->lower(), box->upper())));
    }
};

// Bundles have no text form to read; the text shows the bundle's serial number.
template <> struct ValueRules<Fiber::BundlePtr> : PlainCopy<Fiber::BundlePtr>, ValueInitial<Fiber::BundlePtr> {
    static bool equal(const Fiber::BundlePtr& a, const Fiber::BundlePtr& b) noexcept
    {
        return a.getReferer() == b.getReferer();
    }
    static std::string Text(const Fiber::BundlePtr& v)
    {
        const Fiber::Bundle* bundle = v.rawptr();
        if (!bundle)
            return "(null)";
        return "<Bundle>" + VValueTrait<int>::Text(bundle->getObjectCountID()) + "</Bundle>";
    }
    static bool setValueFromText(Fiber::BundlePtr&, const std::string&) noexcept { return false; }
};

// The text of a grid selector is its grid name; every text is a name.
template <> struct ValueRules<Fiber::GridSelector> : PlainCopy<Fiber::GridSelector>, ValueInitial<Fiber::GridSelector> {
    static bool equal(const Fiber::GridSelector& a, const Fiber::GridSelector& b) noexcept
    {
        return a.bundle.getReferer() == b.bundle.getReferer() && a.gridname == b.gridname;
    }
    static std::string Text(const Fiber::GridSelector& v) { return v.gridname; }
    static bool setValueFromText(Fiber::GridSelector& v, const std::string& text)
    {
        v.gridname = text;
        return true;
    }
};

} // namespace Wizt
