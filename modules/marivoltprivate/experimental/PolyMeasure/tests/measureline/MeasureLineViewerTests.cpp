// The two-point tool in the 3D view: its shortcuts arm it, pointer events sent to the viewer's
// widget drag its points onto data points, and the camera stays where it is meanwhile.
#include "../GaugeworkModule.hpp"
#include "PointGrid.hpp"

#include <Eagle/BoundingBox.hpp>
#include <Wizt/GLVertexBuffer.hpp>
#include <Wizt/GeometryTraits.hpp>
#include <Wizt/MonoViewer.hpp>
#include <Wizt/Scrivel.hpp>
#include <Wizt/VMainWindow.hpp>
#include <Wizt/VNetwork.hpp>
#include <Wizt/VRenderObject.hpp>
#include <Wizt/VTypedValueBase.hpp>
#include <Wizt/ViewCamera.hpp>
#include <Wizt/qVMainWindow.hpp>
#include <qtarn/TestApplication.hpp>

#include <QApplication>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>

#include <GL/gl.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using measureline::point;

// Data points a metre apart on a slope, at Gauss-Krueger magnitudes.
constexpr double East = 4512345, North = 5612345, Height = 312;

point data(int i, int j)
{
    return point(East + i, North + j, Height + 0.1 * i);
}

double slope(double east)
{
    return Height + 0.1 * (east - East);
}

// The ground the data lie on, drawn so that the viewer finds a surface under the pointer.
class Ground : public Wizt::VRenderObject {
public:
    Ground() : Wizt::VRenderObject("Boden", 100, Wizt::CreationPreferencesPtr())
    {
        for (const double e : {East - 2, East + 22})
            for (const double n : {North - 2, North + 22})
                corners_.emplace_back(e, n, slope(e));
    }

    void environment_render(Wizt::VRenderContext& context) const override
    {
        if (buffer_.uploads() == 0) {
            const std::uint32_t triangles[] = {0, 1, 3, 0, 3, 2};
            buffer_.upload(corners_.data(), corners_.size());
            buffer_.uploadIndices(triangles, 6);
        }
        glColor4f(0.3f, 0.6f, 0.3f, 1);
        buffer_.draw(context, Wizt::GLVertexBuffer::Triangles);
    }

    bool getBoundingBox(const Wizt::ValuePoolPtr&, Eagle::BoundingBox& box) const override
    {
        for (const point& p : corners_)
            box.include(p);
        return true;
    }

private:
    std::vector<point> corners_;
    mutable Wizt::GLVertexBuffer buffer_;
};

template <class T> Wizt::VObjectPtr held(T* object)
{
    return Wizt::VObjectPtr(static_cast<const Kelbo::ReferenceBase<Wizt::VManagedObjectBase>*>(object));
}

TEST(TwoPointToolInTheView, ShortcutsAndADragOverTheDataPlaceBothPointsOnDataPoints)
{
    qtarn::testApplication<QApplication>("MeasureLineViewerTests");
    gaugework::OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);
    {
        Wizt::MainWindowPtr window(new Wizt::VMainWindow(false, false, false, Wizt::VMainWindow::ViewerCreationHook()));
        window->createMetaViewers();
        window->getWidget()->resize(640, 480);
        window->getWidget()->getStack()->setCurrentIndex(0);
        window->show();
        QApplication::processEvents();
        auto* viewer = dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
        const auto* camera = dynamic_cast<const Wizt::ViewCamera*>(Wizt::VObject::find("Camera").rawptr());
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(camera, nullptr);
        const Wizt::ValuePoolPtr pool = viewer->getValuePool();

        Wizt::ScrivelInterface::execScript("Utility/MeasureLine Linienmessung\r\n"
                                           "Linienmessung.setP0.shortcut(\"std::string\")=\"1\"\r\n"
                                           "Linienmessung.setP1.shortcut(\"std::string\")=\"2\"\r\n",
                                           "Tools.vis");
        const Wizt::VObjectPtr tool = Wizt::VObject::find("Linienmessung");
        ASSERT_TRUE(tool);
        ASSERT_TRUE(Wizt::VNetwork::setSlotValue(tool->getSlot("snap"), "true"));

        std::vector<std::vector<point>> quadrants(4);
        for (int j = 0; j <= 20; ++j)
            for (int i = 0; i <= 20; ++i)
                quadrants[(i / 11) + 2 * (j / 11)].push_back(data(i, j));
        const Fiber::BundlePtr bundle(new Fiber::Bundle);
        measureline::addPointGrid(bundle, 0.0, "Punkte", quadrants);
        const Wizt::VObjectPtr ground = held(new Ground);
        const Wizt::VObjectPtr cloud =
            held(new measureline::GridSource("Punktwolke", Fiber::GridSelector(bundle, "Punkte")));
        ASSERT_TRUE(tool->connect("snapGrid00", *cloud, "VisibleGrid"));

        // From above, about ten pixels to the metre.
        const point middle(East + 10, North + 10, slope(East + 10));
        camera->observer << pool << point(middle[0], middle[1], middle[2] + 60);
        camera->lookat << pool << middle;
        camera->headpoint << pool << point(middle[0], middle[1] + 1, middle[2] + 60);
        viewer->grabFrame();
        // Mesa's driver stays loaded, so its allocations are matched by the leak check's list.
        static void* keep = dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        (void)keep;

        QWidget* widget = viewer->getWidget();
        const auto pixelOf = [&](double east, double north) {
            const point u = viewer->currentView().WorldToUnifiedScreen(point(east, north, slope(east)));
            return QPoint(int(std::floor(u[0] * widget->width())),
                          widget->height() - 1 - int(std::floor(u[1] * widget->height())));
        };
        const auto move = [&](QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(QEvent::MouseMove, at, Qt::NoButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        };
        const auto key = [&](Qt::Key k) {
            window->getWidget()->activateWindow();
            QApplication::setActiveWindow(window->getWidget());
            QTest::keyClick(window->getWidget()->windowHandle(), k);
            QApplication::processEvents();
        };
        const auto read = [&](const char* slot) {
            const Wizt::ValueBasePtr value = tool->getSlot(slot)->getValueBase(pool);
            point p(NAN, NAN, NAN);
            if (const auto* typed = dynamic_cast<const Wizt::VTypedValueBase<point>*>(value.rawptr()))
                typed->getValue(p);
            return p;
        };
        const auto cameraNow = [&] { return viewer->currentView().getCamera(); };
        // Pressed at one place and dragged in steps to another, where the button is released.
        const auto press = [&](QPoint from, QPoint to) {
            move(from, Qt::NoButton);
            QTest::mousePress(widget, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 4; ++step)
                move(from + (to - from) * step / 4, Qt::LeftButton);
        };
        const auto drag = [&](QPoint from, QPoint to) {
            press(from, to);
            QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
        };
        const auto expectPoint = [](const point& expected, const point& actual) {
            EXPECT_EQ(actual[0], expected[0]);
            EXPECT_EQ(actual[1], expected[1]);
            EXPECT_EQ(actual[2], expected[2]);
        };

        const Wizt::VCamera before = cameraNow();
        // Armed before the pointer ever came into the view.
        key(Qt::Key_1);
        drag(pixelOf(East + 5.3, North + 4.2), pixelOf(East + 12.2, North + 9.3));
        expectPoint(data(12, 9), read("p0"));
        // The first point placed is both points.
        expectPoint(data(5, 4), read("p1"));
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, cameraNow()));

        key(Qt::Key_2);
        drag(pixelOf(East + 15.8, North + 16.3), pixelOf(East + 3.2, North + 17.7));
        expectPoint(data(12, 9), read("p0"));
        expectPoint(data(3, 18), read("p1"));
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, cameraNow()));

        // Return during a drag puts the end point back where the drag began.
        key(Qt::Key_2);
        press(pixelOf(East + 6.1, North + 12.2), pixelOf(East + 9.8, North + 14.1));
        expectPoint(data(10, 14), read("p1"));
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, cameraNow()));
        // The key event takes the pointer where the window system has it, which synthetic events
        // do not move; the camera may follow it once the drag has ended, so it is not compared.
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, pixelOf(East + 9.8, North + 14.1));
        expectPoint(data(12, 9), read("p0"));
        expectPoint(data(3, 18), read("p1"));

        // Given back, the pointer is the camera's again.
        const Wizt::VCamera given = cameraNow();
        drag(pixelOf(East + 8, North + 8), pixelOf(East + 14, North + 8));
        EXPECT_FALSE(Wizt::ValueRules<Wizt::VCamera>::equal(given, cameraNow()));
        expectPoint(data(3, 18), read("p1"));

        window->remove();
        tool->remove();
    }
}

} // namespace
