// Arrays of index lists: the rings of the building outlines.
#include <fiberarrays/MemArrayImpl.hpp>

#include <vector>

FIBER_MEMARRAY_CLASSES(template class, std::vector<unsigned int>)
