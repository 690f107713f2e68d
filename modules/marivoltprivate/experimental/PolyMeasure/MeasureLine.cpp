// The two-point measuring tool "Utility/MeasureLine": the user arms the start or the end point
// ("setP0", "setP1"), drags it in the 3D view, optionally snapped to the data of up to nine grids,
// and reads the distance, the height difference and the distance in the "horizon" plane.
#include "Registration.hpp"
#include "ToolSlots.hpp"

#include <Wizt/FloatOrigin.hpp>
#include <Wizt/Fish.hpp>
#include <Wizt/Interactive.hpp>
#include <Wizt/VRenderObject.hpp>
#include <Wizt/VValueParameter.hpp>

#include <vector>

namespace {

using namespace Gaugework;
using Eagle::rgba_float_t;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

// Colours given in 8-bit steps.
constexpr float byte(int k)
{
    return float(k) / 255.0f;
}

class MeasureLine : public Wizt::VRenderObject,
                    public Wizt::Interactive,
                    public Wizt::FloatOrigin,
                    public Wizt::Fish<Fiber::Slice>,
                    public Wizt::Fish<Fiber::Grid> {
public:
    MeasureLine(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences);
    ~MeasureLine() override;

    // Arming, swapping and clearing act on the points of the viewer whose pool changed.
    void SetP0Changed(const Action&, const Wizt::ValuePoolPtr&) {}
    void SetP1Changed(const Action&, const Wizt::ValuePoolPtr&) {}
    void SwapChanged(const Action&, const Wizt::ValuePoolPtr&) {}
    void ClearChanged(const Action&, const Wizt::ValuePoolPtr&) {}
    void inInteractionChanged(const Wizt::VInteractionEvent&, const Wizt::ValuePoolPtr&) {}

    Wizt::TypedSlot<Action> setP0, setP1, swap, clear;
    Wizt::TypedSlot<double> backAlpha;
    Wizt::TypedSlot<rgba_float_t> connectionColor;
    Wizt::TypedSlot<bool> connectionVisible;
    Wizt::TypedSlot<rgba_float_t> heightColor;
    Wizt::TypedSlot<bool> heightVisible;
    Wizt::TypedSlot<rgba_float_t> distanceColor;
    Wizt::TypedSlot<bool> distanceVisible;
    // Read by nothing; scripts may still set it.
    Wizt::TypedSlot<bool> ticksVisible;
    Wizt::TypedSlot<double> lineWidth;
    Wizt::TypedSlot<rgba_float_t> borderColor;
    Wizt::TypedSlot<double> borderWidth;
    Wizt::TypedSlot<std::string> measureUnit;
    Wizt::TypedSlot<bivector> horizon;
    Wizt::TypedSlot<point> p0, p1;
    // Published and never written: it stays 0.
    Kelbo::StrongPtr<Wizt::VValueParameter<double>, Wizt::ValueNotifierList> height;
    Wizt::TypedSlot<bool> snap;
    Wizt::TypedSlot<double> snapRadius;
    // Spelt so; scripts address it by this name.
    Wizt::TypedSlot<bool> forceRaius;
    Wizt::TypedSlot<rgba_float_t> snapColor;
    // Grids 1 to 8; grid 0 is the grid input's.
    std::vector<Wizt::TypedSlot<Fiber::GridSelector>> snapGrids;
    std::vector<Wizt::TypedSlot<bool>> snapGridVisibility;
};

MeasureLine::MeasureLine(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences)
    : Wizt::VRenderObject(name, 399998, preferences), Wizt::Interactive("InputDevice", 10),
      Wizt::Fish<Fiber::Slice>("time", "timescale"), Wizt::Fish<Fiber::Grid>("snapGrid00", 4),
      setP0(this, "setP0", Action(), 0), setP1(this, "setP1", Action(), 0), swap(this, "swap", Action(), 0),
      clear(this, "clear", Action(), 0), backAlpha(this, "backAlpha", 0.5, 1),
      connectionColor(this, "connectionColor", rgba_float_t(byte(164), 1, byte(148), 1), 1),
      connectionVisible(this, "connectionVisible", true, 1),
      heightColor(this, "heightColor", rgba_float_t(1, byte(167), byte(123), 1), 1),
      heightVisible(this, "heightVisible", true, 1),
      distanceColor(this, "distanceColor", rgba_float_t(byte(106), byte(173), 1, 1), 1),
      distanceVisible(this, "distanceVisible", true, 1), ticksVisible(this, "ticksVisible", true, 1),
      lineWidth(this, "lineWidth", 3.0, 2), borderColor(this, "borderColor", rgba_float_t(0, 0, 0, 1), 2),
      borderWidth(this, "borderWidth", 3.5, 2), measureUnit(this, "measureUnit", std::string("m"), 2),
      horizon(this, "horizon", bivector(0, 0, 1), 2), p0(this, "p0", point(0, 0, 0), 3),
      p1(this, "p1", point(0, 0, 0), 3),
      height(new Wizt::VValueParameter<double>(0.0, "height", Wizt::CreationPreferencesPtr())),
      snap(this, "snap", false, 0), snapRadius(this, "snapRadius", 2.0, 1), forceRaius(this, "forceRaius", false, 1),
      snapColor(this, "snapColor", rgba_float_t(1, 1, 0.5f, 1), 1), snapGrids(moreSnapGrids(this, 4)),
      snapGridVisibility(snapGridVisibilities(this, 4))
{
    // The tool writes its points itself; connected objects see every change.
    registerOutput(p0);
    registerOutput(p1);
    height->setSource(selfContainer());
    registerOutput(Wizt::ParameterPtr(height), "height");

    watch<Action, MeasureLine, &MeasureLine::SetP0Changed>(this, setP0);
    watch<Action, MeasureLine, &MeasureLine::SetP1Changed>(this, setP1);
    watch<Action, MeasureLine, &MeasureLine::SwapChanged>(this, swap);
    watch<Action, MeasureLine, &MeasureLine::ClearChanged>(this, clear);
    watch<Wizt::VInteractionEvent, MeasureLine, &MeasureLine::inInteractionChanged>(this, inputDevice);

    // Ranges for the user interface; the tool reads the values as they are.
    backAlpha.setProperty("min", 0.0);
    backAlpha.setProperty("max", 1.0);
    lineWidth.setProperty("min", 1.0);
    lineWidth.setProperty("max", 5.0);
    borderWidth.setProperty("min", 0.0);
    borderWidth.setProperty("max", 10.0);
}

MeasureLine::~MeasureLine() = default;

} // namespace

namespace Gaugework {

void registerMeasureLine()
{
    MyCreator<MeasureLine>().make("MeasureLine", "modules/marivoltprivate/experimental/PolyMeasure/MeasureLine");
    Wizt::registerSlotCreators<bool, Fiber::GridSelector, Action, double, rgba_float_t, std::string, bivector, point,
                               Wizt::VInteractionEvent>();
    Wizt::registerValueCreators<point, bivector, std::string, rgba_float_t, Action, bool, Fiber::GridSelector, double,
                                Wizt::VInteractionEvent>();
}

void unregisterMeasureLine()
{
    MyCreator<MeasureLine>().destroy();
}

} // namespace Gaugework
