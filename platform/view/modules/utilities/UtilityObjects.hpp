#pragma once
#include "../common/ModuleEntry.hpp"

namespace QuonTarnModules {
// The value, slot and object creators of the utilities.
void registerUtilityObjects(Creators& creators);
} // namespace QuonTarnModules
