// The two-point tool at work, driven as a viewer drives it but without a window: sensor queries
// with synthetic pointer positions and depths, events on "InputDevice" and triggered actions, all in
// a value pool of the test's own. The drag mode is read from what the tool does next.
#include "../GaugeworkModule.hpp"
#include "../ToolDriver.hpp"
#include "../ToolOnPoints.hpp"
#include "PointGrid.hpp"

#include <Kravo/GeometryTraits.hpp>
#include <Wumbel/RenderAble.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Driftel/VStateCreator.hpp>
#include <Kravo/VTime.hpp>
#include <objectmodel/VTypedValueBase.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace gaugework;
using measureline::GridSource;
using measureline::point;

namespace {

constexpr float Hit = 0.5f; // a depth with a surface under the pointer
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr uint64_t Left = Wizt::VInteractionEvent::LeftButton;

// The data: 12 x 12 points a metre apart on a slope, in four fragments, with a hole of radius 3
// around (8, 8) where nothing lies within the snap radius of 2.
point at(int i, int j)
{
    return point(i, j, 0.1 * i);
}

bool inHole(int i, int j)
{
    return (i - 8) * (i - 8) + (j - 8) * (j - 8) < 9;
}

std::vector<std::vector<point>> quadrants(double shift = 0)
{
    std::vector<std::vector<point>> fragments(4);
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i)
            if (!inHole(i, j)) {
                const point p = at(i, j);
                fragments[(i / 6) + 2 * (j / 6)].push_back(point(p[0] + shift, p[1], p[2]));
            }
    return fragments;
}

std::vector<point> allPoints(const std::vector<std::vector<point>>& fragments)
{
    std::vector<point> all;
    for (const auto& f : fragments)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

const point A = at(2, 3), B = at(9, 2), C = at(4, 9), D = at(5, 4), Q = at(1, 1), Q2 = at(1, 10);
const point X(5.3, 4.2, 0.53);    // near D
const point Hole(8, 8, 0.8);      // in the data's box, nothing near
const point Outside(30, 30, 3.0); // outside the data's box
const point Zero(0, 0, 0);

bool same(const point& a, const point& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::string show(const point& p)
{
    return Wizt::ValueRules<point>::Text(p);
}

#define EXPECT_POINT(expected, actual) EXPECT_TRUE(same(expected, actual)) << show(actual) << " != " << show(expected)

using Holder = ToolDriver::Holder;

// One two-point tool with a viewer's pool and pointer of its own.
class Tool : public ToolDriver {
public:
    explicit Tool(const std::string& name) : ToolDriver("Utility/MeasureLine", name) {}

    // A press at the point and a release there.
    void click(const point& world)
    {
        pointer(world, Hit, Left);
        pointer(world, Hit, 0);
    }

    point p0() const { return read("p0"); }
    point p1() const { return read("p1"); }
};

class TwoPointTool : public ToolOnPoints<Tool> {
protected:
    TwoPointTool() : ToolOnPoints("Linienmessung", quadrants()) {}

    // Start point at A and end point at B, idle.
    void placeAB(Tool& tool)
    {
        tool.pointer(A, Hit, 0);
        tool.trigger("setP0");
        tool.click(A);
        tool.trigger("setP1");
        tool.click(B);
        EXPECT_POINT(A, tool.p0());
        EXPECT_POINT(B, tool.p1());
        EXPECT_EQ(tool.holder(), Holder::None);
    }
};

// ------------------------------------------------------------------------------------------------
// The transition table.

enum class Step { Held, Release, Return, ArmP0, ArmP1, Swap, Clear, OtherGrabs };
enum class Depth { Hit, Far, NaN };
enum class Snap { Off, Hit, Miss, Outside };
enum class Where { A, B, C, Pointer, Zero };

struct Case {
    const char* what;
    int from; // the mode reached before the step
    Step step;
    Depth depth;
    Snap snap;
    int mode;
    Where p0, p1;
    Holder grab;
};

// The step's pointer position and, with snapping, the point it snaps to.
point pointerFor(Snap snap)
{
    return snap == Snap::Miss ? Hole : snap == Snap::Outside ? Outside : X;
}

point resolve(Where w, Snap snap)
{
    switch (w) {
    case Where::A:
        return A;
    case Where::B:
        return B;
    case Where::C:
        return C;
    case Where::Pointer:
        return snap == Snap::Off ? X : D;
    case Where::Zero:
        break;
    }
    return Zero;
}

class TwoPointTransitions : public TwoPointTool {
protected:
    // A fresh tool brought to the case's mode with A and B placed, then the step.
    std::unique_ptr<Tool> play(const Case& c)
    {
        auto tool = makeTool(c.snap != Snap::Off);
        placeAB(*tool);
        if (c.from == 1 || c.from == 2)
            tool->trigger("setP0");
        if (c.from == 3 || c.from == 4)
            tool->trigger("setP1");
        if (c.from == 2 || c.from == 4)
            tool->pointer(C, Hit, Left); // the drag begins where A or B lay and reaches C
        const float depth = c.depth == Depth::Hit ? Hit : c.depth == Depth::Far ? 1.0f : float(NaN);
        const point where = pointerFor(c.snap);
        switch (c.step) {
        case Step::Held:
            tool->pointer(where, depth, Left);
            break;
        case Step::Release:
            tool->pointer(where, depth, 0);
            break;
        case Step::Return:
            tool->pointer(where, depth, 0, 13);
            break;
        case Step::ArmP0:
            tool->trigger("setP0");
            break;
        case Step::ArmP1:
            tool->trigger("setP1");
            break;
        case Step::Swap:
            tool->trigger("swap");
            break;
        case Step::Clear:
            tool->trigger("clear");
            break;
        case Step::OtherGrabs: {
            tool->event().grab(source.rawptr(), Wizt::VInteractionEvent::GrabReason::Pointer, 0, {});
            tool->pointer(where, depth, Left);
            break;
        }
        }
        return tool;
    }

    // The mode after the case, from what the tool does next (on replays of the case): a release
    // over the data ends a running drag, and a drag over the data moves the armed or dragged point.
    // The probes' buttons come before their pointer positions, so no probe meets the button state
    // of the case.
    int modeAfter(const Case& c)
    {
        bool dragging = false;
        {
            const auto tool = play(c);
            const bool held = tool->holder() == Holder::Tool;
            tool->send(0);
            tool->sense(Q, Hit);
            dragging = held && tool->holder() == Holder::None;
        }
        const auto tool = play(c);
        tool->send(Left);
        tool->sense(Q, Hit);
        tool->sense(Q2, Hit);
        if (same(tool->p0(), Q2))
            return dragging ? 2 : 1;
        if (same(tool->p1(), Q2))
            return dragging ? 4 : 3;
        return 0;
    }
};

TEST_F(TwoPointTransitions, EachModeStepAndPointerLeadToTheirModePointsAndGrab)
{
    const Case cases[] = {
        // Without snapping.
        {"idle, press", 0, Step::Held, Depth::Hit, Snap::Off, 0, Where::A, Where::B, Holder::None},
        {"idle, Return", 0, Step::Return, Depth::Hit, Snap::Off, 0, Where::A, Where::B, Holder::None},
        {"idle, setP1", 0, Step::ArmP1, Depth::Hit, Snap::Off, 3, Where::A, Where::B, Holder::Tool},
        {"idle, swap", 0, Step::Swap, Depth::Hit, Snap::Off, 0, Where::B, Where::A, Holder::None},
        {"start armed, press on a surface", 1, Step::Held, Depth::Hit, Snap::Off, 2, Where::Pointer, Where::B,
         Holder::Tool},
        {"start armed, press off the data", 1, Step::Held, Depth::Far, Snap::Off, 2, Where::A, Where::B, Holder::Tool},
        {"start armed, press at a depth not a number", 1, Step::Held, Depth::NaN, Snap::Off, 2, Where::A, Where::B,
         Holder::Tool},
        {"start armed, pointer moves unpressed", 1, Step::Release, Depth::Hit, Snap::Off, 1, Where::A, Where::B,
         Holder::Tool},
        {"start armed, Return", 1, Step::Return, Depth::Hit, Snap::Off, 0, Where::A, Where::B, Holder::None},
        {"start armed, setP0 again", 1, Step::ArmP0, Depth::Hit, Snap::Off, 1, Where::A, Where::B, Holder::Tool},
        {"start dragged over a surface", 2, Step::Held, Depth::Hit, Snap::Off, 2, Where::Pointer, Where::B,
         Holder::Tool},
        {"start dragged off the data", 2, Step::Held, Depth::Far, Snap::Off, 2, Where::C, Where::B, Holder::Tool},
        {"start dragged at a depth not a number", 2, Step::Held, Depth::NaN, Snap::Off, 2, Where::C, Where::B,
         Holder::Tool},
        {"start released on a surface", 2, Step::Release, Depth::Hit, Snap::Off, 0, Where::Pointer, Where::B,
         Holder::None},
        {"start released off the data", 2, Step::Release, Depth::Far, Snap::Off, 0, Where::C, Where::B, Holder::None},
        {"start dragged, Return", 2, Step::Return, Depth::Hit, Snap::Off, 0, Where::A, Where::B, Holder::None},
        {"start dragged, setP1", 2, Step::ArmP1, Depth::Hit, Snap::Off, 3, Where::C, Where::B, Holder::Tool},
        {"start dragged, swap", 2, Step::Swap, Depth::Hit, Snap::Off, 2, Where::B, Where::C, Holder::Tool},
        {"start dragged, clear", 2, Step::Clear, Depth::Hit, Snap::Off, 2, Where::Zero, Where::Zero, Holder::Tool},
        {"start dragged, another object grabs", 2, Step::OtherGrabs, Depth::Hit, Snap::Off, 0, Where::C, Where::B,
         Holder::Other},
        {"end armed, press on a surface", 3, Step::Held, Depth::Hit, Snap::Off, 4, Where::A, Where::Pointer,
         Holder::Tool},
        {"end armed, clear", 3, Step::Clear, Depth::Hit, Snap::Off, 3, Where::Zero, Where::Zero, Holder::Tool},
        {"end armed, another object grabs", 3, Step::OtherGrabs, Depth::Hit, Snap::Off, 0, Where::A, Where::B,
         Holder::Other},
        {"end dragged over a surface", 4, Step::Held, Depth::Hit, Snap::Off, 4, Where::A, Where::Pointer, Holder::Tool},
        {"end released on a surface", 4, Step::Release, Depth::Hit, Snap::Off, 0, Where::A, Where::Pointer,
         Holder::None},
        {"end dragged, Return", 4, Step::Return, Depth::Hit, Snap::Off, 0, Where::A, Where::B, Holder::None},
        // With snapping.
        {"start armed, snapped press off the data", 1, Step::Held, Depth::Far, Snap::Hit, 2, Where::A, Where::B,
         Holder::Tool},
        {"start armed, snapped press over a hole in the data", 1, Step::Held, Depth::Hit, Snap::Miss, 2, Where::A,
         Where::B, Holder::Tool},
        {"start dragged near data", 2, Step::Held, Depth::Hit, Snap::Hit, 2, Where::Pointer, Where::B, Holder::Tool},
        {"start dragged near data off any surface", 2, Step::Held, Depth::Far, Snap::Hit, 2, Where::C, Where::B,
         Holder::Tool},
        {"start dragged near data at a depth not a number", 2, Step::Held, Depth::NaN, Snap::Hit, 2, Where::C, Where::B,
         Holder::Tool},
        {"start dragged over a hole in the data", 2, Step::Held, Depth::Hit, Snap::Miss, 2, Where::C, Where::B,
         Holder::Tool},
        {"start released over a hole in the data", 2, Step::Release, Depth::Hit, Snap::Miss, 2, Where::C, Where::B,
         Holder::Tool},
        {"start dragged outside the data", 2, Step::Held, Depth::Hit, Snap::Outside, 2, Where::C, Where::B,
         Holder::Tool},
        {"start released outside the data", 2, Step::Release, Depth::Hit, Snap::Outside, 2, Where::C, Where::B,
         Holder::Tool},
        {"end released near data", 4, Step::Release, Depth::Hit, Snap::Hit, 0, Where::A, Where::Pointer, Holder::None},
        {"end dragged outside the data, Return", 4, Step::Return, Depth::Hit, Snap::Outside, 0, Where::A, Where::B,
         Holder::None},
        {"end armed outside the data, Return", 3, Step::Return, Depth::Hit, Snap::Outside, 0, Where::A, Where::B,
         Holder::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const auto tool = play(c);
            EXPECT_POINT(resolve(c.p0, c.snap), tool->p0());
            EXPECT_POINT(resolve(c.p1, c.snap), tool->p1());
            EXPECT_EQ(tool->holder(), c.grab) << text(tool->holder());
        }
        EXPECT_EQ(modeAfter(c), c.mode);
    }
}

// ------------------------------------------------------------------------------------------------
// Sequences.

TEST_F(TwoPointTool, TheFirstPointPlacedAfterCreationOrClearIsBothPoints)
{
    const auto tool = makeTool(false);
    tool->pointer(A, Hit, 0);
    // Armed twice for the start point, then for the end point: the end point is armed.
    tool->trigger("setP0");
    tool->trigger("setP0");
    tool->trigger("setP1");
    tool->pointer(X, Hit, Left);
    EXPECT_POINT(X, tool->p0());
    EXPECT_POINT(X, tool->p1());
    tool->pointer(C, Hit, Left);
    tool->pointer(C, Hit, 0);
    EXPECT_POINT(X, tool->p0());
    EXPECT_POINT(C, tool->p1());
    // Later drags move only the armed point.
    tool->trigger("setP0");
    tool->click(B);
    EXPECT_POINT(B, tool->p0());
    EXPECT_POINT(C, tool->p1());

    tool->trigger("clear");
    EXPECT_POINT(Zero, tool->p0());
    EXPECT_POINT(Zero, tool->p1());
    tool->trigger("setP0");
    tool->click(A);
    EXPECT_POINT(A, tool->p0());
    EXPECT_POINT(A, tool->p1());
}

TEST_F(TwoPointTool, ReturnPutsTheDraggedPointBackAndTheOtherKeepsItsFirstPlacement)
{
    const auto tool = makeTool(false);
    tool->pointer(A, Hit, 0);
    tool->trigger("setP0");
    tool->pointer(A, Hit, Left);
    tool->pointer(C, Hit, Left);
    tool->pointer(C, Hit, 0, 13);
    // The drag began at the origin; the end point keeps the first placement.
    EXPECT_POINT(Zero, tool->p0());
    EXPECT_POINT(A, tool->p1());
    EXPECT_EQ(tool->holder(), Holder::None);
}

TEST_F(TwoPointTool, AReleaseOutsideTheSnapRegionTakesEffectAtTheNextEventInsideIt)
{
    const auto tool = makeTool(true);
    placeAB(*tool);
    tool->trigger("setP0");
    tool->pointer(C, Hit, Left);
    tool->pointer(Outside, Hit, Left);
    tool->pointer(Outside, Hit, 0);
    tool->pointer(Outside, Hit, 0);
    EXPECT_POINT(C, tool->p0());
    EXPECT_EQ(tool->holder(), Holder::Tool);
    // Back over the data, unpressed: the release ends the drag there, and nothing moves.
    tool->pointer(X, Hit, 0);
    EXPECT_POINT(C, tool->p0());
    EXPECT_EQ(tool->holder(), Holder::None);
    tool->pointer(Q, Hit, Left);
    EXPECT_POINT(C, tool->p0());
}

TEST_F(TwoPointTool, WithSnappingTheDraggedPointIsAlwaysTheNearestDataPointWithinTheRadius)
{
    const std::vector<point> data = allPoints(quadrants());
    const auto tool = makeTool(true);
    placeAB(*tool);
    tool->trigger("setP0");
    tool->pointer(A, Hit, Left);
    std::mt19937 random(28);
    std::uniform_real_distribution<double> across(-1.0, 12.5), noise(-0.15, 0.15);
    point expected = A;
    int moved = 0;
    for (int k = 0; k < 300; ++k) {
        const double x = across(random), y = across(random);
        const point pointer(x, y, 0.1 * x + noise(random));
        tool->pointer(pointer, Hit, Left);
        // Outside the data's box nothing moves.
        const bool inRegion = x >= 0 && x <= 11 && y >= 0 && y <= 11 && pointer[2] >= 0 && pointer[2] <= at(11, 0)[2];
        double best = 4.0; // the snap radius, squared
        const point* nearest = nullptr;
        for (const point& p : data) {
            const double dx = p[0] - pointer[0], dy = p[1] - pointer[1], dz = p[2] - pointer[2];
            if (dx * dx + dy * dy + dz * dz <= best) {
                best = dx * dx + dy * dy + dz * dz;
                nearest = &p;
            }
        }
        if (inRegion && nearest) {
            expected = *nearest;
            ++moved;
        }
        SCOPED_TRACE(show(pointer));
        EXPECT_POINT(expected, tool->p0());
    }
    EXPECT_GT(moved, 100);
}

TEST_F(TwoPointTool, AForcedRadiusSearchesEveryFragmentWithTheSnapRadius)
{
    // Data with a cell size of 0.1: a pointer 0.4 m from the nearest point finds it only when
    // "forceRaius" puts the snap radius in the cell size's place.
    Fiber::BundlePtr fine(new Fiber::Bundle);
    measureline::addPointGrid(fine, 0.0, "Fein", quadrants(), 0.1);
    const Wizt::VObjectPtr fineSource = held(new GridSource("Feinpunkte", Fiber::GridSelector(fine, "Fein")));
    struct Snapping {
        const char* forced;
        point expected;
    };
    for (const Snapping& s : {Snapping{"false", C}, Snapping{"true", D}}) {
        SCOPED_TRACE(std::string("forceRaius ") + s.forced);
        Tool tool("Feinmessung" + std::string(s.forced));
        tool.connect(*dynamic_cast<const GridSource*>(fineSource.rawptr()));
        tool.set("snap", "true");
        tool.set("forceRaius", s.forced);
        tool.update();
        tool.pointer(C, Hit, 0);
        tool.trigger("setP0");
        tool.pointer(C, Hit, Left);
        tool.pointer(point(D[0] + 0.4, D[1], D[2]), Hit, Left);
        EXPECT_POINT(s.expected, tool.p0());
    }
}

TEST_F(TwoPointTool, OnLevelDataAPickJustAboveOrBelowTheLevelSnapsToTheNearestPoint)
{
    // Picks read from the depth buffer lie a little off the level; a cell size of 1 m.
    const Wizt::VObjectPtr level = measureline::levelCarPark(8, 5.0);
    const auto tool = makeTool(true, level);
    tool->pointer(point(1, 1, 5), Hit, 0);
    tool->trigger("setP0");
    struct Case {
        const char* what;
        point pointer;
        point expected;
    };
    // Each case drags the start point on from the one before.
    const Case cases[] = {
        {"2.4e-6 m below", point(2.2, 3.1, 5 - 2.4e-6), point(2, 3, 5)},
        {"2.4e-6 m above", point(4.9, 0.8, 5 + 2.4e-6), point(5, 1, 5)},
        {"the snap radius below", point(6.3, 6.1, 3), point(5, 1, 5)},
        {"a metre below, within the radius", point(6.3, 6.1, 4.9), point(6, 6, 5)},
        {"beyond the snap radius", point(1.1, 1.1, 2.9), point(6, 6, 5)},
        {"beside the level", point(-0.5, 1, 5), point(6, 6, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool->pointer(c.pointer, Hit, Left);
        EXPECT_POINT(c.expected, tool->p0());
    }
}

TEST_F(TwoPointTool, SwapAndClearActInEveryModeAndLeaveTheStateAgeAlone)
{
    const auto tool = makeTool(false);
    placeAB(*tool);
    tool->trigger("setP1");
    tool->pointer(C, Hit, Left);
    const uint64_t age = tool->stateAge();
    ASSERT_NE(age, 0u);
    tool->trigger("swap");
    EXPECT_POINT(C, tool->p0());
    EXPECT_POINT(A, tool->p1());
    tool->trigger("clear");
    EXPECT_POINT(Zero, tool->p0());
    EXPECT_POINT(Zero, tool->p1());
    EXPECT_EQ(tool->stateAge(), age);
    // Still dragging the end point, which is placed as the first point again.
    tool->pointer(X, Hit, Left);
    EXPECT_POINT(X, tool->p0());
    EXPECT_POINT(X, tool->p1());
    EXPECT_GT(tool->stateAge(), age);
    const uint64_t dragged = tool->stateAge();
    tool->set("lineWidth", "4");
    tool->update();
    EXPECT_GT(tool->stateAge(), dragged);
}

TEST_F(TwoPointTool, AGridSlotIsInitialisedAgainOnlyWhenItChanges)
{
    // A later slice of the bundle holds the grid with every point half a metre further east.
    measureline::addPointGrid(bundle, 1.0, "Punkte", quadrants(0.5));
    const auto tool = makeTool(true);
    placeAB(*tool);
    const point shiftedD(D[0] + 0.5, D[1], D[2]);
    auto dragTo = [&](const point& where) {
        tool->trigger("setP0");
        tool->pointer(where, Hit, Left);
        tool->pointer(where, Hit, 0);
    };
    dragTo(point(D[0] + 0.1, D[1], D[2]));
    EXPECT_POINT(D, tool->p0());
    // A new time alone leaves the initialised slot as it is.
    tool->set("time", Wizt::ValueRules<Wizt::VTime>::Text(Wizt::VTime(1.0)));
    tool->update();
    dragTo(point(D[0] + 0.15, D[1], D[2]));
    EXPECT_POINT(D, tool->p0());
    // The grid published anew is taken at the tool's time.
    grids().publish(Fiber::GridSelector(bundle, "Punkte"));
    tool->update();
    dragTo(point(D[0] + 0.4, D[1], D[2]));
    EXPECT_POINT(shiftedD, tool->p0());
}

TEST_F(TwoPointTool, AGridTakesPartInSnappingOnlyAfterItsVisibilityWasReportedTrue)
{
    struct Visibility {
        const char* what;
        const char* set; // nullptr: never reported
        bool snaps;
    };
    const Visibility cases[] = {
        {"never reported", nullptr, false},
        {"reported true", "true", true},
        {"reported false", "false", false},
    };
    for (const Visibility& v : cases) {
        SCOPED_TRACE(v.what);
        Tool tool(std::string("Sichtbarkeit ") + v.what);
        // As old as anything: not reported as changed at the first update.
        tool.object->getSlot("snapGrid00Visibility")
            ->getParameter()
            ->getGlobalValue()
            ->age()
            .setAge(Kelbo::Ageable::Ooooold.getAge());
        tool.connect(grids());
        tool.set("snap", "true");
        if (v.set)
            tool.set("snapGrid00Visibility", v.set);
        tool.update();
        tool.pointer(A, Hit, 0);
        tool.trigger("setP0");
        tool.pointer(X, Hit, Left);
        EXPECT_POINT(v.snaps ? D : Zero, tool.p0());
    }
}

TEST_F(TwoPointTool, BadPointersKeepThePointsAndBadGridsSnapNowhere)
{
    struct Pointer {
        const char* what;
        point world;
        float depth;
    };
    const Pointer pointers[] = {
        {"x not a number", point(NaN, 4, 0.4), Hit}, {"z not a number", point(5, 4, NaN), Hit},
        {"x infinite", point(Inf, 4, 0.4), Hit},     {"y minus infinite", point(5, -Inf, 0.4), Hit},
        {"depth not a number", X, float(NaN)},       {"depth infinite", X, float(Inf)},
        {"depth minus infinite", X, -float(Inf)},
    };
    for (const bool snap : {false, true})
        for (const Pointer& p : pointers) {
            SCOPED_TRACE(std::string(p.what) + (snap ? ", snapping" : ""));
            const auto tool = makeTool(snap);
            placeAB(*tool);
            tool->trigger("setP1");
            tool->pointer(p.world, p.depth, Left);
            tool->pointer(p.world, p.depth, Left);
            EXPECT_POINT(A, tool->p0());
            EXPECT_POINT(B, tool->p1());
        }

    // Grids to snap to that hold nothing to snap to.
    Fiber::BundlePtr empty(new Fiber::Bundle);
    (*(*empty)[0.0])["Ohne Karte"];
    (*(*empty)[0.0])["Ohne Punkte"]->makeCartesianChart("Cartesian");
    struct Grid {
        const char* what;
        Fiber::GridSelector selector;
    };
    const Grid grids[] = {
        {"no bundle", Fiber::GridSelector()},
        {"no grid of the name", Fiber::GridSelector(bundle, "Anderes")},
        {"a grid without a chart", Fiber::GridSelector(empty, "Ohne Karte")},
        {"a grid without positions", Fiber::GridSelector(empty, "Ohne Punkte")},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.what);
        const Wizt::VObjectPtr nothing = held(new GridSource("Nichts", g.selector));
        Tool tool(std::string("Ohne Daten ") + g.what);
        tool.connect(*dynamic_cast<const GridSource*>(nothing.rawptr()));
        tool.set("snap", "true");
        tool.update();
        tool.pointer(A, Hit, 0);
        tool.trigger("setP0");
        tool.pointer(A, Hit, Left);
        tool.pointer(X, Hit, Left);
        EXPECT_POINT(Zero, tool.p0());
        EXPECT_EQ(tool.holder(), Holder::Tool);
    }

    // A snap radius that is no number finds nothing; an infinite forced one finds the nearest point.
    struct Radius {
        const char* radius;
        const char* forced;
        point expected;
    };
    for (const Radius& r : {Radius{"nan", "false", C}, Radius{"inf", "true", D}}) {
        SCOPED_TRACE(std::string("snapRadius ") + r.radius);
        const auto tool = makeTool(true);
        tool->pointer(C, Hit, 0);
        tool->trigger("setP0");
        tool->pointer(C, Hit, Left);
        tool->set("snapRadius", r.radius);
        tool->set("forceRaius", r.forced);
        tool->update();
        tool->pointer(X, Hit, Left);
        EXPECT_POINT(r.expected, tool->p0());
    }
}

} // namespace
