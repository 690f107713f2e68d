/*
 * Drives a MonoViewer inside a real main window and checks what it draws, picks, and passes on to
 * cameras, tools, tool bars and importance pages. The fixture opens the window, finds the camera
 * object by name and keeps the viewer's value pool, the scope in which most camera placements are
 * written. A test adds shapes, writes slots or sends events, then calls frame(), which renders and
 * brings pending slot changes into the view. After that it compares pixels of the grabbed image,
 * the current view or the events held by an input. Shapes and listeners record what the viewer
 * asked of them, so the order of sensor query and event delivery can be checked too.
 */
#include "ViewerPage.hpp"

#include <qtarn/TestApplication.hpp>
#include <Hoxel/BoundingBox.hpp>
#include <Wumbel/GLVertexBuffer.hpp>
#include <Kravo/Interactive.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Nerith/ImportancePage.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VValue.hpp>
#include <Driftel/ValueText.hpp>
#include <Nerith/ViewCamera.hpp>
#include <Nerith/qVDriftelViewerCreatorBase.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QApplication>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <GL/gl.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Wizt;
using Eagle::PhysicalSpace::point;

namespace {

// SetUp calls this before it builds a window, because Qt widgets need an application object to
// exist first.
QApplication& app()
{
    return qtarn::testApplication<QApplication>("MonoViewerTests");
}

// Points or triangles in one colour, uploaded once.
class Shape : public VRenderObject {
public:
    // An empty triangle list makes the shape draw its points, with size as the point size;
    // otherwise the indices address the points in groups of three.
    Shape(const std::string& name, std::vector<point> points, std::vector<std::uint32_t> triangles, QColor colour,
          float size = 1)
        : VRenderObject(name, 100, CreationPreferencesPtr()), points_(std::move(points)),
          triangles_(std::move(triangles)), colour_(colour), size_(size)
    {
    }

    // The upload waits for the first render instead of the constructor, since OpenGL calls need a
    // current context. The upload count is the guard: once it is above zero, later frames draw
    // from the buffer without touching the vectors.
    void environment_render(VRenderContext& context) const override
    {
        if (buffer_.uploads() == 0) {
            buffer_.upload(points_.data(), points_.size());
            if (!triangles_.empty())
                buffer_.uploadIndices(triangles_.data(), triangles_.size());
        }
        glColor4f(colour_.redF(), colour_.greenF(), colour_.blueF(), 1);
        glPointSize(size_);
        // The same test for empty triangles that skipped the index upload picks the primitive, so
        // indexed drawing is not asked for without indices.
        buffer_.draw(context, triangles_.empty() ? GLVertexBuffer::Points : GLVertexBuffer::Triangles);
    }

    // Returns false and leaves the box as it was when there are no points, as with the "Tool"
    // shapes the tests use only as grabbers or slot owners.
    bool getBoundingBox(const ValuePoolPtr&, Eagle::BoundingBox& box) const override
    {
        for (const point& p : points_)
            box.include(p);
        return !points_.empty();
    }

    // Keeps the last sensor view and counts the queries, so a test can tell whether, and with
    // which world point, the viewer asked this object. It has no text to add, hence the empty
    // string.
    std::string getSensorInfo(const ValuePoolPtr&, const RenderAble::SensorView& sensor) override
    {
        lastSensor = sensor;
        ++sensed;
        return std::string();
    }

    const GLVertexBuffer& buffer() const { return buffer_; }
    RenderAble::SensorView lastSensor;
    int sensed = 0;

private:
    // Not changed after construction, which is why one upload is enough for the shape's whole
    // life.
    std::vector<point> points_;
    std::vector<std::uint32_t> triangles_;
    QColor colour_;
    float size_;
    // Mutable because environment_render is const but has to fill the buffer on its first call.
    mutable GLVertexBuffer buffer_;
};

// A square terrain of two triangles at Gauss-Krueger magnitudes.
constexpr double East = 4512345.25, North = 5612345.75, Height = 312.5, Side = 100;

// Gives each test its own window, viewer page and camera. Tests usually add content, place the
// camera with look() or topViewOf(), call frame(), and only then read currentView() or pixels.
class MonoViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The window comes before the lookup of "Camera" below, so that the camera found is the
        // one in use with this window.
        window = MainWindowPtr(new VMainWindow(false, false, false, VMainWindow::ViewerCreationHook()));
        viewer = viewertest::showViewerPage(*window, 640, 480);
        // The cast gives null for a missing object as well as for one of another type, and the
        // assertion below catches both. A failed assertion leaves SetUp before the pool is read
        // through a null viewer.
        camera = dynamic_cast<const ViewCamera*>(VObject::find("Camera").rawptr());
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(camera, nullptr);
        pool = viewer->getValuePool();
    }

    void TearDown() override
    {
        // The test's references to its shapes go first, while the window and its viewer still
        // exist.
        shapes.clear();
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the window may not be
        // there.
        if (window)
            window->remove();
        window = MainWindowPtr();
        // Handles the events that the removal left in the queue before the next test builds its
        // window.
        QApplication::processEvents();
    }

    // Takes a freshly created shape and keeps it alive through a counted reference in shapes. The
    // returned raw pointer is good only until shapes is cleared, so tests that clear the list must
    // not use it afterwards.
    Shape* add(Shape* shape)
    {
        shapes.emplace_back(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(shape));
        return shape;
    }

    // A member, not a test of its own, so that one test can run it for both projections. A failed
    // ASSERT in it leaves only this function, and the caller goes on with the next projection.
    void pickOnTerrain(bool orthographic);

    QImage frame()
    {
        // The grab must come before the dlopen below: RTLD_NOLOAD finds only a library that is
        // already loaded, and rendering is what loads the driver. The static makes that lookup
        // happen once, at the first frame of the process.
        QImage image = viewer->grabFrame();
        // Mesa's driver stays loaded, so its allocations are matched by the leak check's list.
        static void* keep = dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        (void)keep;
        return image;
    }

    // Writes the three camera slots in the viewer's pool, leaving the global values alone. The
    // head is a point and not a direction: eye (10, -20, 5) with head (10, -20, 6) means that up
    // is (0, 0, 1).
    void look(const point& eye, const point& at, const point& head)
    {
        camera->observer << pool << eye;
        camera->lookat << pool << at;
        camera->headpoint << pool << head;
    }

    // Puts the eye straight above the target with north at the top. The head is moved along y,
    // because a head above the eye would lie on the line of sight and define no up. For target (0,
    // 0, 0) and distance 10 the eye is (0, 0, 10) and the head (0, 1, 10).
    void topViewOf(const point& at, double distance)
    {
        look(point(at[0], at[1], at[2] + distance), at, point(at[0], at[1] + 1, at[2] + distance));
    }

    // The pixel of a world point in the last frame.
    QPoint pixelOf(const point& world, const QImage& image)
    {
        // Unified screen coordinates run from 0 to 1 with y upwards, while image rows count
        // downwards. In a 640 by 480 image u = (0.5, 0.25) gives column 320 and row 480 - 1 - 120
        // = 359. The view is the current one, so the image has to come from the same camera
        // placement.
        const point u = viewer->currentView().WorldToUnifiedScreen(world);
        // The pixel whose square holds the point, counted from the top.
        return QPoint(int(std::floor(u[0] * image.width())),
                      image.height() - 1 - int(std::floor(u[1] * image.height())));
    }

    MainWindowPtr window;
    // Viewer and camera are plain pointers that the fixture does not delete; they are used only
    // while the window exists.
    MonoViewer* viewer = nullptr;
    const ViewCamera* camera = nullptr;
    ValuePoolPtr pool;
    // Owns the test's share of each added object. Clearing it is how the tests empty the scene.
    std::vector<VObjectPtr> shapes;
};

// The corners go round counterclockwise from the south-west, so the indices {0, 1, 2, 0, 2, 3}
// used by the tests give two triangles that share the diagonal from south-west to north-east.
std::vector<point> square(double z)
{
    return {point(East, North, z), point(East + Side, North, z), point(East + Side, North + Side, z),
            point(East, North + Side, z)};
}

const QColor Background = QColor::fromRgbF(0.18, 0.2, 0.24);

// Allows each channel, from 0 to 255, to differ by at most 7, so small rounding in rendering does
// not matter. Alpha is not compared.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

} // namespace

// Covers a request for the view of all made while nothing is there to frame: it is kept until
// content arrives, unless the camera is placed by hand in between.
TEST_F(MonoViewerTest, ViewAllFramesTheSceneAndWaitsForContentWhenEmpty)
{
    // Triggered on an empty scene, "ViewAll" frames the content that comes later.
    look(point(-2, -3, 2), point(0, 0, 0), point(-2, -3, 3));
    // Writing to an action's slot is what triggers it. The frame after it handles the request
    // while the scene is still empty.
    VNetwork::setSlotValue(camera->viewAll, "1");
    frame();
    const std::vector<point> corners = {point(1000, 2000, 10), point(1300, 2000, 10), point(1000, 2100, 60),
                                        point(1300, 2100, 60)};
    // Dots of size 3 cover the neighbours of their centre as well, so a corner that lands next to
    // the computed pixel still shows its colour there.
    add(new Shape("Box", corners, {}, Qt::yellow, 3));
    // One frame is drawn with the new content before the one that is checked, so the checked image
    // comes from a camera that has already seen the box.
    frame();
    const QImage image = frame();
    const View view = viewer->currentView();
    for (const point& c : corners) {
        const point u = view.WorldToUnifiedScreen(c);
        EXPECT_GT(u[0], 0.0);
        EXPECT_LT(u[0], 1.0);
        EXPECT_GT(u[1], 0.0);
        EXPECT_LT(u[1], 1.0);
        // The third coordinate is the depth; between 0 and 1 the corner is not cut off by the near
        // or far plane.
        EXPECT_GT(u[2], 0.0);
        EXPECT_LT(u[2], 1.0);
        const QPoint p = pixelOf(c, image);
        EXPECT_TRUE(near(image.pixelColor(p), Qt::yellow)) << p.x() << "," << p.y();
    }
    // Placed by the user since, the camera stays where it is when more content comes.
    const point at = view.getCamera().lookAt;
    VNetwork::setSlotValue(camera->viewAll, "1");
    shapes.clear();
    frame();
    topViewOf(point(0, 0, 0), 10);
    add(new Shape("Later", corners, {}, Qt::yellow, 3));
    frame();
    EXPECT_EQ(viewer->currentView().getCamera().lookAt[0], 0.0);
    // Shows that the check above means something: framing the box had moved the look-at away from
    // x = 0, so a 0 now can come only from topViewOf.
    EXPECT_NE(at[0], 0.0);
}

// A view flatter than 30 degrees is raised to 30, a steeper one keeps its angle, and in both the
// compass direction from which the camera looks stays the same.
TEST_F(MonoViewerTest, ViewAllLooksDownOnFlatTerrainKeepingTheHeading)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    const point middle(East + Side / 2, North + Side / 2, Height);
    struct Case {
        const char* what;
        // The up vector is added to the eye to get the head point that look() expects.
        double eye[3], up[3];    // relative to the middle
        double descent, heading; // degrees after the view of all
    };
    // The direction from the look-at point to the eye, here about -126.87 degrees: the eye stands
    // 60 west and 80 south of the middle.
    const double southWest = std::atan2(-80, -60) * 180 / M_PI;
    // For the steep case the eye is hypot(30, 40) = 50 away horizontally and 100 up, so its
    // descent is atan2(100, 50), about 63.4 degrees, above the limit of 30. Looking straight up
    // there is no horizontal direction; the view's up, north, stands in for it, so the eye ends up
    // in the south at -90.
    const Case cases[] = {
        {"level, as a script's camera", {-60, -80, 0}, {0, 0, 1}, 30, southWest},
        {"from below", {-60, -80, -50}, {0, 0, 1}, 30, southWest},
        {"straight up, heading from the view's up", {0, 0, -100}, {0, 1, 0}, 30, -90},
        {"steep enough stays", {-30, -40, 100}, {0, 0, 1}, std::atan2(100, 50) * 180 / M_PI, southWest},
        {"top view stays", {0, 0, 100}, {0, 1, 0}, 90, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const point eye(middle[0] + c.eye[0], middle[1] + c.eye[1], middle[2] + c.eye[2]);
        look(eye, middle, point(eye[0] + c.up[0], eye[1] + c.up[1], eye[2] + c.up[2]));
        VNetwork::setSlotValue(camera->viewAll, "1");
        const QImage image = frame();
        const VCamera now = viewer->currentView().getCamera();
        // Taken from the look-at to the eye, so that a camera above the terrain gives a positive
        // descent.
        const double d[3] = {now.position[0] - now.lookAt[0], now.position[1] - now.lookAt[1],
                             now.position[2] - now.lookAt[2]};
        EXPECT_NEAR(std::atan2(d[2], std::hypot(d[0], d[1])) * 180 / M_PI, c.descent, 1e-6);
        // Looking straight down, both horizontal parts are about zero and their atan2 has no
        // useful value, so the heading is left out.
        if (c.descent < 90) {
            EXPECT_NEAR(std::atan2(d[1], d[0]) * 180 / M_PI, c.heading, 1e-6);
        }
        // The terrain fills a good part of the view, not a line across it.
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += near(image.pixelColor(x, y), Qt::green);
        // A terrain seen edge-on would cover only a few rows. In a 640 by 480 frame the limit is
        // 30720 pixels.
        EXPECT_GT(covered, image.width() * image.height() / 10);
    }
}

// Checks the way from world point to pixel and back at large coordinates, then the sensor query
// that goes with an event. It expects an empty scene at the start, as it counts uploads and
// queries of its own terrain.
void MonoViewerTest::pickOnTerrain(bool orthographic)
{
    // Set without a pool, so this is the global value. The assertion on the view's lens after the
    // first frame makes sure that it arrived.
    VNetwork::setSlotValue(dynamic_cast<const ViewCameraLens*>(VObject::find("CameraLens").rawptr())->orthographic,
                           orthographic ? "true" : "false");
    Shape* ground = add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    const point middle(East + Side / 2, North + Side / 2, Height);
    // Slanted, so the depth varies across the terrain.
    look(point(middle[0] - 60, middle[1] - 80, Height + 120), middle,
         point(middle[0] - 60, middle[1] - 80, Height + 121));
    // Must come before the pixels are computed: pixelOf and sense both work with the view of the
    // last frame.
    const QImage image = frame();
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(viewer->currentView().getLens().orthographic, orthographic);
    EXPECT_EQ(ground->buffer().uploads(), 1u);
    frame();
    EXPECT_EQ(ground->buffer().uploads(), 1u) << "points go to the GPU once per data change";

    struct Case {
        double east, north; // offsets on the terrain
    };
    // Offsets in metres inside the 100 by 100 square, away from its edges so that the pixel hit
    // belongs to the terrain.
    const Case cases[] = {{50, 50}, {10, 20}, {90, 85}, {25, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.east) + "," + std::to_string(c.north));
        const point target(East + c.east, North + c.north, Height);
        const QPoint p = pixelOf(target, image);
        const RenderAble::SensorView sensor = viewer->sense(p.x(), p.y());
        ASSERT_TRUE(image.rect().contains(p)) << p.x() << "," << p.y();
        EXPECT_TRUE(sensor.hit());
        EXPECT_LT(sensor.depth, 1.0f);
        // The world point lies on the terrain, under the pixel's centre.
        EXPECT_NEAR(sensor.world[2], Height, 0.01);
        // The sensor view also serves as a View, so the point is projected with the very view it
        // was picked in.
        const View& view = sensor;
        const point u = view.WorldToUnifiedScreen(sensor.world);
        // The picked point belongs to the centre of the pixel, half a pixel in from its edge. For
        // row 359 of 480 the flipped y, (1 - u[1]) * 480, has to be 359.5.
        EXPECT_NEAR(u[0] * view.width(), p.x() + 0.5, 0.01);
        EXPECT_NEAR((1 - u[1]) * view.height(), p.y() + 0.5, 0.01);
        // Looser than the height check, because the target lies anywhere within its pixel while
        // the picked point lies under the centre. The terrain is level, so this shift does not
        // change the height.
        EXPECT_NEAR(sensor.world[0], target[0], 0.5);
        EXPECT_NEAR(sensor.world[1], target[1], 0.5);
    }
    // Off the data: depth 1.0.
    const RenderAble::SensorView off = viewer->sense(1, 1);
    EXPECT_EQ(off.depth, 1.0f);
    EXPECT_FALSE(off.hit());

    // An event asks the render objects about the pointer first.
    VInteractionEvent event = viewer->newEvent();
    const QPoint p = pixelOf(middle, image);
    event.x = p.x();
    event.y = p.y();
    // Delivers the event as if it came from the pointer, without going through Qt.
    viewer->deliver(event, 0);
    // Still one after the five calls of sense() above: those only pick, while delivering an event
    // also asks the shapes.
    EXPECT_EQ(ground->sensed, 1);
    EXPECT_NEAR(ground->lastSensor.world[2], Height, 0.01);
}

TEST_F(MonoViewerTest, PickOnATerrainAtGaussKruegerCoordinatesIsWithinOneCentimetre)
{
    for (const bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        pickOnTerrain(orthographic);
        // The next projection needs a scene with only its own terrain, whose upload and query
        // counts start at zero.
        shapes.clear();
    }
}

// Single precision has steps of 0.5 at these magnitudes, so dots 0.1 apart would partly fall
// together if the coordinates went to the GPU as plain floats.
TEST_F(MonoViewerTest, DotsATenthOfAMetreApartAtGaussKruegerCoordinatesFallOnDifferentPixels)
{
    std::vector<point> dots;
    for (int i = 0; i < 5; ++i)
        dots.emplace_back(East + 0.1 * i, North, Height);
    add(new Shape("Dots", dots, {}, Qt::red));
    // Looks at the middle dot, whose offset is 0.2 in a row that runs from 0 to 0.4.
    topViewOf(point(East + 0.2, North, Height), 3);
    const QImage image = frame();
    std::vector<int> columns;
    for (const point& d : dots) {
        const QPoint p = pixelOf(d, image);
        EXPECT_TRUE(near(image.pixelColor(p), Qt::red)) << p.x() << "," << p.y();
        columns.push_back(p.x());
    }
    // Neighbouring columns must be at least 3 apart, more than the width of a dot of size 1, so
    // background stays visible between them.
    for (std::size_t i = 1; i < columns.size(); ++i)
        EXPECT_GT(columns[i], columns[i - 1] + 2);
}

TEST_F(MonoViewerTest, CameraNavigatesOnlyWhenTheEventMayBeItsOwn)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    const point middle(East + Side / 2, North + Side / 2, Height);
    topViewOf(middle, 200);
    frame();
    // Three events with the left button held, at x = 100, 120 and 140, then one at 160 without
    // buttons, which ends the drag.
    auto drag = [&] {
        for (int step = 0; step < 3; ++step) {
            VInteractionEvent e = viewer->newEvent();
            e.x = 100 + 20 * step;
            e.y = 100;
            e.buttons = VInteractionEvent::LeftButton;
            viewer->deliver(e, 0);
        }
        VInteractionEvent up = viewer->newEvent();
        up.x = 160;
        up.y = 100;
        viewer->deliver(up, 0);
    };
    struct Case {
        const char* what;
        bool grabbed;
    };
    // The grabbed case runs first, so the free one also shows that ungrab hands the pointer back
    // to the camera.
    for (const Case& c : {Case{"grabbed by a tool", true}, Case{"free", false}}) {
        SCOPED_TRACE(c.what);
        Shape* tool = add(new Shape("Tool", {}, {}, Qt::white));
        // Serves only as a handle for the grab. The grab is shared by the viewer's events, so it
        // also holds for the events that drag() creates later.
        VInteractionEvent event = viewer->newEvent();
        if (c.grabbed)
            event.grab(tool, VInteractionEvent::GrabReason::Pointer, 0, {});
        const VCamera before = viewer->currentView().getCamera();
        drag();
        const VCamera after = viewer->currentView().getCamera();
        // Equal cameras are expected exactly when the tool has the grab; in the free case the drag
        // has to have moved the camera.
        EXPECT_EQ(ValueRules<VCamera>::equal(before, after), c.grabbed);
        event.ungrab(tool);
    }
}

TEST_F(MonoViewerTest, ActionSlotsBecomeButtonsThatTriggerThem)
{
    VNetwork::setSlotValue(camera->topView, "");
    // Properties such as icon, name and shortcut are what turn a slot into a button; the viewer
    // takes them up in the next frame.
    camera->topView->forceSetProperty<std::string>("icon", "icons:/Topview.png");
    camera->topView->forceSetProperty<std::string>("DisplayName", "Draufsicht");
    camera->topView->forceSetProperty<std::string>("shortcut", "T");
    frame();
    // The actions are keyed by object name and slot name, joined by a dot.
    const auto found = viewer->getActions().find("Camera.TopView");
    ASSERT_NE(found, viewer->getActions().end());
    QAction* action = found->second;
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Draufsicht");
    EXPECT_EQ(action->shortcut(), QKeySequence("T"));
    EXPECT_TRUE(window->getWidget()->getToolBar("Buttons")->actions().contains(action));
    // Slots without a face stay off the bar.
    EXPECT_EQ(viewer->getActions().count("Camera.BackView"), 0u);

    look(point(10, -20, 5), point(0, 0, 0), point(10, -20, 6));
    action->trigger();
    frame();
    const VCamera now = viewer->currentView().getCamera();
    EXPECT_NEAR(now.position[0], 0, 1e-9);
    EXPECT_NEAR(now.position[1], 0, 1e-9);
    // The top view keeps the look-at point and the distance: the eye was sqrt(100 + 400 + 25) =
    // sqrt(525), about 22.9, from the origin and now stands that far above it.
    EXPECT_NEAR(now.position[2], std::sqrt(525.0), 1e-9);
}

namespace {

// Counts the paint events of a widget: the frames a 3D view draws for the screen.
struct Paints : QObject {
    int count = 0;
    // Returns false so that the event goes on to the widget; swallowing it would stop the very
    // drawing that is counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Two actions with shortcuts; each update in a pool notes which of them it saw changed.
class TwoActions : public VObject {
public:
    // The shortcuts give both slots an entry among the viewer's actions, where the test finds them
    // as "Tasten.first" and "Tasten.second".
    TwoActions()
        : VObject("Tasten", 0, CreationPreferencesPtr()), first(this, "first", ActionPtr(), 0),
          second(this, "second", ActionPtr(), 0)
    {
        first->forceSetProperty<std::string>("shortcut", "F");
        second->forceSetProperty<std::string>("shortcut", "G");
    }

    // Adds one entry for each update that saw a change. Had two actions been merged into one
    // update, the entry would read "first+second", which is what the test rules out.
    bool update(VRequest& request, double) override
    {
        const ValuePoolPtr& pool = request.getValuePool();
        std::string seen = hasChanged(first, pool) ? "first" : "";
        if (hasChanged(second, pool))
            seen += seen.empty() ? "second" : "+second";
        if (!seen.empty())
            updates.push_back(seen);
        // Comes after both hasChanged calls, since it makes the present values the ones later
        // changes are measured against. Without it the next update would report the same action
        // again.
        markUpdated(pool);
        return true;
    }

    TypedSlot<ActionPtr> first, second;
    std::vector<std::string> updates;
};

} // namespace

TEST_F(MonoViewerTest, AnActionIsCarriedOutAtOnceEachInAnUpdateOfItsOwnAndItsViewDrawn)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    camera->topView->forceSetProperty<std::string>("DisplayName", "Draufsicht");
    // Not a Shape, so it is held by its own reference here and taken out with remove() at the end
    // of the test.
    auto* keys = new TwoActions;
    const VObjectPtr held(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(keys));
    // Lets update() be called for this object, on which the whole record depends.
    keys->enableRequestProcessing();
    const point centre(East + Side / 2, North + Side / 2, Height);
    look(point(centre[0] + 80, centre[1] - 60, centre[2] + 40), centre,
         point(centre[0] + 80, centre[1] - 60, centre[2] + 41));
    frame();
    // The frame above may already have noted updates; only those from the triggers below count.
    keys->updates.clear();
    Paints paints;
    viewer->getWidget()->installEventFilter(&paints);

    // No frame asked for, no pointer moved: the camera stands above its look-at point already,
    // and the view draws it.
    QAction* top = viewer->getActions().at("Camera.TopView");
    ASSERT_NE(top, nullptr);
    // Neither frame() nor an event follows before the view is read, so the new camera must already
    // be in place when trigger() returns.
    top->trigger();
    const VCamera now = viewer->currentView().getCamera();
    EXPECT_NEAR(now.position[0], centre[0], 1e-6);
    EXPECT_NEAR(now.position[1], centre[1], 1e-6);
    EXPECT_GT(now.position[2], centre[2]);
    // Runs the event loop in steps of 20 ms and stops at the first paint, giving up after about
    // two seconds.
    for (int wait = 0; wait < 100 && paints.count == 0; ++wait)
        QTest::qWait(20);
    EXPECT_GT(paints.count, 0) << "the view drew the new camera";

    // Two actions one right after the other, as two keys typed quickly.
    viewer->getActions().at("Tasten.first")->trigger();
    viewer->getActions().at("Tasten.second")->trigger();
    viewer->getActions().at("Tasten.first")->trigger();
    // Three entries in the order of the triggers: each one was handled before the next came, even
    // the repeated first.
    EXPECT_EQ(keys->updates, (std::vector<std::string>{"first", "second", "first"}));

    // On another page of the window an action waits for the view's next frame.
    auto* other = new QWidget;
    window->getWidget()->getStack()->addWidget(other);
    // Puts the viewer's page behind another one, so the viewer is not on the screen when the
    // action is triggered.
    window->getWidget()->getStack()->setCurrentWidget(other);
    keys->updates.clear();
    viewer->getActions().at("Tasten.second")->trigger();
    EXPECT_TRUE(keys->updates.empty());
    // Back to the viewer's page at index 0; the frame that follows carries out the waiting action,
    // once.
    window->getWidget()->getStack()->setCurrentIndex(0);
    frame();
    EXPECT_EQ(keys->updates, std::vector<std::string>{"second"});
    viewer->getWidget()->removeEventFilter(&paints);
    keys->remove();
}

// Each of the six axis actions must turn the camera to its side and frame the whole box. Two
// further actions frame a small volume of their own and keep the direction of the view.
TEST_F(MonoViewerTest, ObserveFromAnAxisLooksAlongItFramingTheSceneAndTheDetailsFrameTheirBoxes)
{
    // A box of dots at Gauss-Krueger magnitudes, far wider than high, as survey data is.
    std::vector<point> corners;
    for (const double x : {East, East + 300})
        for (const double y : {North, North + 200})
            for (const double z : {Height, Height + 40})
                corners.emplace_back(x, y, z);
    add(new Shape("Box", corners, {}, Qt::yellow, 3));
    // The box measures 300 by 200 by 40, and this is its centre.
    const point centre(East + 150, North + 100, Height + 20);
    struct Case {
        const TypedSlot<ActionPtr>& action;
        const char* shortcut;
        double eye[3]; // the side of the centre the eye stands on
        double up[3];
    };
    // For a view along x or y, z is up. Along z that would be the line of sight itself, so y takes
    // its place.
    const Case cases[] = {
        {camera->observeFromXNegative, "Shift+X", {-1, 0, 0}, {0, 0, 1}},
        {camera->observeFromXPositive, "X", {1, 0, 0}, {0, 0, 1}},
        {camera->observeFromYNegative, "Shift+Y", {0, -1, 0}, {0, 0, 1}},
        {camera->observeFromYPositive, "Y", {0, 1, 0}, {0, 0, 1}},
        {camera->observeFromZNegative, "Shift+Z", {0, 0, -1}, {0, 1, 0}},
        {camera->observeFromZPositive, "Z", {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->getSlotName());
        // From somewhere else, looking elsewhere: the action, through its tool-bar action and shortcut.
        look(point(0, 0, 0), point(1, 2, 3), point(0, 0, 1));
        c.action->forceSetProperty<std::string>("shortcut", c.shortcut);
        // The shortcut set above reaches the tool-bar action with this frame.
        frame();
        const auto found = viewer->getActions().find("Camera." + c.action->getSlotName());
        ASSERT_NE(found, viewer->getActions().end());
        ASSERT_NE(found->second, nullptr);
        EXPECT_EQ(found->second->shortcut(), QKeySequence(c.shortcut));
        found->second->trigger();
        const QImage image = frame();
        const VCamera now = viewer->currentView().getCamera();
        const double toEye[3] = {now.position[0] - now.lookAt[0], now.position[1] - now.lookAt[1],
                                 now.position[2] - now.lookAt[2]};
        const double distance = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(now.lookAt[k], centre[k], 1e-6) << k;
            // Dividing by the distance leaves the pure direction, which must match the axis
            // whatever distance the framing chose.
            EXPECT_NEAR(toEye[k] / distance, c.eye[k], 1e-9) << k;
            EXPECT_NEAR(now.up[k], c.up[k], 1e-6) << k;
        }
        // Framed as the view of all frames: every corner inside the view, and drawn there.
        for (const point& corner : corners) {
            const point u = viewer->currentView().WorldToUnifiedScreen(corner);
            EXPECT_TRUE(u[0] > 0 && u[0] < 1 && u[1] > 0 && u[1] < 1 && u[2] > 0 && u[2] < 1)
                << u[0] << "," << u[1] << "," << u[2];
        }
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += near(image.pixelColor(x, y), Qt::yellow);
        // A dot of size 3 covers about 9 pixels, so 16 cannot be reached by a single dot.
        EXPECT_GE(drawn, 16) << "the corner dots, in pairs one in front of the other";
        // The diagonal of the box is about 363, so the limit leaves ample room and only catches a
        // camera that is far too distant.
        EXPECT_LT(distance, 2000.0) << "not farther than the scene needs";
    }

    // The two detail volumes, each framed by its own action from the direction the camera looks in.
    const auto detail = [](double x0, double x1) {
        // The new box goes straight into the strong pointer that is returned, so the slot can
        // share its ownership.
        auto* box = new Eagle::BoundingBox;
        box->include(point(x0, North, Height));
        box->include(point(x1, North + 10, Height + 2));
        return Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>(box);
    };
    // The two volumes lie 200 apart in x, so an action that took the other one's box would miss
    // the expected look-at clearly.
    setInPool(camera->detailVolume, pool, detail(East, East + 10));
    setInPool(camera->detailVolume2, pool, detail(East + 200, East + 210));
    for (const auto& [action, x] :
         {std::pair(&camera->viewDetail, East + 5), std::pair(&camera->viewDetail2, East + 205)}) {
        SCOPED_TRACE((*action)->getSlotName());
        // Starts far from both volumes but looking straight down, the direction the detail views
        // have to keep.
        topViewOf(point(0, 0, 0), 10);
        VNetwork::setSlotValue(*action, "1");
        frame();
        const VCamera now = viewer->currentView().getCamera();
        // The centre of the first box is East + 5, halfway between East and East + 10; the second
        // gives East + 205 in the same way.
        EXPECT_NEAR(now.lookAt[0], x, 1e-6);
        EXPECT_NEAR(now.lookAt[1], North + 5, 1e-6);
        EXPECT_NEAR(now.position[0], x, 1e-6) << "still looking straight down";
        EXPECT_LT(now.position[2] - now.lookAt[2], 100.0);
    }
}

// An input camera counts when it changes. A value that is already there at the first frame must
// not override the placement made by hand.
TEST_F(MonoViewerTest, ANewInputCameraPlacesTheCameraAndTheOneHeldAtFirstDoesNot)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    // As the scripts leave it: the input's text, then the camera placed.
    VNetwork::setSlotValue(camera->inputCamera, "{0,1,0}{0,0,0}{0,0,1}45");
    const point middle(East + Side / 2, North + Side / 2, Height);
    // If the value held at first were applied, the look-at in the next frame would be 0 and not
    // the middle of the terrain.
    topViewOf(middle, 150);
    frame();
    EXPECT_NEAR(viewer->currentView().getCamera().lookAt[0], middle[0], 1e-9);

    // The text holds eye, look-at and up in braces, followed by the field of view in degrees, as
    // the checks below take it apart.
    const std::string given = "{" + ValueText::number(East) + "," + ValueText::number(North - 100) + ",400}{" +
                              ValueText::number(East) + "," + ValueText::number(North) + ",300}{0,0,1}30";
    ASSERT_TRUE(VNetwork::setSlotValue(camera->inputCamera, given));
    frame();
    const VCamera now = viewer->currentView().getCamera();
    EXPECT_NEAR(now.position[0], East, 1e-6);
    EXPECT_NEAR(now.position[1], North - 100, 1e-6);
    EXPECT_NEAR(now.position[2], 400, 1e-6);
    EXPECT_NEAR(now.lookAt[1], North, 1e-6);
    EXPECT_NEAR(now.lookAt[2], 300, 1e-6);
    EXPECT_NEAR(now.up[2], 1, 1e-9);
    EXPECT_NEAR(now.fieldOfView, 30, 1e-9);
    // Held, not applied again: the user moves on from there.
    topViewOf(middle, 150);
    // The input still holds its text, and a further frame must not set the camera back to it.
    frame();
    EXPECT_NEAR(viewer->currentView().getCamera().lookAt[0], middle[0], 1e-9);
}

// The cases run one after the other without a reset. Each must leave the view as it found it, so
// the same checks fit them all.
TEST_F(MonoViewerTest, AZoomOrAnInputCameraThatIsNoNumberIsRefusedAndTheViewStaysAsItWas)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    const point middle(East + Side / 2, North + Side / 2, Height);
    VNetwork::setSlotValue(camera->inputCamera, "{0,1,0}{0,0,0}{0,0,1}45");
    // The good value to fall back on: a zoom of 30 shows up as a field of view of 30.
    ASSERT_TRUE(VNetwork::setSlotValue(camera->zoom, "30"));
    topViewOf(middle, 150);
    frame();
    // A valid placement without its last number, so that a case can append a field of view that is
    // none.
    const std::string place = "{" + ValueText::number(East) + "," + ValueText::number(North) + ",400}{" +
                              ValueText::number(East) + "," + ValueText::number(North) + ",300}{0,1,0}";
    struct Case {
        const char* what;
        const TypedSlot<double>* zoom; // else the input camera
        std::string text;
        bool inViewersPool;
    };
    const Case cases[] = {
        {"zoom nan, globally", &camera->zoom, "nan", false},
        {"zoom inf, globally", &camera->zoom, "inf", false},
        {"zoom -inf in the viewer's pool", &camera->zoom, "-inf", true},
        {"zoom nan in the viewer's pool", &camera->zoom, "nan", true},
        {"input camera with a field of view nan", nullptr, place + "nan", false},
        {"input camera with a place nan", nullptr, "{nan,0,400}{0,0,300}{0,1,0}30", false},
        {"input camera with an up inf", nullptr, "{0,0,400}{0,0,300}{0,inf,0}30", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null pool stands for the global value. Both scopes are tried, since the camera reads
        // its zoom through the viewer's pool.
        const ValuePoolPtr scope = c.inViewersPool ? pool : ValuePoolPtr();
        // Setting the text succeeds even for nan and inf, so the refusal happens later, when the
        // camera takes the value up.
        ASSERT_TRUE(c.zoom ? VNetwork::setSlotValue(*c.zoom, c.text, scope)
                           : VNetwork::setSlotValue(camera->inputCamera, c.text, scope));
        const QImage image = frame();
        const VCamera now = viewer->currentView().getCamera();
        EXPECT_EQ(now.fieldOfView, 30);
        EXPECT_NEAR(now.lookAt[0], middle[0], 1e-9);
        EXPECT_NEAR(now.position[2], Height + 150, 1e-9);
        // The slot itself gives 30 again as well, even where the bad number had been written into
        // the viewer's own pool.
        EXPECT_EQ(camera->zoom.getValue(pool, 0.0), 30);
        // The camera looks straight down on the middle of the terrain, so the centre pixel is
        // green as long as the view can be drawn at all.
        EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), Qt::green)) << "not blank";
    }
    // A number again is taken as ever.
    ASSERT_TRUE(VNetwork::setSlotValue(camera->zoom, "60", pool));
    frame();
    EXPECT_EQ(viewer->currentView().getCamera().fieldOfView, 60);
}

TEST_F(MonoViewerTest, ToolBarButtonsWhoseIconDoesNotResolveShowTheirText)
{
    // Holds the one icon that can be loaded, and removes it together with the directory at the end
    // of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString icon = dir.filePath("Ok.png");
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(icon));
    struct Case {
        const TypedSlot<ActionPtr>& action;
        std::string icon, display, tooltip;
        QString text; // of the action and its button
        bool withIcon;
    };
    // The text is the display name, or the tooltip where no name is set, as in the second case.
    // Only the third icon exists as a file.
    const Case cases[] = {
        {camera->frontView, "icons:/NotShipped.png", "Vorderansicht", "Von vorn", "Vorderansicht", false},
        {camera->backView, "/nowhere/Back.png", "", "Rückansicht zeigen", "Rückansicht zeigen", false},
        {camera->leftView, icon.toStdString(), "Seitenansicht links", "", "Seitenansicht links", true},
    };
    QToolBar* bar = window->getWidget()->getToolBar("Buttons");
    for (const Case& c : cases) {
        c.action->forceSetProperty<std::string>("icon", c.icon);
        // An empty entry leaves the property unset, which is not the same as setting it to an
        // empty text.
        if (!c.display.empty())
            c.action->forceSetProperty<std::string>("DisplayName", c.display);
        if (!c.tooltip.empty())
            c.action->forceSetProperty<std::string>("tooltip", c.tooltip);
    }
    frame();
    // The bar is shown and its events handled before buttons are looked up and measured.
    bar->show();
    QApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->getSlotName());
        const auto found = viewer->getActions().find("Camera." + c.action->getSlotName());
        ASSERT_NE(found, viewer->getActions().end());
        QAction* action = found->second;
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), c.text);
        EXPECT_EQ(action->icon().isNull(), !c.withIcon);
        // A null result means that the bar shows this action with another kind of widget or not at
        // all.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        // What the button shows: its text, or the icon's red, never nothing.
        button->resize(button->sizeHint());
        const QImage shown = button->grab().toImage();
        int ink = 0, red = 0;
        // The corner pixel stands for the button's background; whatever differs from it counts as
        // ink.
        const QRgb ground = shown.pixel(0, 0);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                ink += shown.pixel(x, y) != ground;
                // The test icon is plain red, so strong red with little green shows that the icon
                // was really drawn.
                red += qRed(shown.pixel(x, y)) > 200 && qGreen(shown.pixel(x, y)) < 60;
            }
        EXPECT_GT(ink, 20);
        EXPECT_EQ(red > 0, c.withIcon);
        // An icon button is about as wide as high, while these labels need more than twice their
        // height.
        EXPECT_EQ(button->sizeHint().width() > 2 * button->sizeHint().height(), !c.withIcon)
            << "the text is wider than an icon";
    }
}

TEST_F(MonoViewerTest, AnImportancePageOfTheWindowFiresItsButtonsInTheViewersPool)
{
    // Marks the slot before the page is refreshed, since the page lists marked slots only.
    camera->viewAll->forceSetProperty<bool>("qTarn::Important", true);
    camera->viewAll->forceSetProperty<std::string>("DisplayName", "Übersicht");
    const auto creators = window->getViewerCreators();
    ASSERT_EQ(creators.size(), 1u);
    const VObjectPtr standard = creators[0]->createViewer(CreationPreferencesPtr(), "Standard");
    ASSERT_TRUE(standard);
    // Found by object name, which is the name given to createViewer.
    auto* page = window->getWidget()->findChild<ImportancePage*>("Standard");
    ASSERT_NE(page, nullptr);
    page->refresh();
    auto* overview = page->findChild<QPushButton*>("Camera.ViewAll");
    ASSERT_NE(overview, nullptr);

    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    topViewOf(point(0, 0, 0), 10);
    frame();
    // The addresses of the action values tell whether a slot was written: firing puts a new value
    // object in place. Both scopes are noted before the click, to see which of them changes.
    const void* global = camera->viewAll.getValue(ValuePoolPtr(), ActionPtr()).getReferer();
    const void* before = camera->viewAll.getValue(pool, ActionPtr()).getReferer();
    overview->click();
    EXPECT_NE(camera->viewAll.getValue(pool, ActionPtr()).getReferer(), before);
    EXPECT_EQ(camera->viewAll.getValue(ValuePoolPtr(), ActionPtr()).getReferer(), global)
        << "the global value is not the viewer's";
    frame();
    // The camera was looking at the origin, millions of metres away, so corners inside the view
    // prove that the action was carried out.
    for (const point& c : square(Height)) {
        const point u = viewer->currentView().WorldToUnifiedScreen(c);
        EXPECT_TRUE(u[0] > 0 && u[0] < 1 && u[1] > 0 && u[1] < 1) << u[0] << "," << u[1];
    }
}

TEST_F(MonoViewerTest, ImportancePagesListTheSlotsMarkedImportant)
{
    Shape* tool = add(new Shape("Linienmessung", {}, {}, Qt::white));
    Shape* lens = add(new Shape("Lens", {}, {}, Qt::white));
    tool->visibilitySlot()->forceSetProperty<bool>("qTarn::Important", true);
    tool->visibilitySlot()->forceSetProperty<std::string>("DisplayName", "Punkte Snappen");
    lens->chartSlot()->forceSetProperty<bool>("qTarn::Important", true);
    lens->chartSlot()->forceSetProperty<std::string>("iDisplayName", "Tiefe");
    // An object marked unimportant keeps its important slots off the pages.
    VNetwork::setObjectProperty(
        *lens, "qTarn::Important",
        ValueBasePtr(static_cast<const Kelbo::ReferenceBase<VValueBase>*>(new VValue<bool>(false))));

    // Built without a window or viewer, and filled by refresh().
    ImportancePage page;
    page.refresh();
    auto* snap = page.findChild<QCheckBox*>("Linienmessung.visibility");
    ASSERT_NE(snap, nullptr);
    EXPECT_TRUE(snap->isChecked());
    auto* form = page.findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    // Only the visibility of "Linienmessung" is listed. The chart slot of "Lens" is marked too,
    // but its object is not important.
    ASSERT_EQ(form->rowCount(), 1);
    auto* label = qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Punkte Snappen");

    // The widget edits the slot, and follows it.
    snap->setChecked(false);
    EXPECT_FALSE(tool->isVisible(ValuePoolPtr()));
    VNetwork::setSlotValue(tool->visibilitySlot(), "true");
    page.refresh();
    // Asks the same check box as before, so refresh() has to keep the widget of a slot that is
    // still listed.
    EXPECT_TRUE(snap->isChecked());

    VNetwork::setObjectProperty(
        *lens, "qTarn::Important",
        ValueBasePtr(static_cast<const Kelbo::ReferenceBase<VValueBase>*>(new VValue<bool>(true))));
    page.refresh();
    EXPECT_NE(page.findChild<QLineEdit*>("Lens.chart"), nullptr);

    // An action is a button that fires it, not a text of its value.
    camera->viewAll->forceSetProperty<bool>("qTarn::Important", true);
    camera->viewAll->forceSetProperty<std::string>("DisplayName", "Übersicht");
    // The mark was set after the last refresh, so the page needs another one to show the button.
    page.refresh();
    EXPECT_EQ(page.findChild<QLineEdit*>("Camera.ViewAll"), nullptr);
    auto* overview = page.findChild<QPushButton*>("Camera.ViewAll");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->text(), "Übersicht");
    const std::vector<point> corners = square(Height);
    add(new Shape("Terrain", corners, {0, 1, 2, 0, 2, 3}, Qt::green));
    topViewOf(point(0, 0, 0), 10);
    frame();
    overview->click();
    frame();
    for (const point& c : corners) {
        const point u = viewer->currentView().WorldToUnifiedScreen(c);
        EXPECT_TRUE(u[0] > 0 && u[0] < 1 && u[1] > 0 && u[1] < 1) << u[0] << "," << u[1];
    }
}

namespace {
// A render object that takes the viewer's events and notes what it was told before each.
class Listener : public VRenderObject, public Interactive {
public:
    // The name can be chosen so that several listeners can stand in one scene. The base
    // Interactive adds the input that receives the viewer's events.
    explicit Listener(const char* name = "Listener")
        : VRenderObject(name, 200, CreationPreferencesPtr()), Interactive("InputDevice", 0)
    {
    }

    // Notes the id of the event the input holds at this moment. As the query runs before the
    // delivery, that is the event before the one being sent.
    std::string getSensorInfo(const ValuePoolPtr& pool, const RenderAble::SensorView&) override
    {
        eventWhenSensed.push_back(getInteractionEvent(pool).id);
        return std::string();
    }

    // One entry for each query, so its size also counts how often the viewer asked.
    std::vector<unsigned long long> eventWhenSensed;
};
} // namespace

TEST_F(MonoViewerTest, PointerAndKeysReachTheInputsAfterTheSensorQuery)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    auto* listener = new Listener;
    // The helper add() takes a Shape only, so the listener is put into the list by hand.
    shapes.emplace_back(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(listener));
    topViewOf(point(East + Side / 2, North + Side / 2, Height), 150);
    frame();
    QWidget* widget = viewer->getWidget();
    struct Case {
        const char* what;
        std::function<void()> send;
        uint64_t buttons;
        unsigned char key;
    };
    // The order matters: each release needs the press before it. The left button is expected as 1,
    // the right as 2, and both enter keys as character 13.
    const Case cases[] = {
        {"left press", [&] { QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 40)); }, 1, 0},
        {"left release", [&] { QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(50, 40)); }, 0, 0},
        {"right press", [&] { QTest::mousePress(widget, Qt::RightButton, {}, QPoint(60, 40)); }, 2, 0},
        {"right release", [&] { QTest::mouseRelease(widget, Qt::RightButton, {}, QPoint(60, 40)); }, 0, 0},
        {"return", [&] { QTest::keyClick(widget, Qt::Key_Return); }, 0, 13},
        {"enter", [&] { QTest::keyClick(widget, Qt::Key_Enter); }, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t sensed = listener->eventWhenSensed.size();
        // Copied as a number before sending, because the input's event is replaced by the one that
        // arrives.
        const unsigned long long before = listener->getInteractionEvent(pool).id;
        c.send();
        const VInteractionEvent& event = listener->getInteractionEvent(pool);
        EXPECT_GT(event.id, before);
        EXPECT_EQ(event.buttons, c.buttons);
        EXPECT_EQ(event.key, c.key);
        // The sensor query came first, while the input still held the event before.
        ASSERT_EQ(listener->eventWhenSensed.size(), sensed + 1);
        EXPECT_EQ(listener->eventWhenSensed.back(), before);
        // Every event shares the viewer's grab.
        EXPECT_TRUE(event.grabber);
    }
    // Events go to the viewer's pool, not the global one.
    EXPECT_EQ(listener->getInteractionEvent(ValuePoolPtr()).id, listener->fallbackEvent.id);
}

TEST_F(MonoViewerTest, OnlyTheObjectsTheViewerShowsAreAskedAndGetItsEvents)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    auto* shown = new Listener("Shown");
    auto* hidden = new Listener("Hidden");
    for (Listener* listener : {shown, hidden})
        shapes.emplace_back(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(listener));
    // Hidden in the viewer's pool only, and before the first frame, so this viewer never showed
    // it.
    ASSERT_TRUE(VNetwork::setSlotValue(hidden->visibilitySlot(), "false", pool));
    topViewOf(point(East + Side / 2, North + Side / 2, Height), 150);
    frame();
    QWidget* widget = viewer->getWidget();
    const unsigned long long hiddenBefore = hidden->getInteractionEvent(pool).id;
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 40));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(50, 40));
    // One query for the press and one for the release.
    EXPECT_EQ(shown->eventWhenSensed.size(), 2u);
    EXPECT_EQ(shown->getInteractionEvent(pool).buttons, 0u);
    EXPECT_TRUE(hidden->eventWhenSensed.empty());
    EXPECT_EQ(hidden->getInteractionEvent(pool).id, hiddenBefore);
    EXPECT_FALSE(hidden->getInteractionEvent(pool).grabber);

    // Shown again, it holds the viewer's pointer from the next frame on and takes its events.
    ASSERT_TRUE(VNetwork::setSlotValue(hidden->visibilitySlot(), "true", pool));
    // Visibility is taken up by a frame, so the grabber is there before any new event is sent.
    frame();
    EXPECT_TRUE(hidden->getInteractionEvent(pool).grabber);
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(hidden->eventWhenSensed.size(), 1u);
    // Both inputs received the very same event, not one each.
    EXPECT_EQ(hidden->getInteractionEvent(pool).id, shown->getInteractionEvent(pool).id);
    EXPECT_EQ(hidden->getInteractionEvent(pool).buttons, 1u);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(50, 40));
}

TEST_F(MonoViewerTest, AnInputGrabbedBeforeThePointerCameHoldsTheViewersPointer)
{
    add(new Shape("Terrain", square(Height), {0, 1, 2, 0, 2, 3}, Qt::green));
    auto* listener = new Listener;
    shapes.emplace_back(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(listener));
    topViewOf(point(East + Side / 2, North + Side / 2, Height), 150);
    frame();
    // A tool armed by a button grabs the event its input holds in the pool, before any pointer event.
    VInteractionEvent armed = listener->getInteractionEvent(pool);
    ASSERT_TRUE(armed.grabber);
    armed.grab(listener, VInteractionEvent::GrabReason::Pointer, 0, {});
    QWidget* widget = viewer->getWidget();
    // Taken before the drag, to show that the camera did not react to it.
    const VCamera before = viewer->currentView().getCamera();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 40));
    for (int step = 1; step <= 3; ++step) {
        // Built by hand to state that the left button is held during the move while no button
        // changed. The steps go to x = 70, 90 and 110, where the release follows.
        QMouseEvent move(QEvent::MouseMove, QPoint(50 + 20 * step, 40), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(110, 40));
    EXPECT_TRUE(ValueRules<VCamera>::equal(before, viewer->currentView().getCamera()));
    // The grab outlasts the release of the button and ends only with ungrab.
    EXPECT_TRUE(listener->getInteractionEvent(pool).isMine(listener));
    armed.ungrab(listener);
    // Each later frame leaves the input's event as the pointer left it.
    const unsigned long long last = listener->getInteractionEvent(pool).id;
    // Rendering alone must not put a new or older event into the input.
    frame();
    EXPECT_EQ(listener->getInteractionEvent(pool).id, last);
}
