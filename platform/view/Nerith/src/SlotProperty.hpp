#pragma once
// The text of a slot's property ("DisplayName", "shortcut", ...); empty when it has none. And the
// trigger of an action slot, as the tool bar and the importance pages fire it.
#include <Driftel/VNetwork.hpp>
#include <Driftel/VObject.hpp>
#include <Driftel/VSlot.hpp>
#include <Driftel/ValueMap.hpp>

#include <string>

namespace Wizt {

inline std::string slotPropertyText(const SlotPtr& slot, const char* name)
{
    const ParameterPtr& parameter = slot->getParameter();
    const ValueMap* properties = parameter ? parameter->getProperties() : nullptr;
    if (!properties)
        return std::string();
    const ValueBasePtr value = properties->getValue(name);
    return value ? value->Text() : std::string();
}

// A new action in the slot is the trigger; by name, since the object may be gone by then. A
// connected action fires its source, so every input connected to it sees the trigger.
inline void triggerAction(const std::string& object, const std::string& slot, const ValuePoolPtr& pool)
{
    if (const VObjectPtr target = VObject::find(object))
        if (const SlotPtr s = target->getSlot(slot))
            VNetwork::setParameterValue(s->isConnected() ? s->getConnection() : s->getParameter(), "1", pool);
}

} // namespace Wizt
