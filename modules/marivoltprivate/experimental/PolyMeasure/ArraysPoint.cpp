// The plug-in's arrays of points, ranks 1 to 4.
#include "PluginArrays.hpp"

#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Eagle::PhysicalSpace::point)
FIBER_MEMARRAY_FUNCTIONS(template, Eagle::PhysicalSpace::point)
