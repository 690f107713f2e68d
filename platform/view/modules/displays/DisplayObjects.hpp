#pragma once
#include "../common/ModuleEntry.hpp"

namespace QuonTarnModules {
// The value, slot and object creators of the displays, the colour maps and the scene.
void registerDisplayObjects(Creators& creators);
} // namespace QuonTarnModules
