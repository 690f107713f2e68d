#pragma once
// The memory cache that data is stored under. Data stored with it stays in memory until its
// holders let it go; nothing is ever evicted behind their back.
#include <qtarn/Export.hpp>

namespace Kelbo {

class QTARN_API Cache {
public:
    // The process-wide memory cache.
    static Cache& MemCache();

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

private:
    Cache() = default;
};

} // namespace Kelbo
