/*
 * Keeps a map from names to chunk references, with attributeMutex_ held around each access to the
 * map, so several threads can set, read and list attributes of one object. Changes to the map also
 * step an atomic revision, which lets a reader notice a change without comparing contents.
 * References that are replaced or removed end up in locals that outlive the lock, so a chunk that
 * loses its last reference here is destroyed with the mutex already released.
 */
#include <Kelbo/Attributes.hpp>

namespace Kelbo {

Attributes::Attributes() = default;

// The revision is not taken over from the source: it counts changes to this object, not to the
// contents.
Attributes::Attributes(const Attributes& other) : age_(other.getAge())
{
    std::lock_guard<std::mutex> lock(other.attributeMutex_);
    attributes_ = other.attributes_;
}

Attributes& Attributes::operator=(const Attributes& other)
{
    if (this == &other)
        return *this;
    // The two mutexes are held one after the other, not together, so a = b and b = a in two
    // threads cannot deadlock.
    std::map<std::string, chunk_ref_t> copy;
    {
        std::lock_guard<std::mutex> lock(other.attributeMutex_);
        copy = other.attributes_;
    }
    setAge(other.getAge());
    {
        std::lock_guard<std::mutex> lock(attributeMutex_);
        attributes_.swap(copy);
    }
    revision_.fetch_add(1, std::memory_order_acq_rel);
    return *this; // the old attributes go with copy, outside the lock
}

Attributes::~Attributes() = default;

void Attributes::setAttribute(const std::string& name, const chunk_ref_t& chunk)
{
    // Declared before the lock scope so that it is destroyed after it.
    chunk_ref_t previous;
    {
        std::lock_guard<std::mutex> lock(attributeMutex_);
        auto it = attributes_.find(name);
        // A null chunk means removal. Removing an absent name returns early and leaves the
        // revision as it was.
        if (!chunk.valid()) {
            if (it == attributes_.end())
                return;
            previous = it->second;
            attributes_.erase(it);
        } else if (it == attributes_.end()) {
            attributes_.emplace(name, chunk);
        } else {
            previous = it->second;
            it->second = chunk;
        }
        revision_.fetch_add(1, std::memory_order_acq_rel);
    }
}

Attributes::chunk_ref_t Attributes::getAttribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(attributeMutex_);
    auto it = attributes_.find(name);
    return it == attributes_.end() ? chunk_ref_t() : it->second;
}

bool Attributes::hasAttribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(attributeMutex_);
    return attributes_.count(name) != 0;
}

bool Attributes::removeAttribute(const std::string& name)
{
    // Must stand before the lock: locals are destroyed in reverse order, so the mutex is released
    // first and the chunk reference after it.
    chunk_ref_t previous;
    std::lock_guard<std::mutex> lock(attributeMutex_);
    auto it = attributes_.find(name);
    if (it == attributes_.end())
        return false;
    previous = it->second;
    attributes_.erase(it);
    revision_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

std::vector<std::pair<std::string, Attributes::chunk_ref_t>> Attributes::getAttributes() const
{
    std::lock_guard<std::mutex> lock(attributeMutex_);
    // Returns a copy in name order, which stays usable while other threads change the map.
    return {attributes_.begin(), attributes_.end()};
}

std::size_t Attributes::numberOfAttributes() const
{
    std::lock_guard<std::mutex> lock(attributeMutex_);
    return attributes_.size();
}

} // namespace Kelbo
