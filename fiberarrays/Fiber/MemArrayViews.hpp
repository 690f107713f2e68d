#pragma once
// Arrays made from other arrays: sub-array copies, slices, component arrays and arrays over a
// given chunk. Not available yet: each answers the null reference, as a refused operation does.
#include <Fiber/MemArray.hpp>

namespace Fiber {

template <int N>
MemBase::ArrayRef MemArrayBase<N>::createSubArray(const DynamicSize&, const DynamicSize&, const CreatorLink&) const
{
    return ArrayRef();
}

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::createSubMemArray(const MultiIndex<N>&, const MultiIndex<N>&,
                                                                    const CreatorLink&) const
{
    return ArrayRef();
}

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::getSlice(uint64_t, const CreatorLink&) const
{
    return ArrayRef();
}

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::createEquallySizedMemArray(const ChunkRef&,
                                                                             const CreatorLink&) const
{
    return ArrayRef();
}

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::getComponentArray(int, const CreatorLink&)
{
    return ArrayRef();
}

} // namespace Fiber
