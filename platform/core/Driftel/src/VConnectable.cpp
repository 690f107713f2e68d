/*
 * Remembers which inputs are marked unique, as a set of names behind a mutex.
 */
#include <Driftel/VConnectable.hpp>

namespace Wizt {

VConnectable::VConnectable() = default;
VConnectable::~VConnectable() = default;

bool VConnectable::attachUniqueObject(const std::string& input, const CreationPreferencesPtr&, bool unique)
{
    // Looked up before locking, so getSlot runs without the mutex. An unknown input changes
    // nothing and gives false, even when the mark is to be removed.
    if (!getSlot(input))
        return false;
    std::lock_guard<std::mutex> lock(uniqueMutex_);
    if (unique)
        unique_.insert(input);
    else
        unique_.erase(input);
    return true;
}

bool VConnectable::isUniqueObjectInput(const std::string& input) const
{
    std::lock_guard<std::mutex> lock(uniqueMutex_);
    return unique_.count(input) != 0;
}

std::set<std::string> VConnectable::uniqueObjectInputs() const
{
    std::lock_guard<std::mutex> lock(uniqueMutex_);
    return unique_;
}

} // namespace Wizt
