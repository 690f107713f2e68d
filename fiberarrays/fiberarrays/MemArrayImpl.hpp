/*
 * Turns a chunk, or a run within one, into an array: the elements become an Iterator, MultiArray
 * lays the extents over it, and ReferencingMemArray keeps the chunk alive beside that view.
 * MemArray's constructors add what the layers below do not do, which is checking sizes and
 * counting constructions. The view and the chunk reference are set together and must keep
 * describing the same storage. Reading an end element goes through one guarded path that answers
 * zero where the view holds nothing.
 */
#pragma once
// Members of the memory arrays that are not on the hot path. Included by the sources that
// instantiate array types; everyone else includes <fiberarrays/MemArray.hpp>.
#include <fiberarrays/MemArray.hpp>
#include <fiberarrays/MemArrayAllocator.hpp>
#include <fiberarrays/MemArrayViews.hpp>

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace Fiber {

namespace detail {
// What first() and last() answer where there is no element: zero, also for element types whose
// default constructor leaves them unset.
template <class T> T zeroElement()
{
    // An uninitialised T may hold indeterminate members, so its bytes are cleared. That is defined
    // only for trivially copyable types; others get value-initialisation below.
    if constexpr (std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value) {
        T t;
        std::memset(static_cast<void*>(&t), 0, sizeof(T));
        return t;
    } else {
        return T();
    }
}

template <class T> Iterator<T> wholeChunk(const Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase>& chunk)
{
    Kelbo::Chunk<T>* c = chunk.valid() ? chunk.rawptr() : nullptr;
    if (!c)
        return Iterator<T>(HyperslabParameters(0, 1, 0, 0, 0), nullptr);
    const uint64_t n = c->size();
    // An empty chunk gives a null pointer whatever its vector's data() would answer, so the tests
    // of data elsewhere see a view without storage.
    return Iterator<T>(HyperslabParameters(n, 1, n, 0, 0), c->empty() ? nullptr : c->base_vector().data());
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
template <int N> MemArrayBase<N>::~MemArrayBase() = default;

template <int N> DynamicSize MemArrayBase<N>::getSize() const
{
    const MultiIndex<N> e = Size();
    // This array is handed to DynamicSize and not freed here.
    auto* extents = new uint64_t[N];
    for (int k = 0; k < N; ++k)
        extents[k] = e[k];
    return DynamicSize(N, extents);
}

// ---------------------------------------------------------------------------------------------
template <class T> MemBase::ChunkRef TypedArray<T>::getChunk() const
{
    return ChunkRef(myChunk());
}

template <class T> const std::type_info& TypedArray<T>::getType() const
{
    return typeid(T);
}

template <class T> const FiberTypeBase& TypedArray<T>::getFiberType() const
{
    return FiberType<T>::getFiberType();
}

template <class T> TypedArray<T>::~TypedArray() = default;

// ---------------------------------------------------------------------------------------------
template <int N, class T>
ReferencingMemArray<N, T>::ReferencingMemArray(const ChunkOfT& chunk, const MultiIndex<N>& extents, const CreatorLink&)
    : MultiArray<N, T>(detail::wholeChunk(chunk), extents, nullptr), chunk_(chunk)
{
}

// The run is not compared with the chunk, which is only kept alive. Callers must make sure that
// the run lies within it: getSlice checks its slab first, getComponentArray starts from the run of
// an existing view.
template <int N, class T>
ReferencingMemArray<N, T>::ReferencingMemArray(const Iterator<T>& run, const MultiIndex<N>& extents,
                                               const ChunkRef& chunk)
    : MultiArray<N, T>(run, extents, nullptr), chunk_(chunk)
{
}

template <int N, class T> ReferencingMemArray<N, T>::~ReferencingMemArray() = default;

template <int N, class T> typename ReferencingMemArray<N, T>::TypedChunkRef ReferencingMemArray<N, T>::myChunk() const
{
    return TypedChunkRef(chunk_);
}

template <int N, class T> uint64_t ReferencingMemArray<N, T>::memsize() const
{
    // Measures the whole shared chunk, not the part shown: a slice answers the same as its source,
    // so summing over views counts a chunk repeatedly.
    return MemBase::chunkBytes(chunk_);
}

template <int N, class T> const std::type_info& ReferencingMemArray<N, T>::getType() const
{
    return typeid(T);
}

template <int N, class T> const FiberTypeBase& ReferencingMemArray<N, T>::getFiberType() const
{
    return FiberType<T>::getFiberType();
}

template <int N, class T> const void* ReferencingMemArray<N, T>::OriginPtr() const
{
    return nullptr;
}

template <int N, class T> const void* ReferencingMemArray<N, T>::DeltaPtr() const
{
    return nullptr;
}

template <int N, class T> T ReferencingMemArray<N, T>::elementOrZero(const MultiIndex<N>& I) const
{
    // With any extent 0, even index (0,...,0) names no element, so neither source nor storage may
    // be asked.
    if (nElements() == 0)
        return detail::zeroElement<T>();
    // Rank 1 asks an element source first, higher ranks a data pointer first.
    const bool fromSource = this->creator && (N == 1 || !this->data);
    if (fromSource)
        return *this->getElementPtr(I);
    // The extents may describe more than the run holds. For extents (4,3) the last index (3,2) is
    // linear 3 + 4*2 = 11, so a run of 10 elements answers zero here.
    if (!this->data || I.linear(this->extents) >= this->elements())
        return detail::zeroElement<T>();
    return *this->getElementPtr(I);
}

template <int N, class T> T ReferencingMemArray<N, T>::first() const
{
    return elementOrZero(MultiIndex<N>());
}

template <int N, class T> T ReferencingMemArray<N, T>::last() const
{
    MultiIndex<N> I;
    // A zero extent keeps index 0, since 0 - 1 would wrap round in unsigned arithmetic;
    // elementOrZero then answers zero.
    for (int k = 0; k < N; ++k)
        I[k] = this->extents[k] ? this->extents[k] - 1 : 0;
    return elementOrZero(I);
}

// ---------------------------------------------------------------------------------------------
template <int N, class T>
typename ReferencingMemArray<N, T>::ChunkOfT MemArray<N, T>::newChunk(const MultiIndex<N>& extents)
{
    uint64_t P = 0;
    // Unchecked, 2^32 by 2^32 would wrap to 0 and give an empty chunk under huge extents.
    if (!extents.checkedProduct(P))
        throw std::bad_alloc();
    return Kelbo::Ref<Kelbo::Chunk<T>>(P, false);
}

// MemBase is a virtual base, so this most derived class has to pass it the creator; the
// Referencing constructor ignores the one it is given.
template <int N, class T> MemArray<N, T>::MemArray(const MultiIndex<N>& extents, const CreatorLink& creator)
    : MemBase(creator), Referencing(newChunk(extents), extents, creator)
{
    countConstruction();
}

template <int N, class T>
MemArray<N, T>::MemArray(const ChunkRef& chunk, const MultiIndex<N>& extents, const CreatorLink& creator)
    : MemBase(creator), Referencing(typename Referencing::ChunkOfT(chunk), extents, creator)
{
    // A chunk of T must hold every element the extents describe: the view would claim elements
    // beyond its storage otherwise.
    if (const auto* c = dynamic_cast<const Kelbo::Chunk<T>*>(chunk.valid() ? chunk.rawptr() : nullptr)) {
        uint64_t P = 0;
        // Extents (4,3) accept a chunk of 12 or more elements and refuse 11. Throwing here
        // destroys the finished bases, which releases the chunk reference again.
        if (!extents.checkedProduct(P) || c->size() < P)
            throw std::invalid_argument("Fiber::MemArray: the chunk holds fewer elements than the extents");
    }
    // Comes after the check, so a refused array is not counted.
    countConstruction();
}

// Leaves counting to the caller: getSlice counts its slice itself, while component arrays stay
// uncounted.
template <int N, class T> MemArray<N, T>::MemArray(const Iterator<T>& run, const MultiIndex<N>& extents,
                                                   const ChunkRef& chunk, const CreatorLink& creator)
    : MemBase(creator), Referencing(run, extents, chunk)
{
}

template <int N, class T> MemArray<N, T>::~MemArray() = default;

template <int N, class T> typename MemArray<N, T>::ArrayRef
MemArray<N, T>::newMemArraynD(const MultiIndex<N>& extents, const CreatorLink& creator) const
{
    return ArrayRef(Kelbo::Ref<MemArray<N, T>>(extents, creator));
}

template <int N, class T> typename MemArray<N, T>::ArrayRef MemArray<N, T>::makeMemArray(const CreatorLink&) const
{
    return ArrayRef(static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(this));
}

template <int N, class T> void MemArray<N, T>::countConstruction() noexcept
{
    // False until the load-time registration has succeeded, so arrays made earlier are not
    // counted. Relaxed order is enough for a bare tally, as no other data is published through it.
    if (TypeIsRegistered)
        MemBase::RegisteredTypes.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Fiber
