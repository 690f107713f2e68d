#pragma once
// The camera objects of the 3D view. "Camera" holds where the viewer stands ("observer"), what it
// looks at ("lookat"), a point above the observer that gives the up direction ("headpoint") and the
// vertical angle ("zoom"), each per viewer, the view actions and the box "ViewDetail" frames;
// "CameraLens" the projection. Viewers read them in their own value pool and carry out the actions.
#include <Eagle/BoundingBox.hpp>
#include <Eagle/PhysicalSpace.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VAction.hpp>
#include <Wizt/VObject.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

using ActionPtr = Kelbo::StrongPtr<VAction, VAction>;

class QTARN_API ViewCamera : public VObject {
public:
    ViewCamera();
    ~ViewCamera() override;

    TypedSlot<Eagle::PhysicalSpace::point> observer;
    TypedSlot<Eagle::PhysicalSpace::point> lookat;
    TypedSlot<Eagle::PhysicalSpace::point> headpoint;
    TypedSlot<double> zoom;
    TypedSlot<ActionPtr> viewAll;
    // "ViewDetail" frames the box "DetailVolume" (none until set) from the direction the camera
    // looks in.
    TypedSlot<Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>> detailVolume;
    TypedSlot<ActionPtr> viewDetail;
    // The six axis views, in the order of View::AxisView.
    TypedSlot<ActionPtr> topView, bottomView, frontView, backView, leftView, rightView;
};

class QTARN_API ViewCameraLens : public VObject {
public:
    ViewCameraLens();
    ~ViewCameraLens() override;

    TypedSlot<bool> orthographic;
    // The near plane as a share of the distance to the scene's near side; the far plane's margin.
    TypedSlot<double> nearity;
    TypedSlot<double> farSafetyFactor;
    TypedSlot<double> crossSectionDepth;
};

// "CameraTripod" and "HeadShine": kept for the scripts, which set their slots; the viewer lights
// the scene from the eye.
class QTARN_API ViewInertObject : public VObject {
public:
    explicit ViewInertObject(const std::string& name);
    ~ViewInertObject() override;
};

} // namespace Wizt
