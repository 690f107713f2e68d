// The module QuonTarnFields: the data objects of the view scripts.
#include "FieldObjects.hpp"

QUONTARN_MODULE(QuonTarnFields, QuonTarnModules::registerFieldObjects)
