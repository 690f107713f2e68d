/*
 * Supplies the default behaviour of cacheable data and of the creatures that make it. A cacheable
 * holds an optional weak link to its creator, allocated on first use and guarded by a small pool
 * of shared locks. The use and caching counters are relaxed atomics, so they count correctly
 * across threads but order no other memory.
 */
#include <Kelbo/Cacheable.hpp>

#include <cstdint>
#include <mutex>

namespace Kelbo {

Cacheable::Cacheable() : ReferenceBase<Cacheable>(this) {}

Cacheable::~Cacheable()
{
    delete creator_;
}

uint64_t Cacheable::memsize() const
{
    return 0;
}
void Cacheable::DeferredConstructor() {}
const std::type_info& Cacheable::DomainType() const
{
    return typeid(Cacheable);
}
const std::type_info& Cacheable::CreatorType() const
{
    return typeid(Creature);
}

void Cacheable::CacheableDeferredConstructor()
{
    DeferredConstructor();
}
void Cacheable::PreDestructor()
{
    if (auto* r = diagnosticsRecorder())
        r->preDestructor(this);
}

void Cacheable::markAsUsed()
{
    used_.fetch_add(1, std::memory_order_relaxed);
}

namespace {
// The creator links of all cacheables share a few locks: links are set rarely, but possibly by
// several workers at once for the same data.
std::mutex& linkLock(const void* object)
{
    static std::mutex* locks = new std::mutex[32];
    // Drops the low four address bits before choosing a lock, since alignment leaves them little
    // variety: 0x1230 >> 4 is 291, and 291 % 32 picks lock 3. Two objects may share a lock, so no
    // code may take a second link lock while holding one.
    return locks[(reinterpret_cast<std::uintptr_t>(object) >> 4) % 32];
}
} // namespace

void Cacheable::setCreator(const WeakPtrImpl<Creature, Creature>& creator)
{
    std::lock_guard<std::mutex> lock(linkLock(this));
    if (!creator_)
        creator_ = new WeakPtrImpl<Creature, Creature>(creator);
    else
        creator_->assignWeak(creator);
}

WeakPtrImpl<Creature, Creature> Cacheable::getCreatorLink() const
{
    std::lock_guard<std::mutex> lock(linkLock(this));
    // The link is copied under the lock, so a setCreator() in another thread cannot change it
    // halfway through. Without a creator the result is an empty link.
    return creator_ ? *creator_ : WeakPtrImpl<Creature, Creature>();
}

Creature::Creature() : ReferenceBase<Creature>(this) {}
Creature::~Creature() = default;

void Creature::enableCaching(bool enable) const
{
    caching_.store(enable, std::memory_order_relaxed);
    enableCalls_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Kelbo
