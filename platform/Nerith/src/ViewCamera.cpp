/*
 * Builds the camera, lens and inert objects by giving their slots names and start values. There is
 * no further logic here: the objects only hold what viewers read.
 */
#include <Wizt/ViewCamera.hpp>

#include <Wizt/GeometryTraits.hpp>

namespace Wizt {

using Eagle::PhysicalSpace::point;

// The start values fit together: from (-2,0,0) the observer looks along +x at the origin, and the
// headpoint one unit above it makes +z the up direction. The actions and the detail box start as
// null pointers.
ViewCamera::ViewCamera()
    : VObject("Camera", 0, CreationPreferencesPtr()), observer(this, "observer", point(-2, 0, 0), 1),
      lookat(this, "lookat", point(0, 0, 0), 1), headpoint(this, "headpoint", point(-2, 0, 1), 1),
      zoom(this, "zoom", 45.0, 1), viewAll(this, "ViewAll", ActionPtr(), 0),
      detailVolume(this, "DetailVolume", Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>(), 1),
      viewDetail(this, "ViewDetail", ActionPtr(), 0), topView(this, "TopView", ActionPtr(), 0),
      bottomView(this, "BottomView", ActionPtr(), 0), frontView(this, "FrontView", ActionPtr(), 0),
      backView(this, "BackView", ActionPtr(), 0), leftView(this, "LeftView", ActionPtr(), 0),
      rightView(this, "RightView", ActionPtr(), 0)
{
}

ViewCamera::~ViewCamera() = default;

ViewCameraLens::ViewCameraLens()
    : VObject("CameraLens", 0, CreationPreferencesPtr()), orthographic(this, "Orthographic", false, 1),
      nearity(this, "nearity", 0.5, 3), farSafetyFactor(this, "farSafetyFactor", 1.5, 3),
      crossSectionDepth(this, "CrossSectionDepth", 0.0, 2)
{
}

ViewCameraLens::~ViewCameraLens() = default;

ViewInertObject::ViewInertObject(const std::string& name) : VObject(name, 0, CreationPreferencesPtr()) {}
ViewInertObject::~ViewInertObject() = default;

} // namespace Wizt
