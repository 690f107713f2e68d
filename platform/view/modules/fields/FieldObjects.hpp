#pragma once
#include "../common/ModuleEntry.hpp"

namespace QuonTarnModules {
// The value, slot and object creators of the data objects.
void registerFieldObjects(Creators& creators);
} // namespace QuonTarnModules
