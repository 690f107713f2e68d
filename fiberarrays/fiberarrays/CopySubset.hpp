#pragma once
// Copying a rectangular block between two strided views, element by element.
#include <fiberarrays/MultiArray.hpp>

#include <cstdint>

namespace Fiber {

// Element policy: the destination element becomes a copy of the source element.
struct PlainCopyConvert {
    template <class D, class S> void operator()(D& destination, const S& source) const { destination = source; }
};

namespace detail {
// Whether a view is read and written through its data pointer alone (rank 1 asks an element
// source before its data pointer).
template <int N, class T> bool byDataPointer(const MultiArray<N, T>& view) noexcept
{
    return view.data && !(N == 1 && view.creator);
}
} // namespace detail

// Copies the block of extents size that starts at sourceOffset in source into the block at
// destinationOffset in destination, first index fastest. Each source element is read before its
// destination element is written; nothing is tested against the extents of either view.
template <class D, class S, int N, class Policy>
void CopySubset(const MultiIndex<N>& size, MultiArray<N, D>& destination, const MultiIndex<N>& destinationOffset,
                const MultiArray<N, S>& source, const MultiIndex<N>& sourceOffset, const Policy& policy)
{
    for (int k = 0; k < N; ++k)
        if (size[k] == 0)
            return;

    MultiIndex<N> I;
    if (!detail::byDataPointer(destination) || !detail::byDataPointer(source)) {
        // Elements made on demand: every element through the views' own access.
        do {
            MultiIndex<N> from = sourceOffset, to = destinationOffset;
            for (int k = 0; k < N; ++k) {
                from[k] += I[k];
                to[k] += I[k];
            }
            policy(*destination.getElementPtr(to), *source.getElementPtr(from));
        } while (I.inc(size));
        return;
    }

    // Along the first index, consecutive elements lie one stride apart in both views: address
    // each row once and walk it.
    MultiIndex<N> rows = size;
    rows[0] = 1;
    const uint64_t n = size[0];
    const uint64_t ds = destination.stride, ss = source.stride;
    do {
        MultiIndex<N> from = sourceOffset, to = destinationOffset;
        for (int k = 1; k < N; ++k) {
            from[k] += I[k];
            to[k] += I[k];
        }
        D* d = destination.getElementPtr(to);
        const S* s = source.getElementPtr(from);
        if (ds == 1 && ss == 1) {
            for (uint64_t j = 0; j < n; ++j)
                policy(d[j], s[j]);
        } else {
            for (uint64_t j = 0; j < n; ++j)
                policy(d[j * ds], s[j * ss]);
        }
    } while (I.inc(rows));
}

} // namespace Fiber
