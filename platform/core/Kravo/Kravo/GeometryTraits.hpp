#pragma once
// Text forms of the geometry values: points "{x,y,z}", bivectors "<x,y,z>", colours "(r,g,b,a)",
// and boxes "{x,y,z}{x,y,z}" (lower and upper corner; "(null)" for no box).
// A text that does not read leaves the value as it was.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <Kelbo/Interface.hpp>
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

template <> struct QTARN_API VValueTrait<Eagle::PhysicalSpace::point> {
    static std::string Text(const Eagle::PhysicalSpace::point& v);
    static bool setValueFromText(Eagle::PhysicalSpace::point& v, const std::string& text);
};

template <> struct QTARN_API VValueTrait<Eagle::PhysicalSpace::bivector> {
    static std::string Text(const Eagle::PhysicalSpace::bivector& v);
    static bool setValueFromText(Eagle::PhysicalSpace::bivector& v, const std::string& text);
};

template <> struct QTARN_API VValueTrait<Eagle::rgba_float_t> {
    static std::string Text(const Eagle::rgba_float_t& v);
    static bool setValueFromText(Eagle::rgba_float_t& v, const std::string& text);
};

// Reading a box text makes a new box; "", "(null)" and "[?;?]" give no box.
template <> struct QTARN_API VValueTrait<Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>> {
    static std::string Text(const Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>& v);
    static bool setValueFromText(Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>& v,
                                 const std::string& text);
};

// Points, bivectors and colours compare component by component by the floating rule; a new value
// is zero.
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

template <> struct ValueRules<Eagle::PhysicalSpace::point> : GeometryRules<Eagle::PhysicalSpace::point> {
};
template <> struct ValueRules<Eagle::PhysicalSpace::bivector> : GeometryRules<Eagle::PhysicalSpace::bivector> {
};
template <> struct ValueRules<Eagle::rgba_float_t> : GeometryRules<Eagle::rgba_float_t> {
};

// A copy of a box value holds a new box with the same corners, so changing one box leaves the
// other alone; a null or dead box copies to null.
template <> struct ValueRules<Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>>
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

} // namespace Wizt
