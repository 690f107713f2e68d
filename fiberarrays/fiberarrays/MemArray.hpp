#pragma once
// In-memory arrays of rank N (1 to 4) over a shared chunk of elements T.
//
//   MemArray<N,T>             the final class: made over extents, a chunk, or a view of a chunk
//   ReferencingMemArray<N,T>  holds the element view and one strong reference to the chunk
//   MemArrayBase<N>           rank and size, whatever the element type
//   TypedArray<T>             element type, whatever the rank
//   MemBase                   the field library's interface; one part shared by the two above
//
// An array shares its chunk: several arrays (and anyone else) may show the same elements, and
// the chunk lives as long as any of them holds it. The element view is the array's own
// MultiArray<N,T> part; index it directly in inner loops, it makes no call.
//
// Only the declarations and the inline hot path are here. The other members are defined in
// <fiberarrays/MemArrayImpl.hpp>, for the sources that instantiate them; Scanforge instantiates all
// element types of the array layer (<fiberarrays/MemArrayInstances.hpp>).
#include <fiberarrays/FiberType.hpp>
#include <Ackra/MemBase.hpp>
#include <fiberarrays/MultiArray.hpp>
#include <objectmodel/Chunk.hpp>

#include <cstdint>
#include <typeinfo>

namespace Fiber {

template <int N> struct MemArrayGetSlice;

template <int N> class MemArrayBase : public virtual MemBase {
public:
    ~MemArrayBase() override;

    int rank() const override { return N; }

    // The extents.
    virtual MultiIndex<N> Size() const = 0;

    // A new array of the same element type with the given extents and a chunk of its own.
    virtual ArrayRef newMemArraynD(const MultiIndex<N>& extents, const CreatorLink& creator) const = 0;

    // A copy of the block of the given size at the given offset, with a chunk of its own; null
    // for a block that does not lie within the extents.
    virtual ArrayRef createSubMemArray(const MultiIndex<N>& offset, const MultiIndex<N>& size,
                                       const CreatorLink& creator) const = 0;
    ArrayRef createSubArray(const DynamicSize& offset, const DynamicSize& size,
                            const CreatorLink& creator) const override;

    // The extents as a run-time size of rank N.
    DynamicSize getSize() const override;

    // The slab at index i of the last dimension, as an array of rank N-1 over the same chunk;
    // null for rank 1 and for i at or beyond the last extent.
    virtual ArrayRef getSlice(uint64_t i, const CreatorLink& creator) const = 0;
};

template <class T> class TypedArray : public virtual MemBase {
public:
    using TypedChunkRef = Kelbo::StrongPtr<Kelbo::TypedChunk<T>, Kelbo::ChunkBase>;

    // Copies of the element at (0,...,0) and of the last element.
    virtual T first() const = 0;
    virtual T last() const = 0;

    // The array's own element view, not a copy.
    virtual CreativeIterator<T>* creativeIterator() = 0;
    virtual const CreativeIterator<T>* creativeIterator() const = 0;

    // The chunk as a typed chunk of T: a new strong reference, typed null for a chunk of another type.
    virtual TypedChunkRef myChunk() const = 0;

    ChunkRef getChunk() const override;
    const std::type_info& getType() const override;
    const FiberTypeBase& getFiberType() const override;

    ~TypedArray() override;
};

template <int N, class T>
class ReferencingMemArray : public MemArrayBase<N>, public MultiArray<N, T>, public TypedArray<T> {
public:
    using ChunkRef = MemBase::ChunkRef;
    using ArrayRef = MemBase::ArrayRef;
    using TypedChunkRef = typename TypedArray<T>::TypedChunkRef;
    using ChunkOfT = Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase>;
    using element_type = T;
    static constexpr int Rank = N;

    // Shows the whole chunk within the extents. No element is read or written; without a chunk
    // of T the view has no storage and count 0.
    ReferencingMemArray(const ChunkOfT& chunk, const MultiIndex<N>& extents, const CreatorLink& creator);

    MultiIndex<N> Size() const override { return this->extents; }
    TypedChunkRef myChunk() const override;
    uint64_t memsize() const override;
    uint64_t nElements() const override { return this->extents.product(); }
    void DeferredConstructor() override;
    const std::type_info& getType() const override;
    const FiberTypeBase& getFiberType() const override;
    HyperslabParameters* getHyperslabParameters() override { return this; }
    // The view's data pointer itself: not moved by the offset.
    void* getPtr() override { return this->data; }
    const void* OriginPtr() const override;
    const void* DeltaPtr() const override;
    T first() const override;
    T last() const override;
    CreativeIterator<T>* creativeIterator() override { return this; }
    const CreativeIterator<T>* creativeIterator() const override { return this; }

    // The element view, for indexing.
    MultiArray<N, T>& view() noexcept { return *this; }
    const MultiArray<N, T>& view() const noexcept { return *this; }

    using MultiArray<N, T>::operator[];

protected:
    // Shows a given run of a chunk; the gap is fitted to the extents.
    ReferencingMemArray(const Iterator<T>& run, const MultiIndex<N>& extents, const ChunkRef& chunk);
    ~ReferencingMemArray() override;

    const ChunkRef& chunkRef() const noexcept { return chunk_; }

private:
    // A copy of the element at I, or a zero element where the view holds none there.
    T elementOrZero(const MultiIndex<N>& I) const;

    ChunkRef chunk_;
};

template <int N, class T> class MemArray : public ReferencingMemArray<N, T> {
    using Referencing = ReferencingMemArray<N, T>;

public:
    using ChunkRef = MemBase::ChunkRef;
    using ArrayRef = MemBase::ArrayRef;

    // Whether constructions of this type count in MemBase::RegisteredTypes.
    static bool TypeIsRegistered;

    // A new chunk of as many elements as the extents describe, as value-initialisation leaves
    // them. Extents whose product does not fit into 64 bits fail with std::bad_alloc.
    MemArray(const MultiIndex<N>& extents, const CreatorLink& creator);

    // Over a given chunk, shared with its other holders. A null chunk, or one of another
    // element type, gives an array without storage; a chunk of T with fewer elements than the
    // extents describe is refused with std::invalid_argument.
    MemArray(const ChunkRef& chunk, const MultiIndex<N>& extents, const CreatorLink& creator);

    // Over a given run of a given chunk (null allowed), trusted as it is; not counted.
    MemArray(const Iterator<T>& run, const MultiIndex<N>& extents, const ChunkRef& chunk, const CreatorLink& creator);

    ~MemArray() override;

    MultiIndex<N> Size() const override { return Referencing::Size(); }
    ArrayRef newMemArraynD(const MultiIndex<N>& extents, const CreatorLink& creator) const override;
    ArrayRef createSubMemArray(const MultiIndex<N>& offset, const MultiIndex<N>& size,
                               const CreatorLink& creator) const override;
    ArrayRef getSlice(uint64_t i, const CreatorLink& creator) const override;
    // A strong reference to this very array; the creator is not used.
    ArrayRef makeMemArray(const CreatorLink& creator) const override;
    // A dense array of these extents over the given chunk of T; null unless the chunk holds
    // exactly as many elements as the extents describe.
    ArrayRef createEquallySizedMemArray(const ChunkRef& chunk, const CreatorLink& creator) const override;
    // Component k of every element, in place, as an array of the component type; null for a
    // component the element does not have.
    ArrayRef getComponentArray(int k, const CreatorLink& creator) override;

private:
    template <int> friend struct MemArrayGetSlice;

    static typename Referencing::ChunkOfT newChunk(const MultiIndex<N>& extents);
    void countConstruction() noexcept;
};

// Slices of arrays of rank N (2 to 4): the slab at index i of the last dimension, as an array of
// rank N-1 over the same chunk. Null for an index at or beyond the last extent.
template <int N> struct MemArrayGetSlice {
    static_assert(N >= 2 && N <= 4, "slices are taken of arrays of rank 2 to 4");

    template <class T> static Kelbo::StrongPtr<MemArray<N - 1, T>, typename MemArray<N - 1, T>::reference_domain_t>
    getSlice(const MemArray<N, T>& source, uint64_t i, const CreatorLink& creator);
};

} // namespace Fiber

#include <fiberarrays/MemArrayInstances.hpp>
