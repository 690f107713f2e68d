// The module QuonTarnUtilities: the utilities of the view scripts.
#include "UtilityObjects.hpp"

QUONTARN_MODULE(QuonTarnUtilities, QuonTarnModules::registerUtilityObjects)
