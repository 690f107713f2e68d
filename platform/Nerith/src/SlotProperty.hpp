#pragma once
// The text of a slot's property ("DisplayName", "shortcut", ...); empty when it has none.
#include <Wizt/VSlot.hpp>
#include <Wizt/ValueMap.hpp>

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

} // namespace Wizt
