/*
 * Draws the network's visible render objects into an OpenGL widget and turns user input into
 * events and camera moves. For a frame, render first runs updatePass, which sends requests to the
 * objects, offers the pointer, refreshes the tool bar and carries out camera actions; only then is
 * the camera read and the scene drawn. Input goes through deliver, which reads the depth under the
 * pointer from the last frame, passes the event to the scene's slots and then lets the camera use
 * it if it may. The camera and the events live in the viewer's own value pool.
 */
#include <Nerith/MonoViewer.hpp>

#include "NetworkFollower.hpp"
#include <Hoxel/BoundingBox.hpp>
#include <Kravo/GeometryTraits.hpp>
#include "SlotProperty.hpp"
#include <Wumbel/RenderBasin.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderContext.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VTypedValueBase.hpp>
#include <Nerith/ViewCamera.hpp>
#include <qtarn/BusyCursor.hpp>

#include <QAction>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QToolBar>
#include <QWheelEvent>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Wizt {

using Eagle::PhysicalSpace::point;

namespace {

// Looked up by name at each use, as the objects can be made anew. The pointer owns nothing, so use
// it at once and do not keep it. Null when there is no such object or it has another type.
const ViewCamera* findCamera()
{
    const VObjectPtr found = VObject::find("Camera");
    return dynamic_cast<const ViewCamera*>(found.rawptr());
}

const ViewCameraLens* findLens()
{
    const VObjectPtr found = VObject::find("CameraLens");
    return dynamic_cast<const ViewCameraLens*>(found.rawptr());
}

double length(const double* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Rotates v about the unit axis by the angle (radians).
void rotate(double* v, const double* axis, double angle)
{
    // The part of v along the axis stays and the rest turns, right-handed: (1,0,0) about (0,0,1)
    // by 90 degrees gives (0,1,0). The dot and cross products are taken before the loop because it
    // overwrites v.
    const double c = std::cos(angle), s = std::sin(angle);
    const double d = v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2];
    const double cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                             axis[0] * v[1] - axis[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + cross[i] * s + axis[i] * d * (1 - c);
}

bool finite(const VCamera& camera)
{
    // Infinities fail as well as NaN, and one bad member is enough.
    for (int i = 0; i < 10; ++i)
        if (!std::isfinite(camera.member(i)))
            return false;
    return true;
}

double seconds()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so differences between event
    // times stay meaningful.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

qVMonoViewer::qVMonoViewer(MonoViewer& viewer, QWidget* parent) : QOpenGLWidget(parent), viewer_(viewer)
{
    setObjectName(QString::fromStdString(viewer.Name()));
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The compatibility profile keeps the older fixed-function OpenGL calls available to the
    // render objects.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    // The format has to be set before the widget is first shown, when its context is made.
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    // Moves arrive without a pressed button too, so objects can follow a hovering pointer and the
    // last position stays current.
    setMouseTracking(true);
    setMinimumSize(64, 64);
}

qVMonoViewer::~qVMonoViewer()
{
    // The programs go with the context they were made in.
    if (basin_) {
        // OpenGL objects can only be freed with their context current. A widget that was not
        // initialized has no basin and skips this.
        makeCurrent();
        basin_.reset();
        doneCurrent();
    }
}

void qVMonoViewer::initializeGL()
{
    basin_ = RenderBasinPtr(new RenderBasin);
    // From here on sense may read the depth buffer; before this there is no context to read from.
    viewer_.glReady_ = true;
}

// Nothing to do here: clear sets the viewport for each frame from the widget's size.
void qVMonoViewer::resizeGL(int, int) {}

void qVMonoViewer::hideEvent(QHideEvent* event)
{
    // Not drawn while hidden: the cursor is not kept busy for it.
    viewer_.busyUntilDrawn_.reset();
    QOpenGLWidget::hideEvent(event);
}

void qVMonoViewer::resizeEvent(QResizeEvent* event)
{
    // Qt draws into the new framebuffer at once, and the window paints the resized view again
    // anyway: the first is only cleared, so a resize costs one frame of the scene, not two.
    resizing_ = true;
    QOpenGLWidget::resizeEvent(event);
    resizing_ = false;
}

void qVMonoViewer::paintEvent(QPaintEvent* event)
{
    // Objects are being made: their frame comes once the change is read, not half-made now.
    if (viewer_.follower_ && viewer_.follower_->pending())
        return;
    QOpenGLWidget::paintEvent(event);
}

void qVMonoViewer::paintGL()
{
    if (resizing_)
        MonoViewer::clear(width() * devicePixelRatioF(), height() * devicePixelRatioF());
    else
        viewer_.render();
}

namespace {
// Other buttons are dropped, so a side button pressed alone reads as no button.
uint64_t buttonBits(Qt::MouseButtons buttons)
{
    uint64_t bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= VInteractionEvent::LeftButton;
    if (buttons & Qt::RightButton)
        bits |= VInteractionEvent::RightButton;
    if (buttons & Qt::MiddleButton)
        bits |= VInteractionEvent::MiddleButton;
    return bits;
}

// The position stays in the widget's logical pixels; sense scales it to device pixels.
void fillPointer(VInteractionEvent& event, const QPoint& at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    event.x = at.x();
    event.y = at.y();
    event.buttons = buttonBits(buttons);
    event.modifiers = uint64_t(modifiers);
}
} // namespace

void qVMonoViewer::mousePressEvent(QMouseEvent* event)
{
    VInteractionEvent e = viewer_.newEvent();
    // The pressed button is already in buttons(), so the set differs from that of the event before
    // and navigate does not take the press for a drag.
    fillPointer(e, event->pos(), event->buttons(), event->modifiers());
    viewer_.deliver(e, 0);
}

void qVMonoViewer::mouseReleaseEvent(QMouseEvent* event)
{
    VInteractionEvent e = viewer_.newEvent();
    // The button just let go is no longer in buttons(); with none left, navigate sees no drag.
    fillPointer(e, event->pos(), event->buttons(), event->modifiers());
    viewer_.deliver(e, 0);
}

void qVMonoViewer::mouseMoveEvent(QMouseEvent* event)
{
    VInteractionEvent e = viewer_.newEvent();
    fillPointer(e, event->pos(), event->buttons(), event->modifiers());
    viewer_.deliver(e, 0);
}

void qVMonoViewer::wheelEvent(QWheelEvent* event)
{
    VInteractionEvent e = viewer_.newEvent();
    fillPointer(e, event->position().toPoint(), event->buttons(), event->modifiers());
    // Qt reports 120 for one notch of a usual wheel: 240 gives 2 steps, -120 gives -1, and what
    // falls short of a notch is cut off.
    const int steps = event->angleDelta().y() / 120;
    e.wheel = steps;
    viewer_.deliver(e, steps);
}

void qVMonoViewer::keyPressEvent(QKeyEvent* event)
{
    VInteractionEvent e = viewer_.newEvent();
    // A key event has no position of its own, so the cursor's is used, in the widget's
    // coordinates.
    const QPoint at = mapFromGlobal(QCursor::pos());
    fillPointer(e, at, QGuiApplication::mouseButtons(), event->modifiers());
    // Return and the keypad's Enter both give 13. Other keys give their character only when it is
    // ASCII; beyond that, key keeps its default and the character is found in text.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        e.key = 13;
    else if (!event->text().isEmpty() && event->text().at(0).unicode() < 128)
        e.key = static_cast<unsigned char>(event->text().at(0).unicode());
    e.keycode = static_cast<uint16_t>(event->nativeScanCode());
    e.text = event->text().toStdString();
    viewer_.deliver(e, 0);
}

// The grabber made here goes into each event of this viewer; offerPointer uses it to tell this
// viewer's events from others.
MonoViewer::MonoViewer(const std::string& name, QWidget* page, QToolBar* buttons)
    : VViewer(name), pool_(VNetwork::viewerPool(name)), buttons_(buttons),
      grabber_(new VInteractionEvent::InteractionGrabber)
{
    widget_ = new qVMonoViewer(*this, page);
    // The widget goes first in the page's box layout with a stretch of 1. On a page without such a
    // layout it stays a plain child.
    if (page && page->layout())
        if (auto* box = dynamic_cast<QBoxLayout*>(page->layout()))
            box->insertWidget(0, widget_, 1);
    // A change of the network is read now, so that its frame is drawn once, at the window's final
    // size; the data it brings may take a while, so the busy cursor stays until that frame is drawn.
    follower_ = std::make_unique<NetworkFollower>([this] {
        // A hidden view does no work here: its next frame runs updatePass from render.
        if (!widget_ || !widget_->isVisible())
            return;
        // Several changes before one frame share a single busy cursor.
        if (!busyUntilDrawn_)
            busyUntilDrawn_ = std::make_unique<qtarn::BusyCursor>();
        updatePass();
        widget_->update();
    });
}

MonoViewer::~MonoViewer()
{
    // The follower goes first, because its callback uses the widget and the busy cursor that are
    // taken down next.
    follower_.reset();
    busyUntilDrawn_.reset();
    // The actions are children of the window, not of this viewer, and their handlers hold `this`,
    // so they must not outlive it. Those the window has already deleted read as null.
    for (auto& action : actions_)
        delete action.second.data();
    delete widget_.data();
}

VInteractionEvent MonoViewer::newEvent() const
{
    VInteractionEvent event(++eventId_, grabber_);
    event.time = seconds();
    event.device = Name();
    return event;
}

// Gives the render objects visible in this viewer's pool, in drawing order. Callers rely on each
// entry being a VRenderObject and cast without a check.
std::vector<VObjectPtr> MonoViewer::scene() const
{
    std::vector<VObjectPtr> objects;
    for (const VObjectPtr& object : VObject::getObjects()) {
        const auto* render = dynamic_cast<const VRenderObject*>(object.rawptr());
        if (render && render->isVisible(pool_))
            objects.push_back(object);
    }
    // A stable sort keeps objects of equal order in the network's order, so their drawing sequence
    // does not change between frames.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const VObjectPtr& a, const VObjectPtr& b) { return a->getOrder() < b->getOrder(); });
    return objects;
}

// Widens the given box by the box of each visible object, so pass in an empty one. False means
// that no object had an extent, and the box is then untouched.
bool MonoViewer::sceneBox(Eagle::BoundingBox& box) const
{
    bool any = false;
    for (const VObjectPtr& object : scene()) {
        Eagle::BoundingBox own;
        if (static_cast<const VRenderObject*>(object.rawptr())->getBoundingBox(pool_, own) && !own.empty()) {
            box.include(own);
            any = true;
        }
    }
    return any;
}

// Reads the camera from the viewer's pool at each call, so a placement made by placeCamera shows
// at once. Without a camera object the default VCamera is returned.
VCamera MonoViewer::camera() const
{
    VCamera view;
    if (const ViewCamera* camera = findCamera()) {
        view.position = camera->observer.getValue(pool_, point(-2, 0, 0));
        view.lookAt = camera->lookat.getValue(pool_, point(0, 0, 0));
        // The headpoint is a point, not a direction: the default (-2,0,1) less the eye (-2,0,0)
        // gives up as (0,0,1). Whoever moves the eye has to move the headpoint with it.
        const point head = camera->headpoint.getValue(pool_, point(-2, 0, 1));
        view.up = Eagle::PhysicalSpace::bivector(head[0] - view.position[0], head[1] - view.position[1],
                                                 head[2] - view.position[2]);
        // A zoom that is no number would leave the frame blank: the last good one stays.
        const double zoom = camera->zoom.getValue(pool_, fieldOfView_);
        // The angle used is held between 1 and 140 degrees while the slot keeps what it was given:
        // 170 is drawn as 140.
        view.fieldOfView = std::clamp(std::isfinite(zoom) ? zoom : fieldOfView_, 1.0, 140.0);
    }
    return view;
}

View MonoViewer::currentView() const
{
    const VCamera eye = camera();
    View::Lens lens;
    double nearity = 0.5, farSafety = 1.5;
    if (const ViewCameraLens* cameraLens = findLens()) {
        lens.orthographic = cameraLens->orthographic.getValue(pool_, false);
        nearity = std::clamp(cameraLens->nearity.getValue(pool_, 0.5), 1e-3, 1.0);
        farSafety = std::max(cameraLens->farSafetyFactor.getValue(pool_, 1.5), 1.0);
    }
    const double toLook[3] = {eye.lookAt[0] - eye.position[0], eye.lookAt[1] - eye.position[1],
                              eye.lookAt[2] - eye.position[2]};
    // An eye on its look-at point would make both planes zero in an empty scene; the floor
    // prevents that.
    const double distance = std::max(length(toLook), 1e-6);
    Eagle::BoundingBox box;
    if (sceneBox(box)) {
        const point& c = box.center();
        const double toCentre[3] = {c[0] - eye.position[0], c[1] - eye.position[1], c[2] - eye.position[2]};
        const double extent[3] = {box.upper()[0] - box.lower()[0], box.upper()[1] - box.lower()[1],
                                  box.upper()[2] - box.lower()[2]};
        // The sphere around the box is used, so the planes fit from whichever side it is seen. The
        // small addition keeps a box without extent from giving radius 0.
        const double radius = length(extent) / 2 + 1e-3;
        const double centre = length(toCentre);
        // With the centre 100 away, radius 20, nearity 0.5 and factor 1.5, far is 180 and near 40.
        // With the eye inside the sphere the near value would be negative; then far * 1e-5 is
        // used, here 0.0018, which also limits how thinly the depth buffer is spread.
        lens.farDistance = (centre + radius) * farSafety;
        lens.nearDistance = std::max((centre - radius) * nearity, lens.farDistance * 1e-5);
    } else {
        lens.nearDistance = distance * 1e-2;
        lens.farDistance = distance * 1e2;
    }
    const QWidget* w = widget_;
    // With the widget gone the view is 1 by 1, so code dividing by its size still works.
    return View(eye, lens, w ? w->width() : 1, w ? w->height() : 1);
}

// Brings everything up to date before a frame and also after a network change or a fired action.
// It can run several times for one frame, so its steps remember what they have already carried
// out.
void MonoViewer::updatePass()
{
    for (const VObjectPtr& object : VObject::getObjects()) {
        if (object.rawptr() == this)
            continue;
        // Requests go out before the other steps, so that boxes, pointer inputs and actions are
        // read as the requests leave them.
        VRequest request(pool_);
        object->request(request, 0);
    }
    offerPointer();
    refreshActions();
    handleCameraActions();
    // A "ViewAll" asked of an empty scene waits until a pass finds a box. The flag is cleared even
    // when the camera has moved since, which drops the wish for good.
    if (viewAllPending_) {
        Eagle::BoundingBox box;
        if (sceneBox(box)) {
            viewAllPending_ = false;
            // Placed since the "ViewAll": the user's place stays.
            if (ValueRules<VCamera>::equal(camera(), cameraAtViewAll_))
                viewAll();
        }
    }
}

// Picks the "InputDevice" slots whose value in this pool is an interaction event; a slot without a
// value or with one of another type is left out.
std::vector<SlotPtr> MonoViewer::eventInputs(const std::vector<VObjectPtr>& objects) const
{
    std::vector<SlotPtr> inputs;
    for (const VObjectPtr& object : objects) {
        const SlotPtr slot = object->getSlot("InputDevice");
        const ValueBasePtr value = slot ? slot->getValueBase(pool_) : ValueBasePtr();
        // Each viewer's events stay in its own pool.
        if (value && value->getType() == typeid(VInteractionEvent))
            inputs.push_back(slot);
    }
    return inputs;
}

void MonoViewer::offerPointer()
{
    for (const SlotPtr& slot : eventInputs(scene())) {
        const ValueBasePtr value = slot->getValueBase(pool_);
        const auto* held = dynamic_cast<const VTypedValueBase<VInteractionEvent>*>(value.rawptr());
        if (!held)
            continue;
        VInteractionEvent event;
        held->getValue(event);
        // A slot that already holds an event of this viewer is left alone. The offer thus reaches
        // an input once, and a later pass does not overwrite a real event with a made-up one.
        if (event.grabber.getReferer() == grabber_.getReferer())
            continue;
        // Where the pointer was last seen, as if it had just moved there.
        event = newEvent();
        event.x = lastX_;
        event.y = lastY_;
        event.buttons = lastButtons_;
        setInPool(slot, pool_, event);
    }
}

// Eye, look-at and headpoint belong together; callers pass the eye plus the up direction as head.
// Without a camera object nothing happens.
void MonoViewer::placeCamera(const point& eye, const point& at, const point& head)
{
    const ViewCamera* camera = findCamera();
    if (!camera)
        return;
    // The camera's place is the viewer's own.
    setInPool(camera->observer, pool_, eye);
    setInPool(camera->lookat, pool_, at);
    setInPool(camera->headpoint, pool_, head);
}

void MonoViewer::viewAll()
{
    Eagle::BoundingBox box;
    // Nothing to frame yet: the camera's present place is noted so that updatePass can tell later
    // whether it was moved meanwhile.
    if (!sceneBox(box)) {
        viewAllPending_ = true;
        cameraAtViewAll_ = camera();
        return;
    }
    // Survey data is far wider than high: seen level, as the default camera and a level camera
    // of a script see it, it would be framed edge-on.
    frame(box, OverviewDescent);
}

// Frames the box from the side the camera is on now, raising the eye to at least `leastDescent`
// degrees above the horizontal if it stands lower.
void MonoViewer::frame(const Eagle::BoundingBox& box, double leastDescent)
{
    const VCamera now = camera();
    double dir[3] = {now.position[0] - now.lookAt[0], now.position[1] - now.lookAt[1], now.position[2] - now.lookAt[2]};
    double n = length(dir);
    // An eye on the look-at point gives no direction, so one diagonally from above stands in.
    if (n == 0) {
        dir[0] = -1, dir[1] = -1, dir[2] = 1;
        n = length(dir);
    }
    double up[3] = {now.up[0], now.up[1], now.up[2]};
    // dir runs from the look-at point to the eye, so the arcsine of its height share is the eye's
    // elevation. The clamp keeps rounding past 1 from giving NaN.
    if (std::asin(std::clamp(dir[2] / n, -1.0, 1.0)) * 180 / M_PI < leastDescent) {
        // The heading stays; looking straight up it is taken from the view's up.
        double east = dir[0], north = dir[1];
        if (std::hypot(east, north) < 1e-9 * n)
            east = -up[0], north = -up[1];
        // Neither the direction nor the up vector has a horizontal part; a fixed heading avoids
        // dividing by zero below.
        if (std::hypot(east, north) == 0)
            east = -1, north = -1;
        // Keeps the heading and sets the elevation: (-2,0,0) with 30 degrees becomes about
        // (-0.87,0,0.5), already of length 1.
        const double heading = std::hypot(east, north), angle = leastDescent * M_PI / 180;
        dir[0] = east / heading * std::cos(angle), dir[1] = north / heading * std::cos(angle);
        dir[2] = std::sin(angle);
        up[0] = 0, up[1] = 0, up[2] = 1;
    }
    frameAlong(box, dir, up);
}

// Places the camera along dir so that the sphere around the box fits the view. dir may have any
// length but zero; it points from the box to the eye.
void MonoViewer::frameAlong(const Eagle::BoundingBox& box, const double* dir, const double* up)
{
    const VCamera now = camera();
    const double n = length(dir);
    const double extent[3] = {box.upper()[0] - box.lower()[0], box.upper()[1] - box.lower()[1],
                              box.upper()[2] - box.lower()[2]};
    const double radius = std::max(length(extent) / 2, 1e-3);
    const QWidget* w = widget_;
    const double aspect = w && w->height() > 0 ? double(w->width()) / w->height() : 1.0;
    // The field of view is the full vertical angle in degrees, so dividing by 360 gives half of it
    // in radians.
    double half = now.fieldOfView * M_PI / 360;
    // In a window taller than wide the horizontal angle is the narrower one and decides: 60
    // degrees at aspect 0.5 leaves a half angle of about 16 instead of 30.
    if (aspect < 1)
        half = std::atan(std::tan(half) * aspect);
    // The sine, not the tangent, because the edges of the view touch the sphere's side. Radius 10
    // at a half angle of 30 degrees gives 20, and 21 with the margin.
    const double distance = radius / std::sin(half) * 1.05;
    const point& c = box.center();
    const point eye(c[0] + dir[0] / n * distance, c[1] + dir[1] / n * distance, c[2] + dir[2] / n * distance);
    placeCamera(eye, c, point(eye[0] + up[0], eye[1] + up[1], eye[2] + up[2]));
}

// Carries out each camera action fired since the last pass, then takes over zoom and outside
// camera. The order decides when several come together: each step starts from the camera the one
// before has placed.
void MonoViewer::handleCameraActions()
{
    const ViewCamera* cam = findCamera();
    if (!cam)
        return;
    struct Axis {
        const TypedSlot<ActionPtr>* slot;
        double eye[3];
        double up[3];
    };
    // eye is the side the camera goes to, up the direction shown upward. Top and bottom use the y
    // axis, as z would lie along the line of sight.
    const Axis axes[] = {
        {&cam->topView, {0, 0, 1}, {0, 1, 0}},    {&cam->bottomView, {0, 0, -1}, {0, 1, 0}},
        {&cam->frontView, {0, -1, 0}, {0, 0, 1}}, {&cam->backView, {0, 1, 0}, {0, 0, 1}},
        {&cam->leftView, {-1, 0, 0}, {0, 0, 1}},  {&cam->rightView, {1, 0, 0}, {0, 0, 1}},
    };
    // An action counts as fired when its slot holds another action object than at the last look.
    // The address is remembered by slot name, so a second pass for the same frame does not fire it
    // again; an empty slot does not fire.
    auto triggered = [&](const TypedSlot<ActionPtr>& slot) {
        const ActionPtr action = slot.getValue(pool_, ActionPtr());
        const void* now = action.getReferer();
        const void*& seen = seenActions_[slot->getSlotName()];
        if (!now || now == seen)
            return false;
        seen = now;
        return true;
    };
    // Looking along an axis, the whole scene in view; an empty scene is turned about the look-at.
    const Axis observed[] = {
        {&cam->observeFromXNegative, {-1, 0, 0}, {0, 0, 1}}, {&cam->observeFromXPositive, {1, 0, 0}, {0, 0, 1}},
        {&cam->observeFromYNegative, {0, -1, 0}, {0, 0, 1}}, {&cam->observeFromYPositive, {0, 1, 0}, {0, 0, 1}},
        {&cam->observeFromZNegative, {0, 0, -1}, {0, 1, 0}}, {&cam->observeFromZPositive, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Axis& axis : observed)
        if (triggered(*axis.slot)) {
            Eagle::BoundingBox box;
            if (sceneBox(box))
                frameAlong(box, axis.eye, axis.up);
            else
                turnTo(axis.eye, axis.up);
        }
    // Unlike the views above, these keep the distance and the look-at point. All slots are tested,
    // so of several fired together the last in the list stands.
    for (const Axis& axis : axes)
        if (triggered(*axis.slot))
            turnTo(axis.eye, axis.up);
    // Coming after the axis views, this frames the scene from the side they have just set, raised
    // where that is too level.
    if (triggered(cam->viewAll))
        viewAll();
    // After a view of all asked for at the same time: the detail is the narrower wish.
    for (const auto& [action, volume] :
         {std::pair(&cam->viewDetail, &cam->detailVolume), std::pair(&cam->viewDetail2, &cam->detailVolume2)})
        if (triggered(*action))
            if (const BoxPtr detail = volume->getValue(pool_, {}))
                if (!detail->empty())
                    frame(*detail);
    // A zoom given that is no number is refused: the value it came in, the viewer's own or the
    // global one, gets back the one the view has.
    const double zoom = cam->zoom.getValue(pool_, fieldOfView_);
    // The remembered zoom is what camera() falls back on when the slot holds no number.
    if (std::isfinite(zoom))
        fieldOfView_ = zoom;
    else if (const ParameterPtr& parameter = cam->zoom->getParameter())
        cam->zoom << (parameter->isPerPool() && parameter->getLocalValue(pool_, cam->zoom->getMember(), false)
                          ? pool_
                          : ValuePoolPtr())
                  << fieldOfView_;
    // A new camera from outside places this one; what it holds at the first look is where the
    // scripts left it before they placed the camera, not a move. One with a member that is no
    // number is refused whole: the view keeps its place and zoom.
    const VCamera given = cam->inputCamera.getValue(pool_, VCamera());
    // Only a change since the last pass moves the view. A slot that keeps its value does not pull
    // the user back after navigating.
    if (inputCameraSeen_ && !ValueRules<VCamera>::equal(given, inputCamera_) && finite(given)) {
        placeCamera(
            given.position, given.lookAt,
            point(given.position[0] + given.up[0], given.position[1] + given.up[1], given.position[2] + given.up[2]));
        // Slot and remembered zoom change together, since the remembered one was taken above,
        // before the new camera came in.
        setInPool(cam->zoom, pool_, given.fieldOfView);
        fieldOfView_ = given.fieldOfView;
    }
    // Noted even when refused, so the next value is compared with what was really given last.
    inputCamera_ = given;
    inputCameraSeen_ = true;
}

void MonoViewer::turnTo(const double* eyeSide, const double* up)
{
    const VCamera now = camera();
    const double toLook[3] = {now.lookAt[0] - now.position[0], now.lookAt[1] - now.position[1],
                              now.lookAt[2] - now.position[2]};
    // The distance stays, but at least 1e-3 so that the eye does not land on the look-at point.
    // Looking at (10,0,0) from 5 away, the top view puts the eye at (10,0,5).
    const double d = std::max(length(toLook), 1e-3);
    const point eye(now.lookAt[0] + eyeSide[0] * d, now.lookAt[1] + eyeSide[1] * d, now.lookAt[2] + eyeSide[2] * d);
    placeCamera(eye, now.lookAt, point(eye[0] + up[0], eye[1] + up[1], eye[2] + up[2]));
}

// Makes, updates and removes tool bar actions so that they match the action slots of the network.
// It runs in each pass, so changed texts and shortcuts show without a rebuild.
void MonoViewer::refreshActions()
{
    if (!buttons_)
        return;
    // The keys met in this pass; actions whose key is not among them are removed at the end.
    std::map<std::string, bool> present;
    for (const VObjectPtr& object : VObject::getObjects()) {
        for (const SlotPtr& slot : object->getSlots()) {
            const ValueBasePtr value = slot->getValueBase(ValuePoolPtr());
            if (!value || value->getType() != typeid(ActionPtr))
                continue;
            const std::string icon = slotPropertyText(slot, "icon"), tip = slotPropertyText(slot, "tooltip"),
                              display = slotPropertyText(slot, "DisplayName"),
                              shortcut = slotPropertyText(slot, "shortcut");
            // A tooltip alone does not make an action: it takes an icon, a display name or a
            // shortcut.
            if (icon.empty() && display.empty() && shortcut.empty())
                continue;
            const std::string key = object->Name() + "." + slot->getSlotName();
            present[key] = true;
            QPointer<QAction>& action = actions_[key];
            // Null for a new key and also when the action was deleted elsewhere; both cases make
            // it again.
            if (!action) {
                action = new QAction(buttons_->window());
                action->setObjectName(QString::fromStdString(key));
                action->setShortcutContext(Qt::ApplicationShortcut);
                // The handler keeps names rather than the slot, so the action still works after
                // its object was made anew under the same name.
                const std::string objectName = object->Name(), slotName = slot->getSlotName();
                QObject::connect(action, &QAction::triggered,
                                 [this, objectName, slotName] { carryOut(objectName, slotName); });
            }
            // The display name comes first, then the tooltip, then the slot's own name, so a
            // button without an icon still has a text.
            std::string text = display.empty() ? tip : display;
            if (text.empty())
                text = slot->getSlotName();
            action->setText(QString::fromStdString(text));
            action->setToolTip(QString::fromStdString(tip.empty() ? display : tip));
            action->setShortcut(QKeySequence(QString::fromStdString(shortcut)));
            // An icon file that is not there would leave a blank button: without an icon the
            // button shows its text. Looked up when the icon's name changes, not every frame.
            const QString iconName = QString::fromStdString(icon);
            if (action->property("iconName").toString() != iconName) {
                const QIcon picture(iconName);
                action->setIcon(picture.availableSizes().isEmpty() ? QIcon() : picture);
                action->setProperty("iconName", iconName);
            }
            // A slot with only a shortcut gets no button; its action goes on the window alone.
            const bool onBar = !icon.empty() || !display.empty();
            if (onBar && !buttons_->actions().contains(action))
                buttons_->addAction(action);
            // On the window too, so the shortcut works while the bar is hidden.
            if (!buttons_->window()->actions().contains(action))
                buttons_->window()->addAction(action);
        }
    }
    for (auto it = actions_.begin(); it != actions_.end();) {
        if (!present.count(it->first)) {
            // Gone from the bar and the keys now, deleted later: this pass may run from the
            // action's own trigger.
            if (QAction* gone = it->second) {
                gone->setShortcut(QKeySequence());
                gone->setVisible(false);
                gone->deleteLater();
            }
            // erase returns the next entry, hence no step forward in this branch.
            it = actions_.erase(it);
        } else
            ++it;
    }
}

void MonoViewer::carryOut(const std::string& object, const std::string& slot)
{
    // The action is fired even while the view is hidden; only the work for a frame is left out
    // then.
    triggerAction(object, slot, pool_);
    // A key of the view's pressed on another page waits for the view's next frame.
    if (!widget_ || !widget_->isVisible())
        return;
    // The camera moves now rather than at the next paint. The paint runs the pass again, which
    // finds the action already seen.
    updatePass();
    widget_->update();
}

// Takes the size in device pixels and needs a current context.
void MonoViewer::clear(double width, double height)
{
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glClearColor(0.18f, 0.2f, 0.24f, 1.0f);
    // Depth 1 is the far plane; sense reads it where nothing was drawn.
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void MonoViewer::render()
{
    // Comes before the view is taken, because it can move the camera and change the scene.
    updatePass();
    const View view = currentView();
    // Kept for sense and navigate: the depth on screen only fits the view it was drawn with, not a
    // camera moved since.
    lastView_ = view;
    // OpenGL works in device pixels: a widget 800 wide at ratio 1.5 is cleared over 1200.
    const qreal ratio = widget_->devicePixelRatioF();
    clear(widget_->width() * ratio, widget_->height() * ratio);
    glEnable(GL_DEPTH_TEST);
    // At equal depth the later object wins, so the order of the scene decides between surfaces
    // that coincide.
    glDepthFunc(GL_LEQUAL);
    VRenderContext context(pool_, view, widget_->getRenderBasin());
    for (const VObjectPtr& object : scene())
        static_cast<const VRenderObject*>(object.rawptr())->environment_render(context);
    ++framesDrawn_;
    busyUntilDrawn_.reset();
}

RenderAble::SensorView MonoViewer::sense(int x, int y)
{
    const View& view = lastView_;
    // Stays at the far plane when the pointer is outside the widget or nothing can be read yet.
    float depth = 1.0f;
    if (widget_ && glReady_ && x >= 0 && y >= 0 && x < widget_->width() && y < widget_->height()) {
        // Input arrives outside painting, when the context is not current; this also binds the
        // widget's own framebuffer for the read.
        widget_->makeCurrent();
        const qreal ratio = widget_->devicePixelRatioF();
        // OpenGL counts rows from the bottom: in a widget 600 high, y 0 reads row 599 at ratio 1
        // and row 1198 at ratio 2.
        const int px = int(x * ratio), py = int((widget_->height() - 1 - y) * ratio);
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        widget_->doneCurrent();
    }
    // The pixel's centre as a share of the view, with y upward: pixel (0,0) of a 100 by 100 view
    // becomes (0.005, 0.995).
    const double ux = (x + 0.5) / view.width(), uy = 1.0 - (y + 0.5) / view.height();
    return RenderAble::SensorView(view, x, y, depth, view.UnifiedScreenToWorld(ux, uy, depth));
}

// Hands one input event to the scene and the camera, then notes it as the last one. The objects
// are told what lies under the pointer before they get the event.
void MonoViewer::deliver(VInteractionEvent event, int wheelSteps)
{
    const RenderAble::SensorView sensor = sense(event.x, event.y);
    const std::vector<VObjectPtr> objects = scene();
    for (const VObjectPtr& object : objects)
        static_cast<VRenderObject*>(object.rawptr())->getSensorInfo(pool_, sensor);
    for (const SlotPtr& slot : eventInputs(objects))
        setInPool(slot, pool_, event);
    // The camera comes after the objects' inputs, so it is asked whether it may use the event once
    // they have been given it.
    if (const ViewCamera* camera = findCamera())
        if (event.mayuse(camera))
            navigate(event, wheelSteps);
    // Updated only after navigate, which measures a drag from the position before.
    lastX_ = event.x;
    lastY_ = event.y;
    lastButtons_ = event.buttons;
    if (widget_)
        widget_->update();
}

// Zooms, orbits or shifts by changing the look-at point or the vector from it to the eye, then
// places the camera from both.
void MonoViewer::navigate(const VInteractionEvent& event, int wheelSteps)
{
    const VCamera now = camera();
    double back[3] = {now.position[0] - now.lookAt[0], now.position[1] - now.lookAt[1],
                      now.position[2] - now.lookAt[2]};
    double up[3] = {now.up[0], now.up[1], now.up[2]};
    const double distance = length(back);
    // Without a distance there is no direction to scale or to turn.
    if (distance == 0)
        return;
    const int dx = event.x - lastX_, dy = event.y - lastY_;
    // A drag needs the same buttons as the event before and a real move, so a press far from the
    // last position does not make the view jump.
    const bool dragging = event.buttons != 0 && event.buttons == lastButtons_ && (dx || dy);
    point at = now.lookAt;
    if (wheelSteps) {
        // Each step forward leaves 85 percent of the distance, two leave about 72, and one step
        // back gives about 118. The eye nears the look-at point without passing it.
        const double scale = std::pow(0.85, wheelSteps);
        for (double& v : back)
            v *= scale;
    } else if (dragging && (event.buttons & VInteractionEvent::LeftButton)) {
        // Orbit the look-at point: left and right about the horizon's up, up and down about the side.
        double vertical[3] = {0, 0, 1};
        if (const ViewCamera* cam = findCamera()) {
            const Eagle::PhysicalSpace::bivector h =
                cam->horizon.getValue(pool_, Eagle::PhysicalSpace::bivector(0, 0, 1));
            const double given[3] = {h[0], h[1], h[2]}, n = length(given);
            // No direction in it (zero or not a number): the vertical stays.
            if (n > 0 && std::isfinite(n))
                for (int i = 0; i < 3; ++i)
                    vertical[i] = given[i] / n;
        }
        // One pixel turns by 0.01 radian, so 100 pixels are about 57 degrees. The minus sends the
        // eye left when the pointer goes right, so the scene follows the pointer. back and up turn
        // together to keep the view from rolling.
        rotate(back, vertical, -dx * 0.01);
        rotate(up, vertical, -dx * 0.01);
        double side[3] = {up[1] * back[2] - up[2] * back[1], up[2] * back[0] - up[0] * back[2],
                          up[0] * back[1] - up[1] * back[0]};
        const double n = length(side);
        // With up along the line of sight there is no side axis; the tilt is then left out and the
        // turn stays.
        if (n > 0) {
            for (double& v : side)
                v /= n;
            rotate(back, side, dy * 0.01);
            rotate(up, side, dy * 0.01);
        }
    } else if (dragging && (event.buttons & (VInteractionEvent::RightButton | VInteractionEvent::MiddleButton))) {
        // Move the camera across the view, as far as the pointer moved on the look-at plane.
        const View& view = lastView_;
        // Both points are taken at the look-at point's depth, so it follows the pointer at that
        // distance. Dragging 80 pixels right in a view 800 wide compares 0.5 with 0.4 and moves
        // the look-at point a tenth of the width to the left.
        const point a = view.UnifiedScreenToWorld(0.5, 0.5, view.WorldToUnifiedScreen(at)[2]);
        const point b = view.UnifiedScreenToWorld(0.5 - double(dx) / view.width(), 0.5 + double(dy) / view.height(),
                                                  view.WorldToUnifiedScreen(at)[2]);
        at = point(at[0] + b[0] - a[0], at[1] + b[1] - a[1], at[2] + b[2] - a[2]);
    } else
        return;
    // After a shift `back` is unchanged, so distance and direction stay; after a zoom or an orbit
    // the look-at point does.
    const point eye(at[0] + back[0], at[1] + back[1], at[2] + back[2]);
    placeCamera(eye, at, point(eye[0] + up[0], eye[1] + up[1], eye[2] + up[2]));
}

QImage MonoViewer::grabFrame()
{
    // Qt draws the frame for this through paintGL, so a waiting camera action is carried out
    // first. The image is null once the widget is gone.
    return widget_ ? widget_->grabFramebuffer() : QImage();
}

} // namespace Wizt
