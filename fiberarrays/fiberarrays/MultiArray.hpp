#pragma once
// Strided element views: a run of elements in someone else's storage, seen through N extents.
//
// A run is count/stride/length/offset/gap over a data pointer; element j of the run lies at
// data + (offset + j) * stride. A view adds extents (first index fastest) and, for elements
// made on demand, an element source. Views are plain values: copying one copies its fields.
//
// Element access with a data pointer is inline and unchecked; positions are the caller's duty.
// Only views without a data pointer call out, on a separate cold path.
#include <Ackra/DynamicSize.hpp>
#include <fiberarrays/MultiIndex.hpp>
#include <Kelbo/Diagnostics.hpp>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace Eagle {
template <class T, int n> struct FixedArray;
} // namespace Eagle

namespace Fiber {

// The five numbers of a run, in storage order.
struct HyperslabParameters {
    uint64_t count = 0;  // slots before the stride is applied
    uint64_t stride = 1; // distance between elements, in elements
    uint64_t length = 0; // slots when the stride is 1
    uint64_t offset = 0; // leading strided slots without element
    uint64_t gap = 0;    // trailing strided slots without element

    constexpr HyperslabParameters() noexcept = default;
    constexpr HyperslabParameters(uint64_t count, uint64_t stride, uint64_t length, uint64_t offset,
                                  uint64_t gap) noexcept
        : count(count), stride(stride), length(length), offset(offset), gap(gap)
    {
    }

    // Strided slots of the run. A stride of 0 has none (it would divide by zero).
    constexpr uint64_t slots() const noexcept { return stride == 1 ? length : stride == 0 ? 0 : count / stride; }

    // Elements of the run; 0 when offset and gap cover all slots (never a wrapped-around count).
    constexpr uint64_t elements() const noexcept
    {
        const uint64_t s = slots();
        if (offset >= s || gap >= s - offset)
            return 0;
        return s - offset - gap;
    }

    // Grows the trailing gap so that the run ends right after the P elements of a view; a run
    // that the view fills, or that is shorter than the view, keeps its gap.
    constexpr void fitGap(uint64_t P) noexcept
    {
        const uint64_t s = slots();
        // An offset beyond the run leaves nothing available (instead of a wrapped-around number).
        const uint64_t available = offset < s ? s - offset : 0;
        if (P < available - gap)
            gap = available < P ? 0 : available - P;
    }
};

template <class T> class DataCreator;

// A run over storage owned elsewhere.
template <class T> class ElementIterator : public HyperslabParameters {
public:
    T* data = nullptr;

    constexpr ElementIterator() noexcept = default;
    constexpr ElementIterator(const HyperslabParameters& run, T* data) noexcept : HyperslabParameters(run), data(data)
    {
    }

    // Element j of the run.
    T* runElement(uint64_t j) const noexcept { return data + (offset + j) * stride; }
};

template <class T> class IteratorBase : public ElementIterator<T> {
public:
    using ElementIterator<T>::ElementIterator;
};

namespace detail {
// The fixed array of m components E that a composite element is made of (declared only).
template <class E, int m> Eagle::FixedArray<E, m>* fixedArrayOf(Eagle::FixedArray<E, m>*);
} // namespace detail

template <class T> class Iterator : public IteratorBase<T> {
public:
    using IteratorBase<T>::IteratorBase;

    // The run of one component: component k of every element of a run of composite elements
    // (elements counted in components, see getArrayIterator). Keeps the run's stride, so runs of
    // every stride, not only dense ones, give the component of the elements they show.
    template <int m> Iterator(const Iterator<Eagle::FixedArray<T, m>>& elements, int k) noexcept
        : IteratorBase<T>(HyperslabParameters(elements.count, elements.stride, 0, elements.offset, elements.gap),
                          elements.data ? reinterpret_cast<T*>(elements.data) + k : nullptr)
    {
    }

    // The run of composite elements (each m components E) counted in components: the same slots
    // and offset, m times the stride and the count, the same data address. Only an intermediate
    // for component runs; its numbers are not in units of its element type.
    template <class A = T,
              class Array = std::remove_pointer_t<decltype(detail::fixedArrayOf(static_cast<A*>(nullptr)))>>
    Iterator<Array> getArrayIterator() const noexcept
    {
        constexpr uint64_t m = uint64_t(Array::SIZE);
        return Iterator<Array>(
            HyperslabParameters(m * this->stride * this->slots(), m * this->stride, 1, this->offset, this->gap),
            static_cast<Array*>(this->data));
    }

    // Writes value into every element of the run, and nowhere else.
    void set(const T& value) const
    {
        T* const d = this->data;
        const uint64_t n = this->elements();
        if (!d || n == 0)
            return;
        const uint64_t s = this->stride;
        T* p = d + this->offset * s;
        if (s == 1) {
            std::fill(p, p + n, value);
            return;
        }
        for (uint64_t j = 0; j < n; ++j, p += s)
            *p = value;
    }
};

// Source of elements made on demand, for views without a data pointer.
template <class T> class DataCreator {
public:
    // The run of the slab at index i along dimension dim.
    virtual Iterator<T> getSlab(int dim, uint64_t i) = 0;
    // Element i of the current one-dimensional view.
    virtual T* getElement(uint64_t i) = 0;

protected:
    // Never owned by a view, never deleted through this interface.
    ~DataCreator() = default;
};

namespace detail {
// Indexing a view with neither data pointer nor element source: there is no element to give, and
// no source to ask.
[[noreturn]] __attribute__((noinline, cold)) inline void noElementSource()
{
    throw Kelbo::MemoryException();
}
[[noreturn]] __attribute__((noinline, cold)) inline void noStorage()
{
    Kelbo::breakpoint();
    noElementSource();
}
} // namespace detail

// A run plus its element source.
template <class T> class CreativeIterator : public Iterator<T> {
public:
    DataCreator<T>* creator = nullptr;

    constexpr CreativeIterator() noexcept = default;
    constexpr CreativeIterator(const Iterator<T>& run, DataCreator<T>* creator) noexcept
        : Iterator<T>(run), creator(creator)
    {
    }

    const Iterator<T>& iterator() const noexcept { return *this; }

    // Element i of a one-dimensional view: the element source is asked first, if there is one.
    T* elementPtr(uint64_t i) const
    {
        if (__builtin_expect(this->creator != nullptr, 0))
            return this->creator->getElement(i);
        if (__builtin_expect(this->data == nullptr, 0))
            detail::noStorage();
        return this->runElement(i);
    }
};

template <int N, class T> class MultiArrayBase : public CreativeIterator<T> {
public:
    MultiIndex<N> extents;

    MultiArrayBase() noexcept = default;

    // A view of run within extents; the trailing gap is fitted to the extents.
    MultiArrayBase(const Iterator<T>& run, const MultiIndex<N>& extents, DataCreator<T>* creator) noexcept
        : CreativeIterator<T>(run, creator), extents(extents)
    {
        this->fitGap(extents.product());
    }

    const MultiIndex<N>& Size() const noexcept { return extents; }

    // The element at a position. With a data pointer: a handful of multiplications and additions.
    T* getElementPtr(const MultiIndex<N>& I) const
    {
        if constexpr (N == 1) {
            return this->elementPtr(I[0]);
        } else {
            if (__builtin_expect(this->data != nullptr, 1))
                return this->runElement(I.linear(extents));
            return fromSource(I);
        }
    }

    T& operator[](const MultiIndex<N>& I) const { return *getElementPtr(I); }

private:
    // Without a data pointer: ask the source for the slab along the last dimension and index it
    // one rank lower.
    __attribute__((noinline, cold)) T* fromSource(const MultiIndex<N>& I) const
    {
        if constexpr (N == 1) {
            return this->elementPtr(I[0]);
        } else {
            Kelbo::breakpoint();
            if (!this->creator)
                detail::noElementSource();
            const Iterator<T> slab = this->creator->getSlab(N - 1, I[N - 1]);
            const MultiArrayBase<N - 1, T> lower(slab, extents.lower(), this->creator);
            return lower.getElementPtr(I.lower());
        }
    }
};

template <int N, class T> class MultiArray : public MultiArrayBase<N, T> {
public:
    using MultiArrayBase<N, T>::MultiArrayBase;
};

// A one-dimensional view answers copies of its elements.
template <class T> class MultiArray<1, T> : public MultiArrayBase<1, T> {
public:
    using MultiArrayBase<1, T>::MultiArrayBase;
    using MultiArrayBase<1, T>::operator[];

    T operator[](uint64_t i) const { return *this->elementPtr(i); }
};

} // namespace Fiber

// The leading extents of a run-time size. The rank is the caller's to check.
template <int N> Fiber::MultiIndex<N> Fiber::DynamicSize::getSize() const
{
    MultiIndex<N> m;
    for (int k = 0; k < N; ++k)
        m[k] = extents_[k];
    return m;
}
