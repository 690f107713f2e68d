#pragma once
// libhdf5 keeps what it frees on free lists of its own, up to a limit per list. The metadata cache of
// a file (over half a megabyte, zeroed at every open or create) is larger than the default limit of
// its list, so under ASan each file mapped, zeroed and unmapped a fresh one: most of what one
// execution of the fuzz targets that read or write bundle files cost. With room for a few on its list
// the next file takes one from there. Once per process (LLVMFuzzerInitialize); the array and block
// lists keep libhdf5's default limits.
#include <hdf5.h>

#include <cstdlib>

namespace qtarnfuzz {

inline void keepHdf5FileCaches()
{
    // Bytes: regular lists in all and each, array lists in all and each, block lists in all and each.
    if (H5set_free_list_limits(16 << 20, 4 << 20, 4 << 20, 256 << 10, 16 << 20, 1 << 20) < 0)
        std::abort();
}

} // namespace qtarnfuzz
