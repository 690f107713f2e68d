// The polyline and polygon measuring tool "Utility/MeasurePolygon": the user starts a measurement
// with "lines" or "polygon", adds points with the first button, ends it with the second and clears
// it with "remove"; the tool shows lengths, area and angles and publishes the finished shape.
#include "PluginArrays.hpp"
#include "PolygonRender.hpp"
#include "Registration.hpp"
#include "SnapFinder.hpp"
#include "ToolSlots.hpp"
#include "ToolSnapping.hpp"

#include <Mescha/CellGrids.hpp>
#include <Wumbel/FloatOrigin.hpp>
#include <Gratling/Fish.hpp>
#include <Kravo/Interactive.hpp>
#include <Wumbel/VRenderObject.hpp>

#include <cstdint>
#include <mutex>
#include <numeric>
#include <string>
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
    // What the tool keeps per viewer (value pool): the measured points, the pointer and the snap
    // search over that viewer's grids. `mutex` guards all of it; being recursive, it is taken again
    // when the update's write-back of the grabbed event comes back as an event, and by the snap
    // finder while it builds its trees. A frame takes its snapshot under it and draws from that:
    // `render` is the frames' alone.
    class PolyMeasureState : public Wizt::VStateCreatorBase::State {
    public:
        PolyMeasureState();

        std::recursive_mutex mutex;
        std::vector<point> cursor{point(0, 0, 0)};    // the picked position
        std::vector<point> zeroPoint{point(0, 0, 0)}; // never changed; the drawing reads it
        // 0 to count-1 are fixed; an element at `count` is the pending point, or a stale candidate
        // that the next one overwrites.
        std::vector<point> points;
        std::vector<point> relativePoints; // points minus origin
        std::vector<point> snapPoint;      // empty, or the data point the last snap query found
        std::vector<point> circlePoints;   // two unit circles for the snap sphere
        point origin{0, 0, 0};             // the first point of the measurement
        int32_t count = 0;                 // fixed points
        Wizt::VCamera camera;
        bool validPick = false;
        bool pending = false;
        bool finished = true; // no measurement running
        point pickPoint{0, 0, 0};
        Wizt::VInteractionEvent previousEvent, lastEvent;
        bool buildResult = false; // the next update publishes the measurement
        bool changed = false;     // for the drawing, which clears it
        Snap::SnapFinder snapFinder;
        // Copies of the slots, taken by every update the tool may act in.
        double snapRadius = 0;
        bool snap = false;
        bool forceRadius = false;
        PolygonRenderCaches render; // the containers and labels of this viewer's frames
    };
    using StatePtr = Kelbo::StrongPtr<PolyMeasureState, Wizt::VStateCreatorBase::State>;

    PolyMeasure(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences);
    ~PolyMeasure() override;

    bool update(Wizt::VRequest& request, double precision) override;
    void environment_render(Wizt::VRenderContext& context) const override;
    // Takes the pointer of the viewer whose pool it is and moves the pending point; no status text.
    std::string getSensorInfo(const Wizt::ValuePoolPtr& pool, const Wizt::RenderAble::SensorView& sensor) override;

    // Events and finger changes act on the measurement of the viewer whose pool changed.
    void interactionChanged(const Wizt::VInteractionEvent& event, const Wizt::ValuePoolPtr& pool);
    void fingerChanged(const Wizt::VMultiPointerDevice& device, const Wizt::ValuePoolPtr& pool);

    // Sets the input's value in the pool and tells its listeners.
    template <class T> void set(const Wizt::TypedSlot<T>& slot, const Wizt::ValuePoolPtr& pool, const T& value);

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

protected:
    Wizt::VStateCreatorBase::StatePtr newState() const override;

private:
    // Clears the points and takes the pointer for the tool; runs under the update's lock.
    void startMeasure(Wizt::VInteractionEvent& event, PolyMeasureState& state);
    // Moves the pending point to the pointer, or to the data point it snaps to; runs with the
    // state's mutex held.
    void updatePosition(const Wizt::ValuePoolPtr& pool, PolyMeasureState& state);
    // The measured points as the line set "myLines" of a new bundle on "SelectionShape".
    void publishResult(const Wizt::ValuePoolPtr& pool, const PolyMeasureState& state);
};

PolyMeasure::PolyMeasureState::PolyMeasureState()
    : circlePoints(snapCircles()), previousEvent(1, Wizt::VInteractionEvent::GrabberPtr()),
      lastEvent(1, Wizt::VInteractionEvent::GrabberPtr())
{
}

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

Wizt::VStateCreatorBase::StatePtr PolyMeasure::newState() const
{
    return Wizt::VStateCreatorBase::StatePtr(new PolyMeasureState);
}

template <class T> void PolyMeasure::set(const Wizt::TypedSlot<T>& slot, const Wizt::ValuePoolPtr& pool, const T& value)
{
    Wizt::setInPool(slot, pool, value);
}

bool held(const Wizt::VInteractionEvent& event, Wizt::VInteractionEvent::Buttons button)
{
    return (event.buttons & button) != 0;
}

bool PolyMeasure::update(Wizt::VRequest& request, double)
{
    const Wizt::ValuePoolPtr& pool = request.getValuePool();
    const StatePtr state = myState<PolyMeasureState>(pool);
    if (!state)
        return true;
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    state->touch();
    if (hasChanged(positions, pool) || hasChanged(closed, pool) || hasChanged(height, pool))
        state->changed = true;
    Wizt::VInteractionEvent event = getInteractionEvent(pool);
    // A new measurement takes the pointer; written back, the grab reaches the viewer's events.
    if (hasChanged(lines, pool)) {
        if (closed.getValue(pool, closed.getDefault()))
            set(closed, pool, false);
        startMeasure(event, *state);
        Wizt::setInPool(inputDevice, pool, event);
    }
    if (hasChanged(polygon, pool)) {
        if (!closed.getValue(pool, closed.getDefault()))
            set(closed, pool, true);
        startMeasure(event, *state);
        Wizt::setInPool(inputDevice, pool, event);
    }
    // The last published shape and the outputs stay as they were.
    if (hasChanged(remove, pool)) {
        state->count = 0;
        state->points.clear();
        state->relativePoints.clear();
        event.ungrab(this);
        state->finished = true;
        state->changed = true;
    }
    if (!event.mayuse(this))
        return true;
    feedSnapGrids(*this, pool, state->snapFinder, state->mutex);
    state->forceRadius = forceRadius.getValue(pool, forceRadius.getDefault());
    state->snap = snap.getValue(pool, snap.getDefault());
    state->snapRadius = snapRadius.getValue(pool, snapRadius.getDefault());
    if (state->buildResult) {
        state->buildResult = false;
        publishResult(pool, *state);
    }
    return setStatusInfo(pool, "done");
}

void PolyMeasure::environment_render(Wizt::VRenderContext& context) const
{
    const Wizt::ValuePoolPtr& pool = context.getValuePool();
    const StatePtr state = myState<PolyMeasureState>(pool);
    if (!state)
        return;
    // One snapshot of the state for the frame; events need not wait while it draws. The frame takes
    // `changed` and gives it back when it did not rebuild.
    PolygonFrame frame;
    {
        std::lock_guard<std::recursive_mutex> lock(state->mutex);
        frame.points = state->points;
        frame.relativePoints = state->relativePoints;
        frame.snapPoint = state->snapPoint;
        frame.circlePoints = state->circlePoints;
        frame.cursor = state->cursor[0];
        frame.zeroPoint = state->zeroPoint[0];
        frame.origin = state->origin;
        frame.pending = state->pending;
        frame.finished = state->finished;
        frame.firstButtonHeld = held(state->lastEvent, Wizt::VInteractionEvent::LeftButton);
        frame.changed = state->changed;
        state->changed = false;
        frame.snap = state->snap;
        frame.snapRadius = state->snapRadius;
    }

    PolygonLook look;
    look.closed = closed.getValue(pool, closed.getDefault());
    look.height = height.getValue(pool, height.getDefault());
    look.area = area.getValue(pool, area.getDefault());
    look.lengths = lengths.getValue(pool, lengths.getDefault());
    look.totalLength = totalLength.getValue(pool, totalLength.getDefault());
    look.positions = positions.getValue(pool, positions.getDefault());
    look.angles = angles.getValue(pool, angles.getDefault());
    look.fill = fill.getValue(pool, fill.getDefault());
    look.unit = mesaureUnit.getValue(pool, mesaureUnit.getDefault());
    look.pointColor = pointColor.getValue(pool, pointColor.getDefault());
    look.snapColor = snapColor.getValue(pool, snapColor.getDefault());
    look.heightColor = heightColor.getValue(pool, heightColor.getDefault());
    look.edgeColor = edgeColor.getValue(pool, edgeColor.getDefault());
    look.fillcolor = fillcolor.getValue(pool, fillcolor.getDefault());
    look.outlineColor = outlineColor.getValue(pool, outlineColor.getDefault());
    renderPolygon(context, *this, state->render, look, frame);
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    state->changed = state->changed || frame.changed;
}

void PolyMeasure::startMeasure(Wizt::VInteractionEvent& event, PolyMeasureState& state)
{
    state.count = 0;
    state.points.clear();
    state.relativePoints.clear();
    state.points.reserve(64);
    state.relativePoints.reserve(64);
    state.finished = false;
    event.grab(this, Wizt::VInteractionEvent::GrabReason::Pointer, 0,
               Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>());
    state.changed = true;
    state.pending = false;
}

void PolyMeasure::interactionChanged(const Wizt::VInteractionEvent& event, const Wizt::ValuePoolPtr& pool)
{
    if (!isVisible(pool) || !event.isMine(this))
        return;
    const StatePtr state = getState<PolyMeasureState>(pool);
    if (!state)
        return;
    // Events may come on another thread than the frames and sensor queries.
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    state->previousEvent = state->lastEvent;
    state->lastEvent = event;
    if (!state->finished) {
        // A new press of the second button ends the measurement, the pending point included.
        if (held(state->lastEvent, Wizt::VInteractionEvent::RightButton) &&
            !held(state->previousEvent, Wizt::VInteractionEvent::RightButton)) {
            state->buildResult = true;
            Wizt::VInteractionEvent(event).ungrab(this);
            state->finished = true;
            state->changed = true;
            state->touch();
        }
        // Releasing the first button fixes the pending point.
        if (held(state->previousEvent, Wizt::VInteractionEvent::LeftButton) &&
            !held(state->lastEvent, Wizt::VInteractionEvent::LeftButton) && state->pending) {
            state->pending = false;
            state->count += 1;
            state->touch();
        }
    }
    updatePosition(pool, *state);
}

void PolyMeasure::fingerChanged(const Wizt::VMultiPointerDevice& device, const Wizt::ValuePoolPtr& pool)
{
    Wizt::VInteractionEvent event = getInteractionEvent(pool);
    // One finger on the device is the first button.
    if (device.pointers.size() == 1)
        event.buttons |= Wizt::VInteractionEvent::LeftButton;
    interactionChanged(event, pool);
}

std::string PolyMeasure::getSensorInfo(const Wizt::ValuePoolPtr& pool, const Wizt::RenderAble::SensorView& sensor)
{
    const StatePtr state = getState<PolyMeasureState>(pool);
    if (!state)
        return std::string();
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    state->camera = sensor.getCamera();
    state->pickPoint = sensor.world;
    state->validPick = surfaceUnderPointer(sensor);
    updatePosition(pool, *state);
    return std::string();
}

void PolyMeasure::updatePosition(const Wizt::ValuePoolPtr& pool, PolyMeasureState& state)
{
    if (state.finished || !held(state.lastEvent, Wizt::VInteractionEvent::LeftButton) || !state.validPick)
        return;
    state.cursor[0] = state.pickPoint;
    const auto store = [&state](const point& c) {
        const std::size_t at = std::size_t(state.count);
        state.points.resize(at + 1);
        state.relativePoints.resize(at + 1);
        if (at == 0)
            state.origin = c;
        const point& o = state.origin;
        state.points[at] = c;
        state.relativePoints[at] = point(c[0] - o[0], c[1] - o[1], c[2] - o[2]);
        state.pending = true;
    };
    if (!state.snap)
        store(state.cursor[0]);
    else {
        // Off the data the pending point stays where it was, no longer pending.
        state.pending = false;
        Snap::SnapFinder& finder = state.snapFinder;
        Snap::PointHits hits;
        if (finder.inRegion(state.cursor[0], state.snapRadius)) {
            if (!finder.queryAt(hits, state.pickPoint, state.snapRadius, state.forceRadius))
                state.snapPoint.clear();
            else {
                state.snapPoint.assign(1, hits.begin()->second);
                if (finder.inRegion(state.snapPoint[0], state.snapRadius))
                    store(state.snapPoint[0]);
            }
        }
    }
    if (!state.points.empty()) {
        outpoint0 << pool << state.points.front();
        outpoint1 << pool << state.points.back();
    }
    state.changed = true;
    state.touch();
}

void PolyMeasure::publishResult(const Wizt::ValuePoolPtr& pool, const PolyMeasureState& state)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    const Fiber::Grid::Ref lineGrid = (*bundle)[0.0]->newGrid("myLines");
    const std::size_t n = state.points.size();
    if (n > 0) {
        auto* positions = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(n), Fiber::CreatorLink());
        const Fiber::MemBase::ArrayRef positionsRef(positions);
        IndexList polyline(n);
        std::iota(polyline.begin(), polyline.end(), 0u);
        for (std::size_t i = 0; i < n; ++i)
            (*positions)[Fiber::MultiIndex<1>(i)] = state.points[i];
        // Closed, also for "lines", unless the last point repeats the first in x and y.
        const point &first = state.points.front(), &last = state.points.back();
        if (!(last[0] == first[0] && last[1] == first[1]))
            polyline.push_back(0);
        auto* lines = new Fiber::MemArray<1, IndexList>(Fiber::MultiIndex<1>(1), Fiber::CreatorLink());
        const Fiber::MemBase::ArrayRef linesRef(lines);
        (*lines)[Fiber::MultiIndex<1>(0)] = polyline;
        Fiber::LineSet(lineGrid, positionsRef, linesRef, Fiber::MemBase::ArrayRef());
    }
    SelectionShape << pool << Fiber::GridSelector(bundle, "myLines");
}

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
