// The module QuonTarnDisplays: the displays, colour maps and the scene of the view scripts.
#include "DisplayObjects.hpp"

QUONTARN_MODULE(QuonTarnDisplays, QuonTarnModules::registerDisplayObjects)
