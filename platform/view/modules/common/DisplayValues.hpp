#pragma once
// The values that pass between the display modules' objects: colour maps ("colormap" outputs,
// "heightcolors" and "colormap" inputs), a field of a grid ("field" of a bivector field, the
// "normalvectors" of a display) and the renderable an object offers its scene ("renderable").
//
// Header only: each module that uses them compiles its own value and slot creators.
#include <Hoxel/PhysicalSpace.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Garbix/GridSelector.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/Renderable.hpp>
#include <objectmodel/ValueRules.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Wizt {

// Colours from the lowest to the highest value, spread evenly over [0, 1].
struct ColorMap {
    std::vector<Eagle::rgba_float_t> colors;

    bool empty() const { return colors.empty(); }

    // The colour at t (clamped to [0, 1]), between the two nearest colours; white for no colours.
    Eagle::rgba_float_t at(double t) const
    {
        if (colors.empty())
            return Eagle::rgba_float_t(1, 1, 1, 1);
        if (colors.size() == 1 || !(t > 0))
            return colors.front();
        if (t >= 1)
            return colors.back();
        const double place = t * double(colors.size() - 1);
        const std::size_t i = std::min(std::size_t(place), colors.size() - 2);
        const float f = float(place - double(i));
        const Eagle::rgba_float_t& a = colors[i];
        const Eagle::rgba_float_t& b = colors[i + 1];
        return Eagle::rgba_float_t(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f,
                                   a[3] + (b[3] - a[3]) * f);
    }
};

inline bool operator==(const ColorMap& a, const ColorMap& b)
{
    if (a.colors.size() != b.colors.size())
        return false;
    for (std::size_t i = 0; i < a.colors.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (a.colors[i][k] != b.colors[i][k])
                return false;
    return true;
}

// The colours one after the other, "(r,g,b,a)(r,g,b,a)"; every text that is such a list reads,
// the empty text as no colours.
template <> struct ValueRules<ColorMap> : PlainCopy<ColorMap>, ValueInitial<ColorMap> {
    static bool equal(const ColorMap& a, const ColorMap& b) { return a == b; }
    static std::string Text(const ColorMap& v)
    {
        std::string text;
        for (const Eagle::rgba_float_t& c : v.colors)
            text += VValueTrait<Eagle::rgba_float_t>::Text(c);
        return text;
    }
    static bool setValueFromText(ColorMap& v, const std::string& text)
    {
        ColorMap read;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t close = text.find(')', at);
            if (text[at] != '(' || close == std::string::npos)
                return false;
            Eagle::rgba_float_t colour;
            if (!VValueTrait<Eagle::rgba_float_t>::setValueFromText(colour, text.substr(at, close + 1 - at)))
                return false;
            read.colors.push_back(colour);
            at = close + 1;
        }
        v = read;
        return true;
    }
};

// One field of a grid: the grid's selector and the field's name.
struct FieldSelector {
    Fiber::GridSelector grid;
    std::string fieldname;
};

// "grid/field"; a field cannot be made from text (its bundle is missing), only "" reads, as none.
template <> struct ValueRules<FieldSelector> : PlainCopy<FieldSelector>, ValueInitial<FieldSelector> {
    static bool equal(const FieldSelector& a, const FieldSelector& b)
    {
        return ValueRules<Fiber::GridSelector>::equal(a.grid, b.grid) && a.fieldname == b.fieldname;
    }
    static std::string Text(const FieldSelector& v)
    {
        return v.fieldname.empty() ? std::string() : v.grid.gridname + "/" + v.fieldname;
    }
    static bool setValueFromText(FieldSelector& v, const std::string& text)
    {
        if (!text.empty())
            return false;
        v = FieldSelector();
        return true;
    }
};

} // namespace Wizt

#include <objectmodel/TypedSlot.hpp>

namespace QuonTarnModules {

// Writes the output's global value when it differs, so the inputs connected to it see a change
// only when there is one.
template <class T, class Output> void publish(const Output& output, const T& value)
{
    const auto& parameter = output.getParameter();
    if (!parameter || Wizt::ValueRules<T>::equal(parameter->valueObject()->value, value))
        return;
    output << Wizt::ValuePoolPtr() << value;
}

} // namespace QuonTarnModules
