#pragma once
// The interaction input of a network object: the pointer and key events of the viewers, one
// slot of VInteractionEvent values, and the event the object assumes before any came.
//
// Header only: the input is a typed slot of the module that builds the object, so the slot
// creator of events is that module's own.
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VInteractionEvent.hpp>

#include <string>

namespace Wizt {

class Interactive : public virtual VSlotContainer {
public:
    // The input is named `name`; objects with a higher priority are offered events first.
    Interactive(const std::string& name, int priority)
        : fallbackEvent(), inputDevice(this, name, fallbackEvent, InputExpertLevel), priority_(priority)
    {
    }

    int getInteractionPriority() const { return priority_; }

    // The event in the pool, or the fallback event.
    const VInteractionEvent& getInteractionEvent(const ValuePoolPtr& pool) const
    {
        return inputDevice.getValue(pool, fallbackEvent);
    }

    // Viewers feed the input; users do not set it.
    static constexpr int InputExpertLevel = 4;

    const VInteractionEvent fallbackEvent;
    TypedSlot<VInteractionEvent> inputDevice;

private:
    const int priority_;
};

} // namespace Wizt
