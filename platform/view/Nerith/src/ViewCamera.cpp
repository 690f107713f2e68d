/*
 * Defines the objects that set up the 3D view: camera, lens, tripod and head light. Each
 * constructor only names its object and gives the slots their starting values; no view is computed
 * here. The name strings matter beyond display, because triggerAction looks up both object and
 * slot by name, so a renamed one is no longer found.
 */
#include <Nerith/ViewCamera.hpp>

#include <Kravo/GeometryTraits.hpp>

namespace Wizt {

using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

// The three starting points belong together. From observer (-2, 0, 0) to lookat (0, 0, 0) the view
// runs along +x over a distance of 2, and headpoint minus observer is (0, 0, 1), at right angles
// to it. Moving observer alone would change both directions. The action slots start with an empty
// ActionPtr, since a new action put in one is its trigger.
ViewCamera::ViewCamera()
    : VObject("Camera", 0, CreationPreferencesPtr()), observer(this, "observer", point(-2, 0, 0), 1),
      lookat(this, "lookat", point(0, 0, 0), 1), headpoint(this, "headpoint", point(-2, 0, 1), 1),
      zoom(this, "zoom", 45.0, 1), viewAll(this, "ViewAll", ActionPtr(), 0),
      detailVolume(this, "DetailVolume", BoxPtr(), 1), viewDetail(this, "ViewDetail", ActionPtr(), 0),
      detailVolume2(this, "DetailVolume2", BoxPtr(), 1), viewDetail2(this, "ViewDetail2", ActionPtr(), 0),
      topView(this, "TopView", ActionPtr(), 0), bottomView(this, "BottomView", ActionPtr(), 0),
      frontView(this, "FrontView", ActionPtr(), 0), backView(this, "BackView", ActionPtr(), 0),
      leftView(this, "LeftView", ActionPtr(), 0), rightView(this, "RightView", ActionPtr(), 0),
      observeFromXNegative(this, "ObserveFromXNegative", ActionPtr(), 0),
      observeFromXPositive(this, "ObserveFromXPositive", ActionPtr(), 0),
      observeFromYNegative(this, "ObserveFromYNegative", ActionPtr(), 0),
      observeFromYPositive(this, "ObserveFromYPositive", ActionPtr(), 0),
      observeFromZNegative(this, "ObserveFromZNegative", ActionPtr(), 0),
      observeFromZPositive(this, "ObserveFromZPositive", ActionPtr(), 0),
      inputCamera(this, "InputCamera", VCamera(), 2), horizon(this, "horizon", bivector(0, 0, 1), 2),
      sensitivity(this, "Sensitivity", 5e-7, 3), mouse(this, "mouse", VInteractionEvent(), 4),
      multiPointerDevice(this, "MultiPointerDevice", VMultiPointerDevice(), 4), visibility(this, "visibility", true, 1),
      renderable(this, "renderable", Renderable{"Camera"}, CreationPreferencesPtr())
{
}

ViewCamera::~ViewCamera() = default;

// Orthographic starts off; nearity 0.5 and farSafetyFactor 1.5 are plain starting values that can
// be changed through their slots.
ViewCameraLens::ViewCameraLens()
    : VObject("CameraLens", 0, CreationPreferencesPtr()), orthographic(this, "Orthographic", false, 1),
      nearity(this, "nearity", 0.5, 3), farSafetyFactor(this, "farSafetyFactor", 1.5, 3),
      crossSectionDepth(this, "CrossSectionDepth", 0.0, 2), visibility(this, "visibility", true, 1),
      renderable(this, "renderable", Renderable{"CameraLens"}, CreationPreferencesPtr())
{
}

ViewCameraLens::~ViewCameraLens() = default;

ViewCameraTripod::ViewCameraTripod()
    : VObject("CameraTripod", 0, CreationPreferencesPtr()), visibility(this, "visibility", true, 1),
      renderable(this, "renderable", Renderable{"CameraTripod"}, CreationPreferencesPtr())
{
}

ViewCameraTripod::~ViewCameraTripod() = default;

// Intensity and specular both start at 0.8, in separate slots, so one can change without the
// other.
ViewHeadShine::ViewHeadShine()
    : VObject("HeadShine", 0, CreationPreferencesPtr()), intensity(this, "intensity", 0.8, 1),
      specular(this, "specular", 0.8, 1), positionmv(this, "positionmv", point(0, 0, 1), 2),
      visibility(this, "visibility", true, 1),
      renderable(this, "renderable", Renderable{"HeadShine"}, CreationPreferencesPtr())
{
}

ViewHeadShine::~ViewHeadShine() = default;

} // namespace Wizt
