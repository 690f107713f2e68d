// Arrays of three-dimensional multi-indices, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Fiber::MultiIndex<3>)
FIBER_MEMARRAY_FUNCTIONS(template, Fiber::MultiIndex<3>)
