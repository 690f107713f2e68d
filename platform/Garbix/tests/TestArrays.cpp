/*
 * Explicitly instantiates the array templates for two element types in this unit.
 */
#include "TestArrays.hpp"

FIBER_MEMARRAY_CLASSES(template class, testarrays::IndexList)
FIBER_MEMARRAY_CLASSES(template class, Fiber::TriangleCell)
