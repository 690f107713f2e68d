#pragma once
// Storage of a registry: made on first use and never destroyed, because modules register during
// their static initialisation and unregister during their static destruction, in whatever order
// relative to this library.
#include <iterator>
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

    // Takes out the entries `match` picks and hands them back, so the references they hold are
    // dropped after the lock.
    template <class Match> std::vector<Entry> extract(const Match& match)
    {
        std::vector<Entry> taken;
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            if (match(*it)) {
                taken.push_back(std::move(*it));
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
};

} // namespace Wizt
