// A module that registers its own value creators of three types the test program registers too,
// the way the plug-in and the main program both register bool, double and actions.
#include <Kravo/VAction.hpp>
#include <objectmodel/VValue.hpp>
#include <qtarn/Export.hpp>

#include <cstring>

namespace {
const bool registered = Wizt::registerValueCreators<bool, double, Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>>();
}

// This module's own creator of one of its types, for comparison with the registry's entries.
extern "C" QTARN_API const void* valueTestModuleCreator(const char* type)
{
    if (!registered)
        return nullptr;
    if (std::strcmp(type, "bool") == 0)
        return Wizt::VValue<bool>::theTypedValueCreator;
    if (std::strcmp(type, "double") == 0)
        return Wizt::VValue<double>::theTypedValueCreator;
    if (std::strcmp(type, "action") == 0)
        return Wizt::VValue<Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>>::theTypedValueCreator;
    return nullptr;
}
