/*
 * Gives a cached object its lifetime hooks, a use counter and an optional link to the Creature
 * behind it. The link lives on the heap and is owned by the object: the first setCreator()
 * allocates it and the destructor frees it.
 */
#include <Kelbo/Cacheable.hpp>

namespace Kelbo {

Cacheable::Cacheable() : ReferenceBase<Cacheable>(this) {}

Cacheable::~Cacheable()
{
    delete creator_;
}

uint64_t Cacheable::memsize() const { return 0; }
void Cacheable::DeferredConstructor() {}
const std::type_info& Cacheable::DomainType() const { return typeid(Cacheable); }
const std::type_info& Cacheable::CreatorType() const { return typeid(Creature); }

void Cacheable::CacheableDeferredConstructor() { DeferredConstructor(); }
void Cacheable::PreDestructor()
{
    if (auto* r = diagnosticsRecorder())
        r->preDestructor(this);
}

void Cacheable::markAsUsed() { ++used_; }

void Cacheable::setCreator(const WeakPtrImpl<Creature, Creature>& creator)
{
    // Later calls reassign the same link, so a reference taken from getCreatorLink() after the
    // first call follows the change.
    if (!creator_)
        creator_ = new WeakPtrImpl<Creature, Creature>(creator);
    else
        creator_->assignWeak(creator);
}

const WeakPtrImpl<Creature, Creature>& Cacheable::getCreatorLink() const
{
    // One shared empty link stands for "no creator".
    static const WeakPtrImpl<Creature, Creature> none;
    return creator_ ? *creator_ : none;
}

Creature::Creature() : ReferenceBase<Creature>(this) {}
Creature::~Creature() = default;

void Creature::enableCaching(bool enable) const
{
    caching_ = enable;
    ++enableCalls_;
}

} // namespace Kelbo
