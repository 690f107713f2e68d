#pragma once
// The camera objects of the 3D view. "Camera" holds where the viewer stands ("observer"), what it
// looks at ("lookat"), a point above the observer that gives the up direction ("headpoint") and the
// vertical angle ("zoom"), each per viewer, the view actions and the boxes "ViewDetail" and
// "ViewDetail2" frame; "CameraLens" the projection. Viewers read them in their own value pool and
// carry out the actions.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/Renderable.hpp>
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

using ActionPtr = Kelbo::StrongPtr<VAction, VAction>;
using BoxPtr = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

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
    // looks in; "ViewDetail2" likewise "DetailVolume2".
    TypedSlot<BoxPtr> detailVolume;
    TypedSlot<ActionPtr> viewDetail;
    TypedSlot<BoxPtr> detailVolume2;
    TypedSlot<ActionPtr> viewDetail2;
    // The six axis views, in the order of View::AxisView: they turn about the look-at point.
    TypedSlot<ActionPtr> topView, bottomView, frontView, backView, leftView, rightView;
    // Looking along an axis from its negative or positive side, framing the scene as "ViewAll" does.
    TypedSlot<ActionPtr> observeFromXNegative, observeFromXPositive, observeFromYNegative, observeFromYPositive,
        observeFromZNegative, observeFromZPositive;
    // A camera given from outside: each new value places the viewer's camera there.
    TypedSlot<VCamera> inputCamera;
    // The up direction the navigation keeps: turning left and right goes about it.
    TypedSlot<Eagle::PhysicalSpace::bivector> horizon;
    // Kept for the scripts: the pointer devices a meta viewer hands on, and how finely they move.
    TypedSlot<double> sensitivity;
    TypedSlot<VInteractionEvent> mouse;
    TypedSlot<VMultiPointerDevice> multiPointerDevice;
    TypedSlot<bool> visibility;
    VOutput<Renderable> renderable;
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
    TypedSlot<bool> visibility;
    VOutput<Renderable> renderable;
};

// "CameraTripod": kept for the scripts, which set its slots.
class QTARN_API ViewCameraTripod : public VObject {
public:
    ViewCameraTripod();
    ~ViewCameraTripod() override;

    TypedSlot<bool> visibility;
    VOutput<Renderable> renderable;
};

// "HeadShine", the light that goes with the eye: its strength, its highlight and where it stands in
// the eye's frame. Kept for the scripts; the displays light the scene from the eye.
class QTARN_API ViewHeadShine : public VObject {
public:
    ViewHeadShine();
    ~ViewHeadShine() override;

    TypedSlot<double> intensity;
    TypedSlot<double> specular;
    TypedSlot<Eagle::PhysicalSpace::point> positionmv;
    TypedSlot<bool> visibility;
    VOutput<Renderable> renderable;
};

} // namespace Wizt
