// The two-point measuring tool "Utility/MeasureLine": the user arms the start or the end point
// ("setP0", "setP1"), drags it in the 3D view, optionally snapped to the data of up to nine grids,
// and reads the distance, the height difference and the distance in the "horizon" plane.
#include "MeasureLineRender.hpp"
#include "Registration.hpp"
#include "SnapFinder.hpp"
#include "ToolSlots.hpp"
#include "ToolSnapping.hpp"

#include <Wumbel/FloatOrigin.hpp>
#include <Gratling/Fish.hpp>
#include <Kravo/Interactive.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VValueParameter.hpp>

#include <cmath>
#include <cstdint>
#include <mutex>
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

// What the tool keeps per viewer (value pool): the drag, the pointer and the snap search over that
// viewer's grids. `mutex` serialises every operation on the state; slot writes notify listeners
// while it is held, so nothing called under it may come back into the tool for the same pool. A
// frame takes its snapshot under it and draws from that: `render` is the frames' alone.
class MyState : public Wizt::VStateCreatorBase::State {
public:
    MyState();

    std::mutex mutex;
    std::recursive_mutex treeMutex; // handed to the snap finder while it builds its trees
    Wizt::VInteractionEvent lastEvent;
    Wizt::RenderAble::SensorView view; // the pointer as the viewer last reported it
    bool linesChanged = true;          // something to redraw
    // 0 idle, 1 start point armed, 2 start point dragged, 3 end point armed, 4 end point dragged
    int32_t dragMode = 0;
    point dragStart{0, 0, 0}; // the dragged point where the drag began
    Snap::SnapFinder snapFinder;
    // Copies of the slots, taken by every update.
    double snapRadius = 2.0;
    bool snap = false;
    bool forceRadius = false;
    // The pointer lay in the snap region and a data point was found there (or snapping is off).
    bool snapHit = false;
    point snappedPosition{0, 0, 0};
    point pointerPosition{0, 0, 0};
    std::vector<point> circlePoints; // two unit circles for the snap markers
    point renderTranslation{0, 0, 0};
    bool placed = false; // a point was placed since creation or the last "clear"
    point p0{0, 0, 0}, p1{0, 0, 0};
    // What the last step of the drag saw. A viewer asks for the pointer before each event, and that
    // query steps the drag already: the event steps it again only when it brings something new, and
    // then takes the snap the query found at the same pointer.
    struct Step {
        bool valid = false; // cleared by everything else that changes the state
        bool held = false, mayUse = false;
        bool snapped = false; // what snapPointer answered
    } lastStep;
    MeasureLineRenderCaches render; // the GPU objects of this viewer's frames
};

using MyStatePtr = Kelbo::StrongPtr<MyState, Wizt::VStateCreatorBase::State>;

MyState::MyState()
    : lastEvent(1, Wizt::VInteractionEvent::GrabberPtr()), view(Wizt::View(), 0, 0, 1.0f, point(0, 0, 0)),
      circlePoints(snapCircles())
{
}

class MeasureLine : public Wizt::VRenderObject,
                    public Wizt::Interactive,
                    public Wizt::FloatOrigin,
                    public Wizt::Fish<Fiber::Slice>,
                    public Wizt::Fish<Fiber::Grid> {
public:
    MeasureLine(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences);
    ~MeasureLine() override;

    bool update(Wizt::VRequest& request, double precision) override;
    void environment_render(Wizt::VRenderContext& context) const override;
    // Takes the pointer of the viewer whose pool it is and moves the dragged point; no status text.
    std::string getSensorInfo(const Wizt::ValuePoolPtr& pool, const Wizt::RenderAble::SensorView& sensor) override;

    // Arming, swapping and clearing act on the points of the viewer whose pool changed.
    void SetP0Changed(const Action&, const Wizt::ValuePoolPtr& pool);
    void SetP1Changed(const Action&, const Wizt::ValuePoolPtr& pool);
    void SwapChanged(const Action&, const Wizt::ValuePoolPtr& pool);
    void ClearChanged(const Action&, const Wizt::ValuePoolPtr& pool);
    void inInteractionChanged(const Wizt::VInteractionEvent& event, const Wizt::ValuePoolPtr& pool);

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

protected:
    Wizt::VStateCreatorBase::StatePtr newState() const override;

private:
    // The pool's state; null when it is no MyState.
    MyStatePtr myState(const Wizt::ValuePoolPtr& pool) const;
    // The drag state machine; runs with the state's mutex held. `pointerSeen`: the last step saw the
    // same pointer, whose snap it keeps.
    void updateState(MyState& state, const Wizt::ValuePoolPtr& pool, bool pointerSeen = false);
    void arm(const Wizt::ValuePoolPtr& pool, int32_t mode);
    // Snaps the pointer when snapping is on; false when the pointer lies outside the snap region.
    bool snapPointer(MyState& state);
    void place(MyState& state, const Wizt::ValuePoolPtr& pool, const point& position);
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

Wizt::VStateCreatorBase::StatePtr MeasureLine::newState() const
{
    return Wizt::VStateCreatorBase::StatePtr(new MyState);
}

MyStatePtr MeasureLine::myState(const Wizt::ValuePoolPtr& pool) const
{
    return Wizt::VStateCreatorBase::myState<MyState>(pool);
}

bool MeasureLine::update(Wizt::VRequest& request, double)
{
    const Wizt::ValuePoolPtr& pool = request.getValuePool();
    const MyStatePtr state = myState(pool);
    if (!state)
        return true;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->touch();
    state->linesChanged = true;
    state->lastStep.valid = false;
    feedSnapGrids(*this, pool, state->snapFinder, state->treeMutex);
    state->snap = snap.getValue(pool, snap.getDefault());
    state->snapRadius = snapRadius.getValue(pool, snapRadius.getDefault());
    state->forceRadius = forceRaius.getValue(pool, forceRaius.getDefault());
    return true;
}

bool primaryHeld(const Wizt::VInteractionEvent& event)
{
    return (event.buttons & Wizt::VInteractionEvent::LeftButton) != 0;
}

bool MeasureLine::snapPointer(MyState& state)
{
    if (!state.snap) {
        state.snapHit = true;
        return true;
    }
    // Outside the snap region, or with no data point near, nothing moves and even a release
    // waits for the next event inside the region.
    Snap::SnapFinder& finder = state.snapFinder;
    Snap::PointHits hits;
    if (!finder.inRegion(state.pointerPosition, state.snapRadius) ||
        !finder.queryAt(hits, state.pointerPosition, state.snapRadius, state.forceRadius)) {
        state.snapHit = false;
        return false;
    }
    state.snappedPosition = hits.begin()->second;
    if (finder.inRegion(state.snappedPosition, state.snapRadius))
        state.snapHit = true;
    return true;
}

void MeasureLine::place(MyState& state, const Wizt::ValuePoolPtr& pool, const point& position)
{
    // The first point placed since creation or "clear" is both points.
    const bool both = !state.placed;
    state.placed = true;
    const bool start = state.dragMode == 2;
    const Wizt::TypedSlot<point>& dragged = start ? p0 : p1;
    const Wizt::TypedSlot<point>& other = start ? p1 : p0;
    dragged << pool << position;
    (start ? state.p0 : state.p1) = position;
    if (both) {
        other << pool << position;
        (start ? state.p1 : state.p0) = position;
    }
}

void MeasureLine::updateState(MyState& state, const Wizt::ValuePoolPtr& pool, bool pointerSeen)
{
    Wizt::VInteractionEvent event = getInteractionEvent(pool);
    const bool snapped = pointerSeen && state.lastStep.snapped;
    state.lastStep = {true, primaryHeld(state.lastEvent), event.mayuse(this), false};
    // Another object holds the pointer.
    if (!event.mayuse(this))
        state.dragMode = 0;
    const bool held = primaryHeld(state.lastEvent);
    if (held && (state.dragMode == 1 || state.dragMode == 3)) {
        const Wizt::TypedSlot<point>& armed = state.dragMode == 1 ? p0 : p1;
        state.dragMode += 1;
        state.dragStart = armed.getValue(pool, armed.getDefault());
        state.touch();
    }
    state.pointerPosition = state.view.world;
    state.lastStep.snapped = pointerSeen ? snapped : snapPointer(state);
    if (!state.lastStep.snapped)
        return;
    if (state.dragMode != 2 && state.dragMode != 4)
        return;
    if (!held) {
        event.ungrab(this);
        state.dragMode = 0;
        state.touch();
        return;
    }
    if (!surfaceUnderPointer(state.view))
        return;
    state.linesChanged = true;
    state.touch();
    place(state, pool, state.snap ? state.snappedPosition : state.pointerPosition);
}

void MeasureLine::arm(const Wizt::ValuePoolPtr& pool, int32_t mode)
{
    const MyStatePtr state = myState(pool);
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lastStep.valid = false;
    // The event shares its grab with the viewer's pointer, whose events then come to the tool.
    Wizt::VInteractionEvent event = getInteractionEvent(pool);
    event.grab(this, Wizt::VInteractionEvent::GrabReason::Pointer, 0,
               Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>());
    state->dragMode = mode;
}

void MeasureLine::SetP0Changed(const Action&, const Wizt::ValuePoolPtr& pool)
{
    arm(pool, 1);
}

void MeasureLine::SetP1Changed(const Action&, const Wizt::ValuePoolPtr& pool)
{
    arm(pool, 3);
}

void MeasureLine::SwapChanged(const Action&, const Wizt::ValuePoolPtr& pool)
{
    const MyStatePtr state = myState(pool);
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lastStep.valid = false;
    const point a = p0.getValue(pool, p0.getDefault());
    const point b = p1.getValue(pool, p1.getDefault());
    state->p0 = b;
    state->p1 = a;
    p0 << pool << b;
    p1 << pool << a;
}

void MeasureLine::ClearChanged(const Action&, const Wizt::ValuePoolPtr& pool)
{
    const MyStatePtr state = myState(pool);
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lastStep.valid = false;
    state->p0 = point(0, 0, 0);
    state->p1 = point(0, 0, 0);
    p0 << pool << state->p0;
    p1 << pool << state->p1;
    state->placed = false;
}

void MeasureLine::inInteractionChanged(const Wizt::VInteractionEvent& event, const Wizt::ValuePoolPtr& pool)
{
    const MyStatePtr state = myState(pool);
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    // Return puts a dragged point back where the drag began and ends the drag or the arming.
    if (event.key == 13 && state->dragMode != 0) {
        if (state->dragMode == 2) {
            p0 << pool << state->dragStart;
            state->p0 = state->dragStart;
        } else if (state->dragMode == 4) {
            p1 << pool << state->dragStart;
            state->p1 = state->dragStart;
        }
        Wizt::VInteractionEvent(event).ungrab(this);
        state->dragMode = 0;
        state->touch();
        state->lastStep.valid = false;
    }
    state->lastEvent = event;
    // The pointer query before the event saw the same pointer, button and holder: the step it took
    // is this event's.
    const MyState::Step& last = state->lastStep;
    if (last.valid && last.held == primaryHeld(event) && last.mayUse == event.mayuse(this))
        return;
    updateState(*state, pool, last.valid);
}

void MeasureLine::environment_render(Wizt::VRenderContext& context) const
{
    const Wizt::ValuePoolPtr& pool = context.getValuePool();
    const MyStatePtr state = myState(pool);
    if (!state)
        return;
    // One snapshot of the state for the frame; events need not wait while it draws. The frame takes
    // `linesChanged` and gives it back when it drew nothing.
    MeasureLineFrame frame;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        frame.p0 = state->p0;
        frame.p1 = state->p1;
        frame.translation = state->renderTranslation;
        frame.linesChanged = state->linesChanged;
        state->linesChanged = false;
        frame.snap = state->snap;
        frame.dragMode = state->dragMode;
        frame.snapHit = state->snapHit;
        frame.snappedPosition = state->snappedPosition;
        frame.pointerPosition = state->pointerPosition;
        frame.circlePoints = &state->circlePoints; // made once with the state, never changed
    }

    MeasureLineLook look;
    look.backAlpha = backAlpha.getValue(pool, backAlpha.getDefault());
    look.connectionColor = connectionColor.getValue(pool, connectionColor.getDefault());
    look.connectionVisible = connectionVisible.getValue(pool, connectionVisible.getDefault());
    look.heightColor = heightColor.getValue(pool, heightColor.getDefault());
    look.heightVisible = heightVisible.getValue(pool, heightVisible.getDefault());
    look.distanceColor = distanceColor.getValue(pool, distanceColor.getDefault());
    look.distanceVisible = distanceVisible.getValue(pool, distanceVisible.getDefault());
    look.lineWidth = lineWidth.getValue(pool, lineWidth.getDefault());
    look.borderColor = borderColor.getValue(pool, borderColor.getDefault());
    look.borderWidth = borderWidth.getValue(pool, borderWidth.getDefault());
    look.measureUnit = measureUnit.getValue(pool, measureUnit.getDefault());
    look.horizon = horizon.getValue(pool, horizon.getDefault());
    look.snapRadius = snapRadius.getValue(pool, snapRadius.getDefault());
    look.snapColor = snapColor.getValue(pool, snapColor.getDefault());
    renderMeasureLine(context, *this, state->render, look, frame);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->renderTranslation = frame.translation;
    state->linesChanged = state->linesChanged || frame.linesChanged;
}

std::string MeasureLine::getSensorInfo(const Wizt::ValuePoolPtr& pool, const Wizt::RenderAble::SensorView& sensor)
{
    const MyStatePtr state = myState(pool);
    if (!state)
        return std::string();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->view = sensor;
    updateState(*state, pool);
    return std::string();
}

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
