// A module that registers slot and value creators of its own while it loads, as the plug-in does:
// two types the test program registers too, and one only the module uses.
#include <objectmodel/TypedSlot.hpp>
#include <objectmodel/VValue.hpp>
#include <qtarn/Export.hpp>

#include <cstring>
#include <string>

namespace {
const bool registered =
    Wizt::registerSlotCreators<bool, double, std::string>() && Wizt::registerValueCreators<bool, double, std::string>();
}

// The module's own registration flag of a slot type ("bool", "double", "string").
extern "C" QTARN_API const bool* slotTestModuleFlag(const char* type)
{
    if (!registered)
        return nullptr;
    if (std::strcmp(type, "bool") == 0)
        return &Wizt::TypedSlot<bool>::isCreatorRegistered;
    if (std::strcmp(type, "double") == 0)
        return &Wizt::TypedSlot<double>::isCreatorRegistered;
    if (std::strcmp(type, "string") == 0)
        return &Wizt::TypedSlot<std::string>::isCreatorRegistered;
    return nullptr;
}
