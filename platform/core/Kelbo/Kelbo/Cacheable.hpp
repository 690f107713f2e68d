#pragma once
// Reference domains with steps: cacheable data (arrays) and the creators that produce it.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>
#include <typeinfo>

namespace Kelbo {

class Creature;

// Cacheable data: constructed in two steps (the deferred part runs on the first strong count).
class QTARN_API Cacheable : public ReferenceBase<Cacheable> {
public:
    Cacheable();
    ~Cacheable() override;

    virtual uint64_t memsize() const;
    virtual void DeferredConstructor();
    virtual const std::type_info& DomainType() const;
    virtual const std::type_info& CreatorType() const;

    // Run by the holders: on the first strong count, and after the dead mark before deletion.
    void CacheableDeferredConstructor();
    void PreDestructor();

    void markAsUsed();
    uint64_t usedCount() const { return used_.load(std::memory_order_relaxed); }

    void setCreator(const WeakPtrImpl<Creature, Creature>& creator);
    // A copy: creators producing on several threads at once may set the link meanwhile.
    WeakPtrImpl<Creature, Creature> getCreatorLink() const;

private:
    std::atomic<uint64_t> used_{0};                      // data are marked from the workers' threads at once
    WeakPtrImpl<Creature, Creature>* creator_ = nullptr; // allocated on first setCreator
};

// A producer of cacheable data, with a caching switch.
class QTARN_API Creature : public ReferenceBase<Creature> {
public:
    Creature();
    ~Creature() override;

    virtual void enableCaching(bool enable) const;
    // Whether a production is running now, and how to give it up; creators that produce at once
    // have none.
    virtual bool isUnderCreation() const { return false; }
    virtual void discardCreation() {}
    bool cachingEnabled() const { return caching_.load(std::memory_order_relaxed); }
    unsigned enableCachingCalls() const { return enableCalls_.load(std::memory_order_relaxed); }

private:
    // Switched by creators producing on the workers' threads at once.
    mutable std::atomic<bool> caching_{true};
    mutable std::atomic<unsigned> enableCalls_{0};
};

template <> struct DomainSteps<Cacheable> {
    static constexpr bool hasFirstStrong = true;
    static void onFirstStrong(Cacheable* c) { c->CacheableDeferredConstructor(); }
    static void beforeDelete(Cacheable* c) { c->PreDestructor(); }
};

template <> struct DomainSteps<Creature> {
    static constexpr bool hasFirstStrong = true;
    static void onFirstStrong(Creature* c) { c->enableCaching(false); }
    static void beforeDelete(Creature*) {}
};

} // namespace Kelbo
