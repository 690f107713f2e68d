// The polyline and polygon measuring tool "Utility/MeasurePolygon": the user starts a measurement
// with "lines" or "polygon", adds points with the first button, ends it with the second and clears
// it with "remove"; the tool shows lengths, area and angles and publishes the finished shape.
#include "PluginArrays.hpp"
#include "Registration.hpp"
#include "ToolSlots.hpp"

#include <Wizt/FloatOrigin.hpp>
#include <Wizt/Fish.hpp>
#include <Wizt/Interactive.hpp>
#include <Wizt/VRenderObject.hpp>

#include <vector>

namespace {

using namespace Gaugework;
using Eagle::rgba_float_t;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

Action newAction()
{
    return Action(new Wizt::VAction(1.0));
}

class PolyMeasure : public Wizt::VRenderObject,
                    public Wizt::Fish<Fiber::Slice>,
                    public Wizt::Fish<Fiber::Grid>,
                    public Wizt::Interactive,
                    public Wizt::FloatOrigin,
                    public Wizt::FishGridSavable {
public:
    PolyMeasure(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences);
    ~PolyMeasure() override;

    // Events and finger changes act on the measurement of the viewer whose pool changed.
    void interactionChanged(const Wizt::VInteractionEvent&, const Wizt::ValuePoolPtr&) {}
    void fingerChanged(const Wizt::VMultiPointerDevice&, const Wizt::ValuePoolPtr&) {}

    Wizt::TypedSlot<Action> lines, polygon, remove;
    Wizt::TypedSlot<bool> closed;
    Wizt::TypedSlot<double> height;
    Wizt::TypedSlot<bool> area, lengths, totalLength, positions, angles, fill;
    Wizt::TypedSlot<bool> snap;
    Wizt::TypedSlot<double> snapRadius;
    Wizt::TypedSlot<bool> forceRadius;
    // Spelt so; scripts address it by this name.
    Wizt::TypedSlot<std::string> mesaureUnit;
    Wizt::TypedSlot<rgba_float_t> pointColor, clickColor, snapColor, heightColor, edgeColor, borderColor, fillcolor,
        outlineColor;
    // Part of the interface; measuring does not read it.
    Wizt::TypedSlot<Wizt::VCamera> camera;
    Wizt::TypedSlot<Wizt::VMultiPointerDevice> multipointerdevice;
    // Grids 1 to 8; grid 0 is the grid input's.
    std::vector<Wizt::TypedSlot<Fiber::GridSelector>> snapGrids;
    std::vector<Wizt::TypedSlot<bool>> snapGridVisibility;

    // The first and the last measured point, and the finished shape as a line set.
    Wizt::VOutput<point> outpoint0, outpoint1;
    Wizt::VOutput<Fiber::Grid> SelectionShape;
};

PolyMeasure::PolyMeasure(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences)
    : Wizt::VRenderObject(name, 399998, preferences), Wizt::Fish<Fiber::Slice>("time", "timescale"),
      Wizt::Fish<Fiber::Grid>("snapGrid00", 3), Wizt::Interactive("InputDevice", 10),
      lines(this, "lines", newAction(), 0), polygon(this, "polygon", newAction(), 0),
      remove(this, "remove", newAction(), 0), closed(this, "closed", false, 0), height(this, "height", 1.0, 0),
      area(this, "area", true, 1), lengths(this, "lengths", true, 1), totalLength(this, "totalLength", false, 1),
      positions(this, "positions", false, 1), angles(this, "angles", false, 1), fill(this, "fill", true, 1),
      snap(this, "snap", false, 0), snapRadius(this, "snapRadius", 2.0, 1), forceRadius(this, "forceRadius", false, 3),
      mesaureUnit(this, "mesaureUnit", std::string("m"), 2),
      pointColor(this, "pointColor", rgba_float_t(1, 1, 1, 1), 2),
      clickColor(this, "clickColor", rgba_float_t(1, 1, 0.5f, 1), 2),
      snapColor(this, "snapColor", rgba_float_t(0, 0.12f, 0, 1), 2),
      heightColor(this, "heightColor", rgba_float_t(1, 0, 0, 1), 2),
      edgeColor(this, "edgeColor", rgba_float_t(0.2f, 0.8f, 1, 1), 2),
      borderColor(this, "borderColor", rgba_float_t(0, 0, 1, 1), 2),
      fillcolor(this, "fillcolor", rgba_float_t(0, 0, 0, 0.2f), 2),
      outlineColor(this, "outlineColor", rgba_float_t(0, 0, 0, 1), 2),
      camera(this, "camera", Wizt::VCamera(point(5, 0, 0), point(0, 0, 0), bivector(0, 0, 1), 45), 3),
      multipointerdevice(this, "multipointerdevice", Wizt::VMultiPointerDevice(), 4), snapGrids(moreSnapGrids(this, 3)),
      snapGridVisibility(snapGridVisibilities(this, 3)),
      outpoint0(this, "outpoint0", point(0, 0, 0), Wizt::CreationPreferencesPtr()),
      outpoint1(this, "outpoint1", point(0, 0, 0), Wizt::CreationPreferencesPtr()),
      SelectionShape(this, "SelectionShape", Fiber::GridSelector(), Wizt::CreationPreferencesPtr())
{
    registerOutput(remove);
    // The actions' initial values must not start a measurement at the first update.
    for (const Wizt::TypedSlot<Action>* action : {&lines, &polygon, &remove})
        markOld(*action);
    attachUniqueObject("multipointerdevice", Wizt::CreationPreferencesPtr(), true);

    height.setProperty("min", 0.0);
    height.setProperty("max", 1.0);
    snapRadius.setProperty("min", 0.0);
    snapRadius.setProperty("max", 10.0);

    watch<Wizt::VInteractionEvent, PolyMeasure, &PolyMeasure::interactionChanged>(this, inputDevice);
    watch<Wizt::VMultiPointerDevice, PolyMeasure, &PolyMeasure::fingerChanged>(this, multipointerdevice);
}

PolyMeasure::~PolyMeasure() = default;

} // namespace

namespace Gaugework {

void registerPolyMeasure()
{
    MyCreator<PolyMeasure>().make("MeasurePolygon", "modules/marivoltprivate/experimental/PolyMeasure/PolyMeasure");
    Wizt::registerSlotCreators<bool, Fiber::GridSelector, Fiber::BundlePtr, Wizt::VTime, Action, double, std::string,
                               rgba_float_t, Wizt::VCamera, Wizt::VMultiPointerDevice, Wizt::VInteractionEvent>();
    registerArrays<IndexList, 1>();
    registerArrays<point, 1>();
    registerArrays<Fiber::EdgeCell, 1>();
    Wizt::registerValueCreators<Wizt::VMultiPointerDevice, Wizt::VCamera, rgba_float_t, std::string, bool, Action,
                                point, Fiber::GridSelector, double>();
    registerArrays<Fiber::EdgeCell, 2, 3, 4>();
    registerArrays<point, 2, 3, 4>();
    registerArrays<IndexList, 2, 3, 4>();
    Wizt::registerValueCreators<Wizt::VTime, Wizt::VInteractionEvent, Fiber::BundlePtr>();
    registerArrays<unsigned int, 1>();
    registerArrays<double, 1>();
    registerArrays<unsigned int, 2, 3, 4>();
    registerArrays<double, 2, 3, 4>();
}

void unregisterPolyMeasure()
{
    MyCreator<PolyMeasure>().destroy();
}

} // namespace Gaugework
