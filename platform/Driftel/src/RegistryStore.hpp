#pragma once
// Storage of a registry: made on first use and never destroyed, because modules register during
// their static initialisation and unregister during their static destruction, in whatever order
// relative to this library.
#include <mutex>
#include <vector>

namespace Wizt {

template <class Entry> struct RegistryStore {
    std::mutex mutex;
    std::vector<Entry> entries;

    static RegistryStore& instance()
    {
        static RegistryStore* store = new RegistryStore;
        return *store;
    }
};

} // namespace Wizt
