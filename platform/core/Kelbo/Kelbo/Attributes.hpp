#pragma once
// Named attributes: chunks of data stored under a name, such as a fragment's "CellSize".
#include <Kelbo/ChunkBase.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Kelbo {

// Safe for use from several threads at once. The age is the attribute set's age stamp (a value of
// the global age counter), which writers set as they see fit; the revision changes with every
// change of the set itself.
class QTARN_API Attributes {
public:
    using chunk_ref_t = StrongPtr<ChunkBase, ChunkBase>;

    Attributes();
    Attributes(const Attributes& other);
    Attributes& operator=(const Attributes& other);
    virtual ~Attributes();

    // Stores the chunk under the name, replacing what was there; a null chunk removes the name.
    void setAttribute(const std::string& name, const chunk_ref_t& chunk);

    // The chunk stored under the name, or null.
    chunk_ref_t getAttribute(const std::string& name) const;

    bool hasAttribute(const std::string& name) const;
    bool removeAttribute(const std::string& name);

    // Every attribute, by name.
    std::vector<std::pair<std::string, chunk_ref_t>> getAttributes() const;
    std::size_t numberOfAttributes() const;

    uint64_t getAge() const noexcept { return age_.load(std::memory_order_acquire); }
    void setAge(uint64_t age) noexcept { age_.store(age, std::memory_order_release); }

    // Raised by every change of the set.
    uint64_t attributeRevision() const noexcept { return revision_.load(std::memory_order_acquire); }

private:
    mutable std::mutex attributeMutex_;
    std::map<std::string, chunk_ref_t> attributes_;
    std::atomic<uint64_t> revision_{0};
    std::atomic<uint64_t> age_{0};
};

} // namespace Kelbo
