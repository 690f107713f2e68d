#pragma once
// The array types that Scanforge compiles once, for itself and for everyone linked with it:
// every element type of the array layer at ranks 1 to 4. Other modules instantiate their own
// from <fiberarrays/MemArrayImpl.hpp>.
#include <fiberarrays/CopySubset.hpp>
#include <fiberarrays/ElementTypes.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>

// DECL is "template class" to instantiate, "extern template class QTARN_API" to declare.
#define FIBER_MEMARRAY_RANK_CLASSES(DECL, N, T)                                                                        \
    DECL Fiber::MultiArrayBase<N, T>;                                                                                  \
    DECL Fiber::MultiArray<N, T>;                                                                                      \
    DECL Fiber::ReferencingMemArray<N, T>;                                                                             \
    DECL Fiber::MemArray<N, T>;

#define FIBER_MEMARRAY_CLASSES(DECL, T)                                                                                \
    DECL Fiber::Iterator<T>;                                                                                           \
    DECL Fiber::CreativeIterator<T>;                                                                                   \
    DECL Fiber::TypedArray<T>;                                                                                         \
    FIBER_MEMARRAY_RANK_CLASSES(DECL, 1, T)                                                                            \
    FIBER_MEMARRAY_RANK_CLASSES(DECL, 2, T)                                                                            \
    FIBER_MEMARRAY_RANK_CLASSES(DECL, 3, T)                                                                            \
    FIBER_MEMARRAY_RANK_CLASSES(DECL, 4, T)

// The function templates that the arrays of T use: slices of ranks 3 and 4, rank-4 block copies.
// DECL is "template" to instantiate, "extern template QTARN_API" to declare.
#define FIBER_MEMARRAY_FUNCTIONS(DECL, T)                                                                              \
    DECL Kelbo::StrongPtr<Fiber::MemArray<2, T>, Kelbo::Cacheable> Fiber::MemArrayGetSlice<3>::getSlice<T>(            \
        const Fiber::MemArray<3, T>&, uint64_t, const Fiber::CreatorLink&);                                            \
    DECL Kelbo::StrongPtr<Fiber::MemArray<3, T>, Kelbo::Cacheable> Fiber::MemArrayGetSlice<4>::getSlice<T>(            \
        const Fiber::MemArray<4, T>&, uint64_t, const Fiber::CreatorLink&);                                            \
    DECL void Fiber::CopySubset<T, T, 4, Fiber::PlainCopyConvert>(                                                     \
        const Fiber::MultiIndex<4>&, Fiber::MultiArray<4, T>&, const Fiber::MultiIndex<4>&,                            \
        const Fiber::MultiArray<4, T>&, const Fiber::MultiIndex<4>&, const Fiber::PlainCopyConvert&);

#ifdef QTARN_WITH_SCANFORGE
extern template class QTARN_API Fiber::MemArrayBase<1>;
extern template class QTARN_API Fiber::MemArrayBase<2>;
extern template class QTARN_API Fiber::MemArrayBase<3>;
extern template class QTARN_API Fiber::MemArrayBase<4>;
#define FIBER_EXTERN_MEMARRAYS(T) FIBER_MEMARRAY_CLASSES(extern template class QTARN_API, T)
FIBER_ELEMENT_TYPES(FIBER_EXTERN_MEMARRAYS)
#undef FIBER_EXTERN_MEMARRAYS
#define FIBER_EXTERN_MEMARRAY_FUNCTIONS(T) FIBER_MEMARRAY_FUNCTIONS(extern template QTARN_API, T)
FIBER_ELEMENT_TYPES(FIBER_EXTERN_MEMARRAY_FUNCTIONS)
#undef FIBER_EXTERN_MEMARRAY_FUNCTIONS
#endif
