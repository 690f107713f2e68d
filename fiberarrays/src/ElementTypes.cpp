// Chunks and descriptors of the element types, instantiated once for Scanforge and its users.
// The exported declarations come with the header.
#include <fiberarrays/ElementTypes.hpp>

#define FIBER_INSTANTIATE_ELEMENT_TYPE(T)                                                                              \
    template class Kelbo::Chunk<T>;                                                                                    \
    template class Fiber::FiberType<T>;
FIBER_ELEMENT_TYPES(FIBER_INSTANTIATE_ELEMENT_TYPE)
