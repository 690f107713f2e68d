/*
 * Keeps one status text per value pool, keyed by the pool's referer and guarded by a mutex.
 * Entries of dead pools read as empty and are removed at the next write.
 */
#include <Driftel/StatusIndicator.hpp>

namespace Wizt {

StatusIndicator::StatusIndicator() = default;
StatusIndicator::~StatusIndicator() = default;

bool StatusIndicator::setStatusInfo(const ValuePoolPtr& pool, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry with a null key belongs to no pool, so it never expires.
    for (auto it = status_.begin(); it != status_.end();)
        it = (!it->first || it->second.pool.valid()) ? std::next(it) : status_.erase(it);
    status_[pool.getReferer()] = Entry{pool, text};
    return true;
}

std::string StatusIndicator::getStatusInfo(const ValuePoolPtr& pool) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = status_.find(pool.getReferer());
    if (it == status_.end() || (it->first && !it->second.pool.valid()))
        return std::string();
    return it->second.text;
}

} // namespace Wizt
