// The plug-in's arrays of vertex indices (the components of edge cells), ranks 1 to 4.
#include "PluginArrays.hpp"

#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, unsigned int)
FIBER_MEMARRAY_FUNCTIONS(template, unsigned int)
