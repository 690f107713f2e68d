// The plug-in's arrays of edge cells, ranks 1 to 4.
#include "PluginArrays.hpp"

#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Fiber::EdgeCell)
FIBER_MEMARRAY_FUNCTIONS(template, Fiber::EdgeCell)
