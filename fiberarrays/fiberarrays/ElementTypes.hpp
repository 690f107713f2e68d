#pragma once
// The fourteen element types of the array layer, their chunks and their descriptors.
#include <Hoxel/PhysicalSpace.hpp>
#include <fiberarrays/FiberType.hpp>
#include <Ackra/FragmentID.hpp>
#include <fiberarrays/MultiIndex.hpp>
#include <fiberarrays/SimplexCell.hpp>
#include <objectmodel/Chunk.hpp>
#include <qtarn/Export.hpp>

static_assert(sizeof(Fiber::FragmentIDRef) == sizeof(void*), "a fragment reference is one pointer");

// Calls X(T) for every element type of the array layer, for instantiation lists.
#define FIBER_ELEMENT_TYPES(X)                                                                                         \
    X(double)                                                                                                          \
    X(float)                                                                                                           \
    X(long double)                                                                                                     \
    X(int)                                                                                                             \
    X(unsigned char)                                                                                                   \
    X(unsigned short)                                                                                                  \
    X(unsigned int)                                                                                                    \
    X(unsigned long long)                                                                                              \
    X(Eagle::PhysicalSpace::point)                                                                                     \
    X(Eagle::PhysicalSpace::vector)                                                                                    \
    X(Eagle::rgb8_t)                                                                                                   \
    X(Fiber::MultiIndex<3>)                                                                                            \
    X(Fiber::EdgeCell)                                                                                                 \
    X(Fiber::FragmentIDRef)

// Code in or linked with Scanforge shares the library's chunks and descriptors (one descriptor per
// type in the process); other modules instantiate their own.
#ifdef QTARN_WITH_SCANFORGE
#define FIBER_EXTERN_ELEMENT_TYPE(T)                                                                                   \
    extern template class QTARN_API Kelbo::Chunk<T>;                                                                   \
    extern template class QTARN_API Fiber::FiberType<T>;
FIBER_ELEMENT_TYPES(FIBER_EXTERN_ELEMENT_TYPE)
#undef FIBER_EXTERN_ELEMENT_TYPE
#endif
