// The allocators of every element type and the arrays' save registry, compiled once in Scanforge.
// The arrays' flags, in the per-type sources, register the allocators while the library loads.
#include <fiberarrays/MemArrayAllocator.hpp>

template class Kelbo::SaveInterfaceCreator<Fiber::MemBase>;
template class Kelbo::SaveRegistry<Fiber::MemBase>;

#define FIBER_INSTANTIATE_ALLOCATOR(T) template class Fiber::MemArrayAllocator<T>;
FIBER_ELEMENT_TYPES(FIBER_INSTANTIATE_ALLOCATOR)
