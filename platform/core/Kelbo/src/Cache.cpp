#include <Kelbo/Cache.hpp>

namespace Kelbo {

Cache& Cache::MemCache()
{
    static Cache* cache = new Cache; // never destroyed: data may be stored during static teardown
    return *cache;
}

} // namespace Kelbo
