#pragma once
// Text forms of the geometry values: points "{x,y,z}", bivectors "<x,y,z>", colours "(r,g,b,a)",
// and boxes "{x,y,z}{x,y,z}" (lower and upper corner; "(null)" for no box).
// A text that does not read leaves the value as it was.
#include <Eagle/BoundingBox.hpp>
#include <Eagle/PhysicalSpace.hpp>
#include <Kelbo/Interface.hpp>
#include <Wizt/VValueTrait.hpp>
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

// Reading a box text makes a new box; "" and "(null)" give no box.
template <> struct QTARN_API VValueTrait<Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>> {
    static std::string Text(const Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>& v);
    static bool setValueFromText(Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>& v,
                                 const std::string& text);
};

} // namespace Wizt
