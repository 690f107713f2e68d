/*
 * Holds named text preferences, parsed from words or set singly, with a mutex around later access.
 */
#include <Driftel/VCreationPreferences.hpp>

#include <sstream>

namespace Wizt {

VCreationPreferences::VCreationPreferences() = default;

// "a=1 b c=d=e =x" gives a the value 1, b an empty value and c the value d=e; =x is dropped.
VCreationPreferences::VCreationPreferences(const std::string& text)
{
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const std::size_t is = word.find('=');
        if (is == 0)
            continue; // a value without a name
        // A bare word keeps a value given earlier: after "a=1 a" it is still 1.
        if (is == std::string::npos)
            entries_[word];
        else
            entries_[word.substr(0, is)] = word.substr(is + 1);
    }
}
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

// A missing name and an empty value both give an empty text; has tells them apart.
std::string VCreationPreferences::get(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(name);
    return it == entries_.end() ? std::string() : it->second;
}

} // namespace Wizt
