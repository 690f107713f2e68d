#pragma once
#include "../common/DisplayValues.hpp"
#include "../common/ModuleEntry.hpp"

namespace QuonTarnModules {

// From dark through `glow` at `center` (0 to 1) to white; reversed when inverted.
Wizt::ColorMap glowMap(double center, const Eagle::rgba_float_t& glow, bool inverted);
// The colours of a topographic map, lowland first.
Wizt::ColorMap topographicMap();

void registerColorMaps(Creators& creators);

} // namespace QuonTarnModules
