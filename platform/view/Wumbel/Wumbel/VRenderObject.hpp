#pragma once
// Objects that draw into the viewers. Besides being network objects they can be connected, keep a
// state per viewer, are saved with the network and show a status line. Every render object has
// the inputs "visibility" (whether it draws and takes interaction; true) and "chart" (the
// coordinate chart of the grids it works in; the data model's Cartesian chart).
#include <Hoxel/BoundingBox.hpp>
#include <Wumbel/RenderAble.hpp>
#include <Driftel/StatusIndicator.hpp>
#include <Kravo/VChart.hpp>
#include <Driftel/VConnectable.hpp>
#include <Driftel/VObject.hpp>
#include <Driftel/VSaveable.hpp>
#include <Wumbel/VRenderContext.hpp>
#include <Driftel/VStateCreator.hpp>

#include <string>

namespace Wizt {

class QTARN_API VRenderObject : public VObject,
                                public virtual VConnectable,
                                public virtual VStateCreatorBase,
                                public virtual VSaveable,
                                public StatusIndicator {
public:
    // `order` sorts the objects of a scene for drawing, lowest first (see VObject::getOrder).
    VRenderObject(const std::string& name, int order, const CreationPreferencesPtr& preferences);
    ~VRenderObject() override;

    // The initial values of the base's inputs.
    static constexpr bool DefaultVisibility = true;
    static VChart defaultChart();

    // The inputs' values in the pool, or their initial values.
    bool isVisible(const ValuePoolPtr& pool) const;
    VChart getChart(const ValuePoolPtr& pool) const;

    // Draws the object in a viewer's frame (with its GL context current); nothing by default.
    virtual void environment_render(VRenderContext& context) const;
    // Grows `box` by what the object draws in the pool; false when it draws nothing.
    virtual bool getBoundingBox(const ValuePoolPtr& pool, Eagle::BoundingBox& box) const;
    // Told where the pointer is before each interaction event; answers a line for the status bar
    // or nothing.
    virtual std::string getSensorInfo(const ValuePoolPtr& pool, const RenderAble::SensorView& sensor);

    const SlotPtr& visibilitySlot() const { return visibility_; }
    const SlotPtr& chartSlot() const { return chart_; }

private:
    SlotPtr visibility_;
    SlotPtr chart_;
};

} // namespace Wizt
