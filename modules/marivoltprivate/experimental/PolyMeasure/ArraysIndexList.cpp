// The plug-in's arrays of index lists, ranks 1 to 4.
#include "PluginArrays.hpp"

#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Gaugework::IndexList)
FIBER_MEMARRAY_FUNCTIONS(template, Gaugework::IndexList)
