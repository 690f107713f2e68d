#pragma once
// The 3D view: "MonoViewer", an OpenGL widget on page 0 of the main window with a value pool of its
// own. Before each frame every object of the network is brought up to date in that pool, then the
// visible render objects draw, lowest order first (scene objects before the measuring tools). While
// the view is shown, a change of the network (objects made or taken out) brings every object up to
// date at once, before the window lays out and draws: the tool bar has its buttons and the data are
// read by the first frame. Until then (while scripts make objects) the window draws no frame of it.
// Pointer and key events first ask the visible render objects about the point under the pointer
// (the depth read back and unprojected in double), then reach their "InputDevice" inputs as
// VInteractionEvent values. Action slots with an icon, a display name or a shortcut become the
// actions of the tool bar "Buttons"; an action fires in the viewer's pool, so a tool armed by it
// takes this viewer's pointer.
#include <objectmodel/Reference.hpp>
#include <Wumbel/RenderAble.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Nerith/VViewer.hpp>
#include <Wumbel/View.hpp>
#include <qtarn/Export.hpp>

#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QToolBar;

namespace qtarn {
class BusyCursor;
}

namespace Eagle {
class BoundingBox;
}

namespace Wizt {

class MonoViewer;
class NetworkFollower;
class RenderBasin;
class VRenderObject;

class QTARN_API qVMonoViewer : public QOpenGLWidget {
    Q_OBJECT
public:
    qVMonoViewer(MonoViewer& viewer, QWidget* parent);
    ~qVMonoViewer() override;

    // The render basin of the widget's GL context, made with the context.
    const Kelbo::StrongPtr<RenderBasin, RenderBasin>& getRenderBasin() const { return basin_; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MonoViewer& viewer_;
    Kelbo::StrongPtr<RenderBasin, RenderBasin> basin_;
    bool resizing_ = false;
};

class QTARN_API MonoViewer : public VViewer {
public:
    // The widget goes on `page` (in front of what the page holds) and the actions into `buttons`.
    MonoViewer(const std::string& name, QWidget* page, QToolBar* buttons);
    ~MonoViewer() override;

    const ValuePoolPtr& getValuePool() const { return pool_; }
    qVMonoViewer* getWidget() const { return widget_; }

    // The update pass: every object of the network in the viewer's pool, then the camera's actions.
    void updatePass();
    // The view of the next frame, with near and far planes around the scene.
    View currentView() const;
    // The visible render objects, in drawing order.
    std::vector<VObjectPtr> scene() const;
    // What the visible render objects draw; false for an empty scene.
    bool sceneBox(Eagle::BoundingBox& box) const;

    // Frames the scene's box, looking down on it at least OverviewDescent degrees; when the scene is
    // empty, the next content is framed instead, unless the camera is placed before it comes.
    void viewAll();
    static constexpr double OverviewDescent = 30;
    // Frames the box from the direction the camera looks in, whatever the view's shape; a direction
    // that looks down less steeply than leastDescent degrees (up counts as negative) is tilted down
    // to it, keeping its heading and standing upright.
    void frame(const Eagle::BoundingBox& box, double leastDescent = -90);
    // Frames the box looking against dir (from the box towards the eye), with that up.
    void frameAlong(const Eagle::BoundingBox& box, const double* dir, const double* up);

    // With the GL context current: the depth under a widget pixel and the world point there.
    RenderAble::SensorView sense(int x, int y);
    // Sends a pointer or key event: the sensor query to the render objects of the scene, then the
    // event to each of their "InputDevice" inputs in the viewer's pool. Objects the viewer does not
    // show get none. The camera navigates only when the event may be its own.
    void deliver(VInteractionEvent event, int wheelSteps);
    // A new event of the viewer's pointer, sharing its grab.
    VInteractionEvent newEvent() const;

    // The last frame as drawn, from the widget's framebuffer.
    QImage grabFrame();

    // How many frames of the scene were drawn.
    std::uint64_t framesDrawn() const { return framesDrawn_; }

    // The actions made from action slots, by "object.slot".
    const std::map<std::string, QPointer<QAction>>& getActions() const { return actions_; }

private:
    friend class qVMonoViewer;
    // The background over the whole framebuffer of that size (pixels), depths at the far plane.
    static void clear(double width, double height);
    void render();
    void refreshActions();
    // Fires an action of the tool bar or its shortcut in the viewer's pool (a tool armed here takes
    // this viewer's pointer) and brings the objects up to date at once: each action is seen in an
    // update of its own, in the order given (a tool that saw "polygon" and "remove" in one update
    // would end the measurement just begun), and what it changes, a view action's camera, is drawn
    // at once rather than at the next pointer move. While the view is not shown (another page of
    // the window), the action waits for its next frame.
    void carryOut(const std::string& object, const std::string& slot);
    // The "InputDevice" inputs of those objects that hold events in the viewer's pool.
    std::vector<SlotPtr> eventInputs(const std::vector<VObjectPtr>& objects) const;
    // Gives the "InputDevice" input of each object of the scene an event of this viewer's pointer
    // when its value in the pool is none of this viewer's yet (no event came since the object was
    // made), so that an object that grabs the input before the pointer first comes, as a tool armed
    // by a button does, holds this viewer's pointer.
    void offerPointer();
    void handleCameraActions();
    // Turns the camera about its look-at point to stand on that side of it, at the same distance.
    void turnTo(const double* eyeSide, const double* up);
    void placeCamera(const Eagle::PhysicalSpace::point& eye, const Eagle::PhysicalSpace::point& at,
                     const Eagle::PhysicalSpace::point& head);
    VCamera camera() const;
    void navigate(const VInteractionEvent& event, int wheelSteps);

    ValuePoolPtr pool_;
    QPointer<qVMonoViewer> widget_;
    QPointer<QToolBar> buttons_;
    std::map<std::string, QPointer<QAction>> actions_;
    std::map<std::string, const void*> seenActions_;
    VInteractionEvent::GrabberPtr grabber_;
    // After the 1 of the event inputs hold before any came.
    mutable unsigned long long eventId_ = 1;
    bool viewAllPending_ = false;
    VCamera cameraAtViewAll_;
    // The last zoom that was a number, kept when one that is not comes.
    double fieldOfView_ = 45;
    // The camera's "InputCamera" as last seen.
    bool inputCameraSeen_ = false;
    VCamera inputCamera_;
    int lastX_ = 0, lastY_ = 0;
    uint64_t lastButtons_ = 0;
    bool glReady_ = false;
    std::unique_ptr<NetworkFollower> follower_;
    std::unique_ptr<qtarn::BusyCursor> busyUntilDrawn_;
    std::uint64_t framesDrawn_ = 0;
    View lastView_;
};

} // namespace Wizt
