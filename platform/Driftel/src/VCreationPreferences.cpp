/*
 * Keeps named text preferences under one mutex. Setting a name again replaces its value. An unset
 * name reads as empty text, so only has() tells it from a name that was set to empty text.
 */
#include <Wizt/VCreationPreferences.hpp>

namespace Wizt {

VCreationPreferences::VCreationPreferences() = default;
VCreationPreferences::~VCreationPreferences() = default;

void VCreationPreferences::set(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[name] = value;
}

bool VCreationPreferences::has(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(name) != 0;
}

std::string VCreationPreferences::get(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(name);
    return it == entries_.end() ? std::string() : it->second;
}

} // namespace Wizt
