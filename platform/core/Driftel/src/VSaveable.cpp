/*
 * Keeps a list, guarded by a mutex, of the parts to save with an object, without duplicates and in
 * the order attached; it does not own them, so a part must be detached before it is destroyed.
 */
#include <Driftel/VSaveable.hpp>

#include <algorithm>

namespace Wizt {

VSaveable::Part::~Part() = default;

VSaveable::VSaveable() = default;
VSaveable::~VSaveable() = default;

void VSaveable::attachSavePart(Part* part)
{
    std::lock_guard<std::mutex> lock(partsMutex_);
    if (part && std::find(parts_.begin(), parts_.end(), part) == parts_.end())
        parts_.push_back(part);
}

void VSaveable::detachSavePart(Part* part)
{
    std::lock_guard<std::mutex> lock(partsMutex_);
    parts_.erase(std::remove(parts_.begin(), parts_.end(), part), parts_.end());
}

std::vector<VSaveable::Part*> VSaveable::getSaveParts() const
{
    std::lock_guard<std::mutex> lock(partsMutex_);
    return parts_;
}

} // namespace Wizt
