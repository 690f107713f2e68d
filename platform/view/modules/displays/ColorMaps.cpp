// The colour maps: "Colormaps/Glow" (dark through its "glow" colour at "center" to white),
// "Colormaps/Monochrome" (its one "color") and "Colormaps/Topographic" (the object
// "TopographicColors": lowland green through yellow and brown to snow). Each offers its map on
// "colormap", lowest heights first.
#include "ColorMaps.hpp"

#include "../common/DisplayValues.hpp"

#include <Kravo/ChoiceValues.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VObject.hpp>

#include <algorithm>

namespace QuonTarnModules {

using Eagle::rgba_float_t;
using namespace Wizt;

namespace {

// Blends all four channels, alpha included. f outside 0 to 1 is clamped, so the result stays
// between a and b.
rgba_float_t mix(const rgba_float_t& a, const rgba_float_t& b, double f)
{
    const float g = float(std::clamp(f, 0.0, 1.0));
    return rgba_float_t(a[0] + (b[0] - a[0]) * g, a[1] + (b[1] - a[1]) * g, a[2] + (b[2] - a[2]) * g,
                        a[3] + (b[3] - a[3]) * g);
}

class GlowMap : public VObject {
public:
    // The output starts with the map of the same defaults the inputs get, so a connected object
    // has the right colours before the first update. A changed default must be changed in both
    // places.
    GlowMap(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), center(this, "center", 0.5, 0),
          glow(this, "glow", rgba_float_t(1, 0.6f, 0, 1), 0), inverted(this, "inverted", Enum{"no", {"no", "yes"}}, 0),
          colormap(this, "colormap", glowMap(0.5, rgba_float_t(1, 0.6f, 0, 1), false), CreationPreferencesPtr())
    {
    }

    bool update(VRequest& request, double) override
    {
        const ValuePoolPtr& pool = request.getValuePool();
        // Inputs are read from the request's pool, but publish writes the one global value, and
        // only if the map differs.
        publish(colormap, glowMap(center.getValue(pool, 0.5), glow.getValue(pool, glow.getDefault()),
                                  inverted.getValue(pool, inverted.getDefault()).value == "yes"));
        return true;
    }

    TypedSlot<double> center;
    TypedSlot<rgba_float_t> glow;
    TypedSlot<Enum> inverted;
    VOutput<ColorMap> colormap;
};

class MonochromeMap : public VObject {
public:
    // The one-colour map makes ColorMap::at return that colour for every t.
    MonochromeMap(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), color(this, "color", rgba_float_t(1, 1, 1, 1), 0),
          colormap(this, "colormap", ColorMap{{rgba_float_t(1, 1, 1, 1)}}, CreationPreferencesPtr())
    {
    }

    bool update(VRequest& request, double) override
    {
        publish(colormap, ColorMap{{color.getValue(request.getValuePool(), color.getDefault())}});
        return true;
    }

    TypedSlot<rgba_float_t> color;
    VOutput<ColorMap> colormap;
};

// It has no inputs and no update; the map given to the output at construction stays its value.
class TopographicMap : public VObject {
public:
    TopographicMap(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), colormap(this, "colormap", topographicMap(), CreationPreferencesPtr())
    {
    }

    VOutput<ColorMap> colormap;
};

} // namespace

ColorMap glowMap(double center, const rgba_float_t& glow, bool inverted)
{
    const rgba_float_t dark(0.05f, 0.05f, 0.1f, 1), white(1, 1, 1, 1);
    // A center that is not finite counts as the middle, and others are clamped, which keeps the
    // divisions below in range.
    const double c = std::isfinite(center) ? std::clamp(center, 0.0, 1.0) : 0.5;
    constexpr int Steps = 64;
    ColorMap map;
    // Both ends are included, which gives 65 colours; i / 64 is the place where ColorMap::at finds
    // colour i.
    for (int i = 0; i <= Steps; ++i) {
        double t = double(i) / Steps;
        // Reverses the order of the colours: the first is then taken at t = 1. The center is
        // mirrored with it, so 0.25 puts the glow at 0.75.
        if (inverted)
            t = 1 - t;
        // With c = 0.5, t = 0.25 lies halfway from dark to glow, t = 0.5 is the glow itself and t
        // = 0.75 lies halfway to white. With c = 1 the last colour is the glow, and the test on c
        // avoids 0 / 0 there; with c = 0 the map starts at the glow and has no dark part.
        map.colors.push_back(t < c ? mix(dark, glow, c > 0 ? t / c : 1)
                                   : mix(glow, white, c < 1 ? (t - c) / (1 - c) : 0));
    }
    return map;
}

ColorMap topographicMap()
{
    // ColorMap::at spreads the five colours evenly, so they sit at 0, 0.25, 0.5, 0.75 and 1;
    // adding one shifts the inner ones.
    return ColorMap{{rgba_float_t(0.11f, 0.42f, 0.24f, 1), rgba_float_t(0.45f, 0.66f, 0.28f, 1),
                     rgba_float_t(0.93f, 0.86f, 0.45f, 1), rgba_float_t(0.66f, 0.45f, 0.25f, 1),
                     rgba_float_t(0.96f, 0.96f, 0.96f, 1)}};
}

// The creators live as long as the Creators object holds them, and it withdraws them in the
// reverse of this order.
void registerColorMaps(Creators& creators)
{
    const char* source = "platform/view/modules/displays/ColorMaps.cpp";
    creators.add<GlowMap>("Colormaps", "Glow", source);
    creators.add<MonochromeMap>("Colormaps", "Monochrome", source);
    creators.add<TopographicMap>("Colormaps", "Topographic", source);
}

} // namespace QuonTarnModules
