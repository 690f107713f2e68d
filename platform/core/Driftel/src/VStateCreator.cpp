/*
 * Keeps one state object for each value pool, in a map keyed by the address of the pool's referer.
 * myState makes an entry on demand, while getState only looks one up. Entries whose pool has gone
 * are swept out whenever myState or stateCount runs, so callers need not withdraw anything. One
 * recursive mutex guards the map.
 */
#include <Driftel/VStateCreator.hpp>

namespace Wizt {

VStateCreatorBase::State::State() : Kelbo::ReferenceBase<State>(this), Kelbo::Ageable(Kelbo::Ageable::currentAge()) {}
VStateCreatorBase::State::~State() = default;

VStateCreatorBase::VStateCreatorBase() = default;

VStateCreatorBase::~VStateCreatorBase()
{
    // Declared before the lock, so it is destroyed after it: the states end with the mutex already
    // free.
    std::map<const void*, Entry> released;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    released.swap(states_);
}

VStateCreatorBase::StatePtr VStateCreatorBase::newState() const
{
    return StatePtr(new State);
}

void VStateCreatorBase::dropDeadLocked() const
{
    // The caller must hold mutex_. An entry under the null key is kept, because a null pool never
    // counts as valid.
    for (auto it = states_.begin(); it != states_.end();)
        it = (!it->first || it->second.pool.valid()) ? std::next(it) : states_.erase(it);
}

VStateCreatorBase::StatePtr VStateCreatorBase::myState(const ValuePoolPtr& pool) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dropDeadLocked();
    auto it = states_.find(pool.getReferer());
    if (it != states_.end())
        return it->second.state;
    StatePtr made = newState();
    if (made)
        states_[pool.getReferer()] = Entry{pool, made};
    return made;
}

VStateCreatorBase::StatePtr VStateCreatorBase::getState(const ValuePoolPtr& pool) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = states_.find(pool.getReferer());
    // No sweep runs here, so a leftover entry of a dead pool has to be treated as absent.
    if (it == states_.end() || (it->first && !it->second.pool.valid()))
        return StatePtr();
    return it->second.state;
}

std::size_t VStateCreatorBase::stateCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dropDeadLocked();
    return states_.size();
}

} // namespace Wizt
