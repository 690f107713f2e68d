#pragma once
// A size known at run time: its rank and one extent per dimension, first dimension first.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace Fiber {

template <int N> class MultiIndex;

class DynamicSize {
public:
    DynamicSize() noexcept = default;

    // Takes over extents, an array of rank numbers made with new[].
    DynamicSize(int32_t rank, uint64_t* extents) noexcept : rank_(rank), extents_(extents) {}

    DynamicSize(std::initializer_list<uint64_t> extents)
        : rank_(int32_t(extents.size())), extents_(new uint64_t[extents.size()])
    {
        std::copy(extents.begin(), extents.end(), extents_);
    }

    DynamicSize(const DynamicSize& o) : rank_(o.rank_), extents_(copyOf(o)) {}
    DynamicSize(DynamicSize&& o) noexcept
        : rank_(std::exchange(o.rank_, 0)), extents_(std::exchange(o.extents_, nullptr))
    {
    }
    DynamicSize& operator=(DynamicSize o) noexcept
    {
        std::swap(rank_, o.rank_);
        std::swap(extents_, o.extents_);
        return *this;
    }
    ~DynamicSize() { delete[] extents_; }

    int32_t rank() const noexcept { return rank_; }
    const uint64_t* extents() const noexcept { return extents_; }
    uint64_t operator[](int k) const noexcept { return extents_[k]; }

    // The first N extents as a multi-index; the rank is the caller's to check.
    template <int N> MultiIndex<N> getSize() const;

private:
    static uint64_t* copyOf(const DynamicSize& o)
    {
        if (!o.extents_)
            return nullptr;
        const size_t n = o.rank_ > 0 ? size_t(o.rank_) : 0;
        auto* e = new uint64_t[n];
        std::copy(o.extents_, o.extents_ + n, e);
        return e;
    }

    int32_t rank_ = 0;
    uint64_t* extents_ = nullptr;
};

} // namespace Fiber
