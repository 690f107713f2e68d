#pragma once
#include "measureline/PointGrid.hpp"

// The measuring tools in the 3D view: the main window with its viewer shown, a ground the data lie
// on (so the viewer finds a surface under the pointer), and pointer and key events sent to the
// viewer's widget as a user makes them.
#include <Hoxel/BoundingBox.hpp>
#include <Wumbel/GLVertexBuffer.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Nerith/ViewCamera.hpp>
#include <Nerith/qVMainWindow.hpp>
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

namespace viewscene {

using Eagle::PhysicalSpace::point;

// Data points a metre apart on a slope, at Gauss-Krueger magnitudes.
constexpr double East = 4512345, North = 5612345, Height = 312;

inline point data(int i, int j)
{
    return point(East + i, North + j, Height + 0.1 * i);
}

inline double slope(double east)
{
    return Height + 0.1 * (east - East);
}

// The ground the data lie on, 24 m square around the 21 x 21 data points.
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

// The 21 x 21 data points in four fragments, published as "Punkte" by "Punktwolke", on the ground.
struct GroundData {
    GroundData()
    {
        std::vector<std::vector<point>> quadrants(4);
        for (int j = 0; j <= 20; ++j)
            for (int i = 0; i <= 20; ++i)
                quadrants[(i / 11) + 2 * (j / 11)].push_back(data(i, j));
        measureline::addPointGrid(bundle, 0.0, "Punkte", quadrants);
    }

    Fiber::BundlePtr bundle{new Fiber::Bundle};
    Wizt::VObjectPtr ground{held(new Ground)};
    Wizt::VObjectPtr cloud{held(new measureline::GridSource("Punktwolke", Fiber::GridSelector(bundle, "Punkte")))};
};

// The main window, 640 x 480, showing its 3D view, which looks down on the data from 60 m above,
// about ten pixels to the metre.
class ViewScene {
public:
    explicit ViewScene(const char* application)
    {
        qtarn::testApplication<QApplication>(application);
        window =
            Wizt::MainWindowPtr(new Wizt::VMainWindow(false, false, false, Wizt::VMainWindow::ViewerCreationHook()));
        window->createMetaViewers();
        window->getWidget()->resize(640, 480);
        window->getWidget()->getStack()->setCurrentIndex(0);
        window->show();
        QApplication::processEvents();
        viewer = dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
        camera = dynamic_cast<const Wizt::ViewCamera*>(Wizt::VObject::find("Camera").rawptr());
        if (viewer)
            pool = viewer->getValuePool();
    }
    ~ViewScene() { window->remove(); }
    ViewScene(const ViewScene&) = delete;
    ViewScene& operator=(const ViewScene&) = delete;

    bool ready() const { return viewer && camera; }

    void lookDown()
    {
        const point middle(East + 10, North + 10, slope(East + 10));
        camera->observer << pool << point(middle[0], middle[1], middle[2] + 60);
        camera->lookat << pool << middle;
        camera->headpoint << pool << point(middle[0], middle[1] + 1, middle[2] + 60);
        viewer->grabFrame();
        // Mesa's driver stays loaded, so its allocations are matched by the leak check's list.
        static void* keep = dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        (void)keep;
    }

    QWidget* widget() const { return viewer->getWidget(); }

    // The pixel of a point on the ground.
    QPoint pixelOf(double east, double north) const
    {
        const point u = viewer->currentView().WorldToUnifiedScreen(point(east, north, slope(east)));
        return QPoint(int(std::floor(u[0] * widget()->width())),
                      widget()->height() - 1 - int(std::floor(u[1] * widget()->height())));
    }

    void move(QPoint at, Qt::MouseButtons buttons) const
    {
        QMouseEvent event(QEvent::MouseMove, at, Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget(), &event);
    }

    void key(Qt::Key k) const
    {
        window->getWidget()->activateWindow();
        QApplication::setActiveWindow(window->getWidget());
        QTest::keyClick(window->getWidget()->windowHandle(), k);
        QApplication::processEvents();
    }

    Wizt::VCamera cameraNow() const { return viewer->currentView().getCamera(); }

    Wizt::MainWindowPtr window;
    Wizt::MonoViewer* viewer = nullptr;
    const Wizt::ViewCamera* camera = nullptr;
    Wizt::ValuePoolPtr pool;
};

} // namespace viewscene
