// Arrays of fragment references, ranks 1 to 4.
#include <fiberarrays/MemArrayImpl.hpp>

FIBER_MEMARRAY_CLASSES(template class, Fiber::FragmentIDRef)
FIBER_MEMARRAY_FUNCTIONS(template, Fiber::FragmentIDRef)
