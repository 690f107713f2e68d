#pragma once
// N unsigned 64-bit indices, i0 first and fastest: extents of an array and positions in it.
//
// Each rank derives from the rank below and adds one index, so a position converts to its
// leading indices for free (a slab of rank N-1 is addressed with the base of the position).
#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace Fiber {

template <int N> class MultiIndex;

namespace detail {
template <class... I> constexpr bool allIntegral()
{
    return (std::is_integral<I>::value && ...);
}
} // namespace detail

template <> class MultiIndex<1> {
public:
    static constexpr int Rank = 1;

    constexpr MultiIndex() noexcept = default;
    template <class I, std::enable_if_t<std::is_integral<I>::value, int> = 0>
    constexpr explicit MultiIndex(I i0) noexcept : i0_(uint64_t(i0))
    {
    }
    constexpr explicit MultiIndex(const std::array<uint64_t, 1>& v) noexcept : i0_(v[0]) {}

    constexpr uint64_t& operator[](int k) noexcept
    {
        assert(k == 0);
        return i0_;
    }
    constexpr const uint64_t& operator[](int k) const noexcept
    {
        assert(k == 0);
        return i0_;
    }
    template <int K> constexpr uint64_t& get() noexcept
    {
        static_assert(K == 0, "index beyond the rank");
        return i0_;
    }
    template <int K> constexpr const uint64_t& get() const noexcept
    {
        static_assert(K == 0, "index beyond the rank");
        return i0_;
    }

    static constexpr int rank() noexcept { return 1; }

    // Next position within limits, i0 fastest; false (and back at 0) after the last one.
    constexpr bool inc(const MultiIndex& limits) noexcept
    {
        if (++i0_ < limits.i0_)
            return true;
        i0_ = 0;
        return false;
    }

    // Position within extents as the offset of the element, i0 fastest.
    constexpr uint64_t linear(const MultiIndex&) const noexcept { return i0_; }

    // Number of positions within these extents, in unsigned 64-bit arithmetic.
    constexpr uint64_t product() const noexcept { return i0_; }
    // The same, false when it does not fit into 64 bits.
    constexpr bool checkedProduct(uint64_t& p) const noexcept
    {
        p = i0_;
        return true;
    }

    constexpr std::array<uint64_t, 1> toArray() const noexcept { return {i0_}; }

    constexpr bool operator==(const MultiIndex& o) const noexcept { return i0_ == o.i0_; }
    constexpr bool operator!=(const MultiIndex& o) const noexcept { return !(*this == o); }

private:
    uint64_t i0_ = 0;
};

template <int N> class MultiIndex : public MultiIndex<N - 1> {
    static_assert(N > 1, "a multi-index has at least one index");
    using Lower = MultiIndex<N - 1>;

public:
    static constexpr int Rank = N;

    constexpr MultiIndex() noexcept = default;

    template <class... I, std::enable_if_t<sizeof...(I) == N && detail::allIntegral<I...>(), int> = 0>
    constexpr MultiIndex(I... is) noexcept : MultiIndex(std::array<uint64_t, N>{uint64_t(is)...})
    {
    }

    constexpr explicit MultiIndex(const std::array<uint64_t, N>& v) noexcept : Lower(lowerOf(v)), last_(v[N - 1]) {}

    // Leading indices and a last one.
    constexpr MultiIndex(const Lower& lower, uint64_t last) noexcept : Lower(lower), last_(last) {}

    constexpr uint64_t& operator[](int k) noexcept
    {
        assert(k >= 0 && k < N);
        return k == N - 1 ? last_ : Lower::operator[](k);
    }
    constexpr const uint64_t& operator[](int k) const noexcept
    {
        assert(k >= 0 && k < N);
        return k == N - 1 ? last_ : Lower::operator[](k);
    }
    template <int K> constexpr uint64_t& get() noexcept
    {
        static_assert(K >= 0 && K < N, "index beyond the rank");
        if constexpr (K == N - 1)
            return last_;
        else
            return Lower::template get<K>();
    }
    template <int K> constexpr const uint64_t& get() const noexcept
    {
        static_assert(K >= 0 && K < N, "index beyond the rank");
        if constexpr (K == N - 1)
            return last_;
        else
            return Lower::template get<K>();
    }

    static constexpr int rank() noexcept { return N; }

    const Lower& lower() const noexcept { return *this; }
    Lower& lower() noexcept { return *this; }

    // Odometer: touches only the indices that carry over.
    constexpr bool inc(const MultiIndex& limits) noexcept
    {
        if (Lower::inc(limits))
            return true;
        if (++last_ < limits.last_)
            return true;
        last_ = 0;
        return false;
    }

    // i0 + e0*(i1 + e1*(i2 + e2*i3)), in unsigned 64-bit arithmetic.
    constexpr uint64_t linear(const MultiIndex& extents) const noexcept { return horner<0>(extents); }

    constexpr uint64_t product() const noexcept { return Lower::product() * last_; }

    constexpr bool checkedProduct(uint64_t& p) const noexcept
    {
        p = 0;
        // A zero extent anywhere makes the product 0, whatever the others are.
        for (int k = 0; k < N; ++k)
            if ((*this)[k] == 0)
                return true;
        uint64_t acc = 1;
        for (int k = 0; k < N; ++k)
            if (__builtin_mul_overflow(acc, (*this)[k], &acc))
                return false;
        p = acc;
        return true;
    }

    constexpr std::array<uint64_t, N> toArray() const noexcept
    {
        std::array<uint64_t, N> a{};
        for (int k = 0; k < N; ++k)
            a[k] = (*this)[k];
        return a;
    }

    constexpr bool operator==(const MultiIndex& o) const noexcept { return last_ == o.last_ && Lower::operator==(o); }
    constexpr bool operator!=(const MultiIndex& o) const noexcept { return !(*this == o); }

private:
    template <int K> constexpr uint64_t horner(const MultiIndex& e) const noexcept
    {
        if constexpr (K == N - 1)
            return get<K>();
        else
            return get<K>() + e.template get<K>() * horner<K + 1>(e);
    }

    static constexpr Lower lowerOf(const std::array<uint64_t, N>& v) noexcept
    {
        std::array<uint64_t, N - 1> l{};
        for (int k = 0; k < N - 1; ++k)
            l[k] = v[k];
        return Lower(l);
    }

    uint64_t last_ = 0;
};

static_assert(sizeof(MultiIndex<1>) == 8 && sizeof(MultiIndex<2>) == 16 && sizeof(MultiIndex<3>) == 24 &&
                  sizeof(MultiIndex<4>) == 32,
              "a multi-index is exactly its indices");
static_assert(std::is_trivially_copyable<MultiIndex<3>>::value, "multi-indices are copied as bytes");

} // namespace Fiber
