#pragma once
// A measuring tool driven as a viewer drives it, but without a window: sensor queries with
// synthetic pointer positions and depths, events on "InputDevice" and triggered actions, all in a
// value pool of the test's own, with a pointer (grabber) of its own.
#include <Kravo/GeometryTraits.hpp>
#include <Wumbel/RenderAble.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Driftel/VStateCreator.hpp>
#include <objectmodel/VTypedValueBase.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace gaugework {

// The value of a tool's input or output in the pool.
inline Wizt::ValueBasePtr valueOf(const Wizt::VObject& tool, const Wizt::ValuePoolPtr& pool, const char* name)
{
    if (const Wizt::SlotPtr slot = tool.getSlot(name))
        return slot->getValueBase(pool);
    const Wizt::ParameterPtr output = tool.getOutput(name);
    return output ? output->getValueBase(pool, std::string(), output->isPerPool()) : Wizt::ValueBasePtr();
}

// A point of a tool's input or output in the pool; not-a-number when there is none.
inline Eagle::PhysicalSpace::point pointOf(const Wizt::VObject& tool, const Wizt::ValuePoolPtr& pool, const char* name)
{
    const auto* typed =
        dynamic_cast<const Wizt::VTypedValueBase<Eagle::PhysicalSpace::point>*>(valueOf(tool, pool, name).rawptr());
    const double nan = std::nan("");
    Eagle::PhysicalSpace::point p(nan, nan, nan);
    if (typed)
        typed->getValue(p);
    return p;
}

class ToolDriver {
public:
    using point = Eagle::PhysicalSpace::point;

    ToolDriver(const std::string& creator, const std::string& name)
        : object(Wizt::VCreatorBase::createObject(creator, name)),
          render(dynamic_cast<Wizt::VRenderObject*>(object.rawptr())), pool(new Wizt::ValuePool),
          grabber(new Wizt::VInteractionEvent::InteractionGrabber)
    {
    }
    ~ToolDriver() { object->remove(); }
    ToolDriver(const ToolDriver&) = delete;
    ToolDriver& operator=(const ToolDriver&) = delete;

    void connect(const Wizt::VObject& source, int slot = 0)
    {
        EXPECT_TRUE(object->connect("snapGrid0" + std::to_string(slot), source, "VisibleGrid"));
    }

    void set(const std::string& slot, const std::string& text)
    {
        EXPECT_TRUE(Wizt::VNetwork::setSlotValue(object->getSlot(slot), text, pool)) << slot << " " << text;
    }

    void trigger(const char* action) { set(action, "1"); }

    void update()
    {
        Wizt::VRequest request(pool);
        object->request(request, 0);
    }

    // A pointer event as a viewer sends it: first the sensor query, then the event.
    void pointer(const point& world, float depth, uint64_t buttons, unsigned char key = 0)
    {
        sense(world, depth);
        send(buttons, key);
    }

    void sense(const point& world, float depth)
    {
        EXPECT_EQ(render->getSensorInfo(pool, Wizt::RenderAble::SensorView(Wizt::View(), 0, 0, depth, world)), "");
    }

    void send(uint64_t buttons, unsigned char key = 0)
    {
        Wizt::setInPool(object->getSlot("InputDevice"), pool, event(buttons, key));
    }

    Wizt::VInteractionEvent event(uint64_t buttons = 0, unsigned char key = 0)
    {
        Wizt::VInteractionEvent e(++id, grabber);
        e.buttons = buttons;
        e.key = key;
        return e;
    }

    point read(const char* name) const { return pointOf(*object, pool, name); }
    Wizt::ValueBasePtr valueOf(const char* name) const { return gaugework::valueOf(*object, pool, name); }

    // Who holds the pointer: nobody, the tool or someone else.
    enum class Holder { None, Tool, Other };
    Holder holder() const
    {
        const Wizt::VManagedObjectBase* owner = grabber->owner.rawptr();
        return !owner ? Holder::None : owner == object.rawptr() ? Holder::Tool : Holder::Other;
    }

    uint64_t stateAge() const
    {
        const auto* states = dynamic_cast<const Wizt::VStateCreatorBase*>(object.rawptr());
        const Wizt::VStateCreatorBase::StatePtr state = states->getState(pool);
        return state ? state->getAge() : 0;
    }

    Wizt::VObjectPtr object;
    Wizt::VRenderObject* render;
    Wizt::ValuePoolPtr pool;
    Wizt::VInteractionEvent::GrabberPtr grabber;
    unsigned long long id = 1;
};

inline const char* text(ToolDriver::Holder h)
{
    return h == ToolDriver::Holder::None ? "nobody" : h == ToolDriver::Holder::Tool ? "the tool" : "another object";
}

} // namespace gaugework
