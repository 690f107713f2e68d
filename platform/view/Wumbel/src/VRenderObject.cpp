/*
 * Gives every render object its "visibility" and "chart" inputs and does-nothing defaults for
 * drawing, bounds and sensor text. The constructor creates the inputs through addInput and keeps
 * their slots; isVisible and getChart later read them for a given pool through valueIn, which
 * falls back to the same defaults.
 */
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VValueParameter.hpp>

#include <Lattix/Grid.hpp>

namespace Wizt {

namespace {
// The base's inputs are made here, not through typed slots, so the library registers no slot
// creator of its own: a module's objects use the creators of the module.
template <class T> SlotPtr addInput(VRenderObject* object, const std::string& name, const T& initial, int expertLevel)
{
    ParameterPtr parameter(new VValueParameter<T>(initial, name, CreationPreferencesPtr()));
    parameter->setCreator(object);
    SlotPtr slot = VSlotGlobals::addParameter(object, name, expertLevel, parameter, true);
    // Without a slot the object still works, because valueIn then answers with the fallback.
    if (slot)
        slot->clearFlags(VSlot::Unclaimed);
    return slot;
}

template <class T> T valueIn(const SlotPtr& slot, const ValuePoolPtr& pool, const T& fallback)
{
    if (!slot)
        return fallback;
    // This reference keeps the value object alive until its content has been copied into the
    // result.
    const ValueBasePtr current = slot->getValueBase(pool);
    // A value of another type gives a null cast and so the fallback, not an error.
    const auto* typed = dynamic_cast<const VValue<T>*>(current.rawptr());
    return typed ? typed->value : fallback;
}
} // namespace

VRenderObject::VRenderObject(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : VObject(name, order, preferences)
{
    visibility_ = addInput(this, "visibility", DefaultVisibility, 1);
    chart_ = addInput(this, "chart", defaultChart(), 4);
}

VRenderObject::~VRenderObject() = default;

VChart VRenderObject::defaultChart()
{
    return VChart(Fiber::Chart::defaultName(std::string()));
}

void VRenderObject::environment_render(VRenderContext&) const {}

bool VRenderObject::getBoundingBox(const ValuePoolPtr&, Eagle::BoundingBox&) const
{
    // False tells the caller that there is no box; the argument is left untouched.
    return false;
}

std::string VRenderObject::getSensorInfo(const ValuePoolPtr&, const RenderAble::SensorView&)
{
    return std::string();
}

bool VRenderObject::isVisible(const ValuePoolPtr& pool) const
{
    return valueIn(visibility_, pool, DefaultVisibility);
}

VChart VRenderObject::getChart(const ValuePoolPtr& pool) const
{
    return valueIn(chart_, pool, defaultChart());
}

} // namespace Wizt
