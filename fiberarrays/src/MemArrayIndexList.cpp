// Arrays of index lists: the rings of the building outlines.
#include <Fiber/MemArrayImpl.hpp>

#include <vector>

FIBER_MEMARRAY_CLASSES(template class, std::vector<unsigned int>)
