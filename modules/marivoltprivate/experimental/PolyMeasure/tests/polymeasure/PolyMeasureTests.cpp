// The polygon tool at work, driven as a viewer drives it but without a window: it measures between
// "lines" or "polygon" and the second button, and publishes the points as the line set "myLines".
#include "../GaugeworkModule.hpp"
#include "../ToolOnPoints.hpp"
#include "PolyTool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace gaugework;
using measureline::GridSource;
using namespace polymeasure;
using Holder = ToolDriver::Holder;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

bool same(const point& a, const point& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::string show(const std::vector<point>& points)
{
    std::string s;
    for (const point& p : points)
        s += Wizt::ValueRules<point>::Text(p) + " ";
    return s;
}

bool samePoints(const std::vector<point>& a, const std::vector<point>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

#define EXPECT_POINTS(expected, actual)                                                                                \
    EXPECT_TRUE(samePoints(expected, actual)) << show(actual) << "!= " << show(expected)

class PolygonTool : public ToolOnPoints<PolyTool> {
protected:
    PolygonTool() : ToolOnPoints("Flächenmessung", field()) {}
};

// ------------------------------------------------------------------------------------------------

TEST_F(PolygonTool, FourPointsAndTheSecondButtonPublishAClosedLineSet)
{
    const auto tool = makeTool(false);
    tool->start("polygon");
    EXPECT_TRUE(tool->closed());
    EXPECT_EQ(tool->holder(), Holder::Tool);
    for (const point& p : {A, B, C, D})
        tool->place(p);
    EXPECT_TRUE(same(tool->read("outpoint0"), A));
    EXPECT_TRUE(same(tool->read("outpoint1"), D));
    tool->finish();
    EXPECT_EQ(tool->holder(), Holder::None);
    EXPECT_EQ(tool->status(), "done");

    const PolyResult r = tool->result();
    ASSERT_TRUE(r.shape.bundle);
    EXPECT_EQ(r.shape.gridname, "myLines");
    EXPECT_TRUE(r.hasGrid);
    EXPECT_POINTS((std::vector<point>{A, B, C, D}), r.positions);
    EXPECT_EQ(r.lines, (std::vector<Indices>{{0, 1, 2, 3, 0}}));

    // Each measurement is a bundle of its own, and an action during a measurement starts over.
    tool->start("polygon");
    tool->place(C);
    tool->place(D);
    tool->start("lines");
    EXPECT_FALSE(tool->closed());
    tool->place(B);
    tool->finish();
    const PolyResult next = tool->result();
    EXPECT_NE(next.shape.bundle.rawptr(), r.shape.bundle.rawptr());
    EXPECT_POINTS(std::vector<point>{B}, next.positions);
    EXPECT_EQ(next.lines, (std::vector<Indices>{{0}}));
}

TEST_F(PolygonTool, TheLineSetIsClosedUnlessItsEndsMeetInXAndY)
{
    struct Case {
        const char* what;
        const char* action;
        std::vector<point> points;
        bool closed; // the slot after the action
        std::vector<Indices> lines;
    };
    const point aboveA(A[0], A[1], A[2] + 5);
    const Case cases[] = {
        {"a polygon whose ends lie apart", "polygon", {A, B, C}, true, {{0, 1, 2, 0}}},
        {"open lines whose ends lie apart", "lines", {A, B, C}, false, {{0, 1, 2, 0}}},
        {"ends equal in x and y, not in z", "polygon", {A, B, C, aboveA}, true, {{0, 1, 2, 3}}},
        {"open lines back at their start", "lines", {A, B, A}, false, {{0, 1, 2}}},
        {"one point", "polygon", {C}, true, {{0}}},
        {"no point", "lines", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tool = makeTool(false);
        // The slot starts opposite to what the action sets.
        tool->set("closed", c.closed ? "false" : "true");
        tool->start(c.action);
        EXPECT_EQ(tool->closed(), c.closed);
        for (const point& p : c.points)
            tool->place(p);
        tool->finish();
        const PolyResult r = tool->result();
        EXPECT_TRUE(r.hasGrid);
        EXPECT_EQ(r.hasLineSet, !c.points.empty());
        EXPECT_POINTS(c.points, r.positions);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST_F(PolygonTool, BeforeTheFirstMeasurementTheToolIsIdle)
{
    const auto tool = makeTool(false);
    tool->send(0);
    tool->update();
    tool->place(A);
    tool->place(B);
    tool->finish();
    EXPECT_FALSE(tool->result().shape.bundle);
    EXPECT_TRUE(same(tool->read("outpoint0"), point(0, 0, 0)));
    EXPECT_TRUE(same(tool->read("outpoint1"), point(0, 0, 0)));
    // The actions' initial values started nothing at the first update.
    EXPECT_EQ(tool->holder(), Holder::None);
    EXPECT_FALSE(tool->closed());
    EXPECT_EQ(tool->status(), "done");
}

TEST_F(PolygonTool, TheSecondButtonWhileTheFirstIsHeldEndsWithThePendingPoint)
{
    const auto tool = makeTool(false);
    tool->start("lines");
    tool->place(A);
    tool->place(B);
    tool->pointer(C, Hit, Left);
    tool->pointer(D, Hit, Left);
    tool->send(Left | Right);
    tool->send(0);
    tool->update();
    const PolyResult r = tool->result();
    EXPECT_POINTS((std::vector<point>{A, B, D}), r.positions);
    EXPECT_EQ(r.lines, (std::vector<Indices>{{0, 1, 2, 0}}));
    // Finished: further presses place nothing.
    tool->place(C);
    EXPECT_TRUE(same(tool->read("outpoint1"), D));
}

TEST_F(PolygonTool, PointsFollowThePointerWhileTheFirstButtonIsHeldAndStayAfterRemove)
{
    const auto tool = makeTool(false);
    tool->start("polygon");
    tool->pointer(A, Hit, Left);
    EXPECT_TRUE(same(tool->read("outpoint0"), A));
    EXPECT_TRUE(same(tool->read("outpoint1"), A));
    tool->pointer(B, Hit, Left);
    EXPECT_TRUE(same(tool->read("outpoint0"), B));
    tool->pointer(B, Hit, 0);
    // The next point follows the pointer; the first stays.
    tool->pointer(C, Hit, Left);
    tool->sense(D, Hit);
    EXPECT_TRUE(same(tool->read("outpoint0"), B));
    EXPECT_TRUE(same(tool->read("outpoint1"), D));
    tool->pointer(A, Hit, 0);
    tool->place(C);
    tool->finish();
    const PolyResult done = tool->result();
    EXPECT_POINTS((std::vector<point>{B, A, C}), done.positions);

    // "remove" ends a measurement and clears its points, but not the outputs or the published shape.
    tool->start("polygon");
    tool->place(D);
    tool->trigger("remove");
    tool->update();
    EXPECT_EQ(tool->holder(), Holder::None);
    EXPECT_TRUE(same(tool->read("outpoint0"), D));
    EXPECT_TRUE(same(tool->read("outpoint1"), D));
    EXPECT_EQ(tool->result().shape.bundle.rawptr(), done.shape.bundle.rawptr());
    tool->place(A);
    tool->send(Right);
    tool->update();
    EXPECT_TRUE(same(tool->read("outpoint1"), D));
    EXPECT_EQ(tool->result().shape.bundle.rawptr(), done.shape.bundle.rawptr());

    // "remove" right behind the second button, before the update: the published grid is empty.
    tool->start("polygon");
    tool->place(A);
    tool->place(B);
    tool->send(Right);
    tool->trigger("remove");
    tool->update();
    const PolyResult removed = tool->result();
    EXPECT_NE(removed.shape.bundle.rawptr(), done.shape.bundle.rawptr());
    EXPECT_TRUE(removed.hasGrid);
    EXPECT_FALSE(removed.hasLineSet);
}

TEST_F(PolygonTool, PicksWithoutASurfaceAndEventsOfOthersPlaceNothing)
{
    struct Pick {
        const char* what;
        point world;
        float depth;
    };
    const Pick picks[] = {
        {"nothing drawn under the pointer", C, 1.0f}, {"depth not a number", C, float(NaN)},
        {"depth minus infinite", C, -float(Inf)},     {"x not a number", point(NaN, 16, 3.2), Hit},
        {"z infinite", point(16, 16, Inf), Hit},
    };
    for (const bool snap : {false, true})
        for (const Pick& p : picks) {
            SCOPED_TRACE(std::string(p.what) + (snap ? ", snapping" : ""));
            const auto tool = makeTool(snap);
            tool->start("polygon");
            tool->place(A);
            tool->place(p.world, p.depth);
            tool->pointer(p.world, p.depth, Left);
            EXPECT_TRUE(same(tool->read("outpoint1"), A));
            tool->send(0);
            tool->place(B);
            tool->finish();
            EXPECT_POINTS((std::vector<point>{A, B}), tool->result().positions);
        }

    // Events that are not the tool's: another object holds the pointer, or an event of no pointer.
    const auto tool = makeTool(false);
    tool->start("polygon");
    tool->place(A);
    Wizt::VInteractionEvent taken = tool->event();
    taken.grab(source.rawptr(), Wizt::VInteractionEvent::GrabReason::Pointer, 0, {});
    tool->place(B);
    taken.ungrab(source.rawptr());
    taken.grab(tool->object.rawptr(), Wizt::VInteractionEvent::GrabReason::Pointer, 0, {});
    Wizt::VInteractionEvent nobodys(99, Wizt::VInteractionEvent::GrabberPtr());
    tool->sense(C, Hit);
    for (const uint64_t buttons : {Left, Right}) {
        nobodys.buttons = buttons;
        Wizt::setInPool(tool->object->getSlot("InputDevice"), tool->pool, nobodys);
    }
    // Hidden, the tool takes none of its events either.
    tool->set("visibility", "false");
    tool->place(C);
    tool->set("visibility", "true");
    EXPECT_TRUE(same(tool->read("outpoint1"), A));
    // Ended, but another object holds the pointer at the update: nothing is published until the
    // tool may use the pointer again.
    tool->send(Right);
    taken.grab(source.rawptr(), Wizt::VInteractionEvent::GrabReason::Pointer, 0, {});
    tool->update();
    EXPECT_FALSE(tool->result().shape.bundle);
    taken.ungrab(source.rawptr());
    tool->send(0);
    tool->update();
    EXPECT_POINTS(std::vector<point>{A}, tool->result().positions);
}

TEST_F(PolygonTool, WithSnappingAPointIsTheNearestDataPointAndAStaleOneCanRemain)
{
    const auto tool = makeTool(true);
    tool->start("polygon");
    // One metre from the data point, no "CellSize": the snap radius 2 finds it.
    tool->place(near(A));
    tool->place(near(B));
    EXPECT_TRUE(same(tool->read("outpoint1"), B));
    // Over the hole and outside the data nothing is stored.
    tool->place(Hole);
    tool->place(Outside);
    EXPECT_TRUE(same(tool->read("outpoint1"), B));

    // Dragged from data onto the hole: the candidate stays at index count, not pending, so the
    // release fixes nothing and the next candidate takes its place.
    tool->pointer(near(C), Hit, Left);
    tool->pointer(Hole, Hit, Left);
    tool->pointer(Hole, Hit, 0);
    EXPECT_TRUE(same(tool->read("outpoint1"), C));
    tool->place(near(D));
    EXPECT_TRUE(same(tool->read("outpoint1"), D));
    // The same drag ended with the second button keeps the stale candidate.
    tool->pointer(near(C), Hit, Left);
    tool->pointer(Hole, Hit, Left);
    tool->send(0);
    tool->finish();
    EXPECT_POINTS((std::vector<point>{A, B, D, C}), tool->result().positions);
    EXPECT_EQ(tool->result().lines, (std::vector<Indices>{{0, 1, 2, 3, 0}}));
}

TEST_F(PolygonTool, OnLevelDataAPickJustAboveOrBelowTheLevelSnapsToTheNearestPoint)
{
    // Picks read from the depth buffer lie a little off the level; a cell size of 1 m.
    const Wizt::VObjectPtr level = measureline::levelCarPark(8, 5.0);
    const auto tool = makeTool(true, level);
    tool->start("polygon");
    tool->place(point(2.2, 3.1, 5 - 2.4e-6));
    tool->place(point(4.9, 0.8, 5 + 2.4e-6));
    tool->place(point(6.3, 6.1, 4.9));
    // Beyond the snap radius under the level, and beside it: nothing is stored.
    tool->place(point(1.1, 1.1, 2.9));
    tool->place(point(-0.5, 1, 5));
    EXPECT_TRUE(same(tool->read("outpoint1"), point(6, 6, 5)));
    tool->finish();
    EXPECT_POINTS((std::vector<point>{point(2, 3, 5), point(5, 1, 5), point(6, 6, 5)}), tool->result().positions);
}

TEST_F(PolygonTool, GridsWithoutPointsSnapNowhere)
{
    Fiber::BundlePtr empty(new Fiber::Bundle);
    (*(*empty)[0.0])["Ohne Punkte"]->makeCartesianChart("Cartesian");
    measureline::addPointGrid(empty, 0.0, "Leere Teile", std::vector<std::vector<point>>(2));
    for (const char* grid : {"Ohne Punkte", "Leere Teile", "Anderes"}) {
        SCOPED_TRACE(grid);
        const Wizt::VObjectPtr nothing = held(new GridSource("Nichts", Fiber::GridSelector(empty, grid)));
        PolyTool tool(std::string("Ohne Daten ") + grid);
        tool.connect(*nothing);
        tool.set("snap", "true");
        tool.update();
        tool.start("polygon");
        tool.place(A);
        tool.finish();
        const PolyResult r = tool.result();
        EXPECT_TRUE(r.hasGrid);
        EXPECT_FALSE(r.hasLineSet);
    }
}

TEST_F(PolygonTool, OnePointerOnTheDeviceIsTheFirstButton)
{
    const auto tool = makeTool(false);
    tool->start("lines");
    const auto fingers = [&](const char* text) { tool->set("multipointerdevice", text); };
    tool->sense(A, Hit);
    fingers("(1,10,10)");
    EXPECT_TRUE(same(tool->read("outpoint1"), A));
    tool->sense(B, Hit);
    EXPECT_TRUE(same(tool->read("outpoint1"), B));
    fingers("");
    // Two fingers are no button: the next point is not placed.
    fingers("(1,10,10)(2,20,20)");
    tool->sense(C, Hit);
    EXPECT_TRUE(same(tool->read("outpoint1"), B));
    fingers("(1,10,10)");
    fingers("");
    tool->finish();
    EXPECT_POINTS((std::vector<point>{B, C}), tool->result().positions);
}

} // namespace
