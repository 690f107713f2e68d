#pragma once
// Transparent huge pages on request, for large memory that is filled at once or read at random: one
// fault and one address-translation entry per 2 MB instead of per 4 kB. Advice only: where the system
// offers no huge pages, or refuses, nothing changes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace qtarn {

// Advises the whole pages within [data, data + bytes) when bytes reach atLeast.
inline void adviseHugePages(void* data, uint64_t bytes, uint64_t atLeast)
{
    if (bytes < atLeast)
        return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(data) + bytes) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // failure is harmless
}

// An allocator for large arrays read at random (a std::vector of index records): storage of 2 MB and
// more is advised before anything is written to it.
template <class T> struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U> HugePageAllocator(HugePageAllocator<U> const&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* p = ::operator new(n * sizeof(T), std::align_val_t(alignof(T)));
        adviseHugePages(p, n * sizeof(T), uint64_t(2) << 20);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(alignof(T))); }

    template <class U> bool operator==(HugePageAllocator<U> const&) const noexcept { return true; }
    template <class U> bool operator!=(HugePageAllocator<U> const&) const noexcept { return false; }
};

} // namespace qtarn
