#pragma once
// Arrays made from other arrays. Component arrays, arrays over a given chunk and slices are views:
// they share a chunk with their source and copy no element, and hold no reference to the source,
// so either may go first. Sub-array copies own a chunk of their own.
//
// Every operation checks, in constant time, that what it answers lies within its storage: a
// block or slab outside the source's extents, a chunk of another type or size, a component the
// element does not have give the null reference, and nothing is made or counted.
#include <fiberarrays/CopySubset.hpp>
#include <fiberarrays/MemArray.hpp>

#include <type_traits>

namespace Fiber {

namespace detail {
// Whether the block at offset of extents size lies within extents, in every dimension.
template <int N> bool blockWithin(const MultiIndex<N>& offset, const MultiIndex<N>& size, const MultiIndex<N>& extents)
{
    for (int k = 0; k < N; ++k)
        if (size[k] > extents[k] || offset[k] > extents[k] - size[k])
            return false;
    return true;
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Sub-array copies.

template <int N> MemBase::ArrayRef MemArrayBase<N>::createSubArray(const DynamicSize& offset, const DynamicSize& size,
                                                                   const CreatorLink& creator) const
{
    if (offset.rank() != N || !offset.extents())
        return ArrayRef();
    const MultiIndex<N> from = offset.getSize<N>();
    if (size.rank() != N || !size.extents())
        return ArrayRef();
    return createSubMemArray(from, size.getSize<N>(), creator);
}

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::createSubMemArray(const MultiIndex<N>& offset,
                                                                    const MultiIndex<N>& size,
                                                                    const CreatorLink& creator) const
{
    if (!detail::blockWithin(offset, size, this->extents))
        return ArrayRef();
    uint64_t P = 0, sourceElements = 0;
    if (!size.checkedProduct(P) || !this->extents.checkedProduct(sourceElements))
        return ArrayRef();
    if (P != 0) {
        if (detail::byDataPointer(this->view())) {
            // The block's last element must lie within the run the source shows.
            MultiIndex<N> last = offset;
            for (int k = 0; k < N; ++k)
                last[k] += size[k] - 1;
            if (last.linear(this->extents) >= this->elements())
                return ArrayRef();
        } else if (!this->creator) {
            return ArrayRef(); // no storage to read from
        }
    }

    const Kelbo::Ref<MemArray> copy(size, creator);
    CopySubset(size, copy->view(), MultiIndex<N>(), this->view(), offset, PlainCopyConvert());
    return ArrayRef(copy);
}

// ---------------------------------------------------------------------------------------------
// Slices.

template <int N> template <class T>
Kelbo::StrongPtr<MemArray<N - 1, T>, typename MemArray<N - 1, T>::reference_domain_t>
MemArrayGetSlice<N>::getSlice(const MemArray<N, T>& source, uint64_t i, const CreatorLink& creator)
{
    using Slice = MemArray<N - 1, T>;
    using Result = Kelbo::StrongPtr<Slice, typename Slice::reference_domain_t>;

    const MultiIndex<N>& e = source.extents;
    if (i >= e[N - 1])
        return Result();
    const MultiIndex<N - 1> lower = e.lower();
    uint64_t P = 0;
    if (!lower.checkedProduct(P))
        return Result();

    Iterator<T> run = source.iterator();
    DataCreator<T>* elementSource = nullptr;
    if (source.data) {
        // The slab's P elements must lie within the run the source shows.
        const uint64_t elements = source.elements();
        uint64_t start = 0;
        if (__builtin_mul_overflow(i, P, &start) || P > elements || start > elements - P)
            return Result();
        run.offset += start;
    } else if (source.creator) {
        run = source.creator->getSlab(N - 1, i);
        elementSource = source.creator;
    } else if (P != 0) {
        return Result(); // elements without storage
    }

    const Kelbo::Ref<Slice> slice(run, lower, source.chunkRef(), creator);
    slice->creator = elementSource;
    slice->countConstruction();
    return slice;
}

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::getSlice(uint64_t i, const CreatorLink& creator) const
{
    if constexpr (N == 1)
        return ArrayRef();
    else
        return ArrayRef(MemArrayGetSlice<N>::template getSlice<T>(*this, i, creator));
}

// ---------------------------------------------------------------------------------------------
// Arrays over a given chunk.

template <int N, class T> typename MemArray<N, T>::ArrayRef
MemArray<N, T>::createEquallySizedMemArray(const ChunkRef& chunk, const CreatorLink& creator) const
{
    if (!chunk.valid())
        return ArrayRef();
    // A chunk of another element type would give an array without storage.
    const auto* c = dynamic_cast<const Kelbo::Chunk<T>*>(chunk.rawptr());
    uint64_t P = 0;
    if (!c || !this->extents.checkedProduct(P) || c->elements() != P)
        return ArrayRef();
    return ArrayRef(Kelbo::Ref<MemArray>(chunk, this->extents, creator));
}

// ---------------------------------------------------------------------------------------------
// Component arrays.

template <int N, class T>
typename MemArray<N, T>::ArrayRef MemArray<N, T>::getComponentArray(int k, const CreatorLink& creator)
{
    using Traits = FiberTypeTraits<T>;
    using E = typename Traits::component_type;
    constexpr int m = Traits::multiplicity;

    if (k >= m)
        return ArrayRef();
    // Elements made on demand have no storage whose components could be shown.
    if (!this->data && this->creator)
        return ArrayRef();

    if constexpr (m == 1) {
        static_assert(std::is_same<E, T>::value, "an element of one component is its own component");
        // A second view of the same run; any component index below 1 names the one component.
        return ArrayRef(Kelbo::Ref<MemArray>(this->iterator(), this->extents, this->chunkRef(), creator));
    } else {
        static_assert(std::is_base_of<Eagle::FixedArray<E, m>, T>::value,
                      "a composite element is stored as its components");
        if (k < 0)
            return ArrayRef(); // would begin before the storage
        const Iterator<E> run(this->iterator().getArrayIterator(), k);
        return ArrayRef(Kelbo::Ref<MemArray<N, E>>(run, this->extents, this->chunkRef(), creator));
    }
}

} // namespace Fiber
