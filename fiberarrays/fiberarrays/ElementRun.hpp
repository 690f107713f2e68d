#pragma once
// The elements of a one-dimensional array of the field library, read in place: a view of its
// storage that follows the array's run (stride and offset), or no elements at all when the array is
// missing, of another element type or rank, or has no storage. The view holds no reference: the
// array must outlive it.
#include <Ackra/MemBase.hpp>
#include <fiberarrays/MultiArray.hpp>

#include <cstdint>

namespace Fiber {

template <class T> struct ElementRun {
    const T* base = nullptr;
    uint64_t n = 0, stride = 1, offset = 0;

    explicit ElementRun(MemBase* data)
    {
        if (!data || data->getType() != typeid(T) || data->rank() != 1)
            return;
        base = static_cast<const T*>(data->getPtr());
        if (!base)
            return;
        n = data->nElements();
        if (const HyperslabParameters* run = data->getHyperslabParameters()) {
            stride = run->stride;
            offset = run->offset;
        }
    }
    bool ok() const { return base != nullptr; }
    // Element i, for i below n; unchecked.
    const T& operator[](uint64_t i) const { return base[(offset + i) * stride]; }
};

} // namespace Fiber
