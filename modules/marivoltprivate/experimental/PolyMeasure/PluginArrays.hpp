#pragma once
// The arrays of the measuring tools: index lists, points, edge cells and their component types
// double and unsigned int, ranks 1 to 4, compiled in the plug-in's own sources (Arrays*.cpp), one
// per element type. The plug-in registers them itself, in the order its library entry sets.
#include <fiberarrays/ElementTypes.hpp>
#include <fiberarrays/MemArray.hpp>
#include <fiberarrays/MemArrayAllocator.hpp>
#include <fiberarrays/MemArrayInstances.hpp>

#include <vector>

namespace Gaugework {
// A polyline's vertex indices: the element of the result line set's one edge.
using IndexList = std::vector<unsigned int>;
} // namespace Gaugework

// Calls X(T) for every element type of the plug-in's arrays.
#define GAUGEWORK_ELEMENT_TYPES(X)                                                                                     \
    X(Gaugework::IndexList)                                                                                            \
    X(Eagle::PhysicalSpace::point)                                                                                     \
    X(Fiber::EdgeCell)                                                                                                 \
    X(double)                                                                                                          \
    X(unsigned int)

#define GAUGEWORK_EXTERN_ARRAYS(T)                                                                                     \
    FIBER_MEMARRAY_CLASSES(extern template class, T)                                                                   \
    FIBER_MEMARRAY_FUNCTIONS(extern template, T)
GAUGEWORK_ELEMENT_TYPES(GAUGEWORK_EXTERN_ARRAYS)
#undef GAUGEWORK_EXTERN_ARRAYS

namespace Gaugework {
// Sets the load-time flags of the arrays of T of the given ranks. The first flag of an element
// type registers its allocator with the data model; the later ones find it registered.
template <class T, int... Ranks> void registerArrays()
{
    ((Fiber::MemArray<Ranks, T>::TypeIsRegistered = Fiber::MemArrayAllocator<T>::registerOnLoad()), ...);
}
} // namespace Gaugework
