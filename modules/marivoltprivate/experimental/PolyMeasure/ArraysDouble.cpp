// The plug-in's arrays of numbers (the components of points), ranks 1 to 4.
#include "PluginArrays.hpp"

#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, double)
FIBER_MEMARRAY_FUNCTIONS(template, double)
