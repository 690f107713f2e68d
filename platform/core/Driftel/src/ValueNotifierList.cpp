/*
 * Implements the three stores through which values are shared and changes are told. A notifier
 * list keeps weak references to its notifiers and to the pools that shadow it. A pool maps each
 * parameter to its local value, with a second index by name, and a value map holds plain named
 * values. Each object guards its data with its own mutex, and replaced or removed values are
 * released only after that mutex is free.
 */
#include <Driftel/ValueMap.hpp>
#include <Driftel/ValueNotifierList.hpp>
#include <Driftel/ValuePool.hpp>
#include <Driftel/VParameter.hpp>

#include <algorithm>

namespace Wizt {

namespace {
// Adds a weak entry once, dropping entries whose objects are gone on the way.
template <class WeakRef> void addOnce(std::vector<WeakRef>& list, const WeakRef& entry)
{
    // Sweeping here keeps the list from growing with dead entries, since nothing else removes an
    // entry whose object has gone.
    list.erase(std::remove_if(list.begin(), list.end(), [](const WeakRef& e) { return !e.valid(); }), list.end());
    // The list stays free of duplicates, so a notifier added twice is told once per change.
    if (std::find(list.begin(), list.end(), entry) == list.end())
        list.push_back(entry);
}
} // namespace

ValueNotifier::ValueNotifier() : Kelbo::ReferenceBase<ValueNotifier>(this) {}
ValueNotifier::~ValueNotifier() = default;

// ---------------------------------------------------------------------------------------------
ValueNotifierList::ValueNotifierList() : Kelbo::ReferenceBase<ValueNotifierList>(this) {}
ValueNotifierList::~ValueNotifierList() = default;

void ValueNotifierList::touch() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    ++touched_;
}

uint64_t ValueNotifierList::touchCount() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return touched_;
}

void ValueNotifierList::addNotifier(const ValueNotifierRef& notifier) const
{
    if (notifier.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(listMutex_);
    addOnce(notifiers_, notifier);
}

bool ValueNotifierList::removeNotifier(const ValueNotifierRef& notifier) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    // An entry that is not in the list is no error: the result is false and nothing changes.
    auto it = std::find(notifiers_.begin(), notifiers_.end(), notifier);
    if (it == notifiers_.end())
        return false;
    notifiers_.erase(it);
    return true;
}

std::vector<Kelbo::StrongPtr<ValueNotifier, ValueNotifier>> ValueNotifierList::getNotifiers() const
{
    // Strong references are collected under the lock, so the objects stay alive for the caller
    // after the lock is gone.
    std::vector<Kelbo::StrongPtr<ValueNotifier, ValueNotifier>> live;
    std::lock_guard<std::mutex> lock(listMutex_);
    for (const auto& n : notifiers_)
        if (auto held = lockHeld(n))
            live.push_back(held);
    return live;
}

void ValueNotifierList::addShadow(const Kelbo::WeakPtrImpl<ValuePool, ValuePool>& pool) const
{
    if (!pool.valid())
        return;
    std::lock_guard<std::mutex> lock(listMutex_);
    addOnce(shadows_, pool);
}

void ValueNotifierList::copyShadows(const Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>& from)
{
    const ValueNotifierList* source = from.rawptr();
    // Copying from itself would add nothing, so it ends here along with the case of a source that
    // is gone.
    if (!source || source == this)
        return;
    // Taken as a copy so that the source's mutex is released before addShadow locks this list's
    // own. Two lists copying from each other therefore cannot deadlock.
    std::vector<Kelbo::WeakPtrImpl<ValuePool, ValuePool>> taken;
    {
        std::lock_guard<std::mutex> lock(source->listMutex_);
        taken = source->shadows_;
    }
    for (const auto& pool : taken) {
        addShadow(pool);
        // The copy shares the variable the pool keeps for the parameter it copies.
        if (auto held = lockHeld(pool))
            if (ValueBasePtr variable = held->getVariable(source))
                held->createVariable(Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>(this), variable);
    }
}

std::vector<ValuePoolPtr> ValueNotifierList::getShadows() const
{
    std::vector<ValuePoolPtr> live;
    std::lock_guard<std::mutex> lock(listMutex_);
    for (const auto& p : shadows_)
        if (auto held = lockHeld(p))
            live.push_back(held);
    return live;
}

void ValueNotifierList::notify(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string& member,
                               const ValueNotifierRef& skip) const
{
    // Called outside the lock: a notifier may add or remove notifiers.
    for (const auto& notifier : getNotifiers()) {
        // The list walked is a snapshot. A notifier removed by another one during this round is
        // still told, and one added during it is first told at the next change.
        if (!skip.isEmpty() && notifier == skip)
            continue;
        notifier->valueChanged(value, pool, member);
    }
}

// ---------------------------------------------------------------------------------------------
ValuePool::ValuePool() : Kelbo::ReferenceBase<ValuePool>(this) {}
ValuePool::~ValuePool() = default;

ValueBasePtr ValuePool::retrieveValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Two steps: the name leads to a key and the key to the variable. A miss in either gives null.
    auto named = byName_.find(name);
    if (named == byName_.end())
        return ValueBasePtr();
    auto it = variables_.find(named->second);
    return it == variables_.end() ? ValueBasePtr() : it->second.value;
}

// The caller must hold mutex_. Variables whose parameter is gone are erased along with their name
// entry.
void ValuePool::dropDeadLocked()
{
    for (auto it = variables_.begin(); it != variables_.end();) {
        if (it->second.parameter.valid()) {
            ++it;
            continue;
        }
        auto named = byName_.find(it->second.name);
        // The name may by now belong to another parameter. If A and then B were stored as "width",
        // the index points to B, and it must stay when A is dropped.
        if (named != byName_.end() && named->second == it->first)
            byName_.erase(named);
        it = variables_.erase(it);
    }
}

void ValuePool::createVariable(const Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>& parameter,
                               const ValueBasePtr& value)
{
    const ValueNotifierList* list = parameter.rawptr();
    if (!list)
        return;
    // Only a VParameter has a name. Other notifier lists are stored under the empty name and are
    // reliably found by key alone.
    const auto* named = dynamic_cast<const VParameter*>(list);
    const std::string name = named ? named->Name() : std::string();
    // Declared before the lock because locals are destroyed in reverse order, so an old value's
    // destructor runs with the mutex free.
    ValueBasePtr replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    dropDeadLocked();
    // The referer serves as the key, the same one that getVariable and removeVariable derive from
    // selfRef.
    const Key key = parameter.getReferer();
    auto& variable = variables_[key];
    replaced = variable.value; // released after the lock
    variable.parameter = parameter;
    variable.name = name;
    variable.value = value;
    // The latest parameter stored under a name wins: retrieveValue finds its variable, while the
    // earlier one can still be reached through getVariable.
    byName_[name] = key;
}

ValueBasePtr ValuePool::getVariable(const ValueNotifierList* parameter) const
{
    if (!parameter)
        return ValueBasePtr();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variables_.find(parameter->selfRef().getReferer());
    return it == variables_.end() ? ValueBasePtr() : it->second.value;
}

bool ValuePool::removeVariable(const ValueNotifierList* parameter)
{
    if (!parameter)
        return false;
    // Outlives the lock, so that ending the value cannot call back into this pool while its mutex
    // is held.
    ValueBasePtr released;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variables_.find(parameter->selfRef().getReferer());
    if (it == variables_.end())
        return false;
    released = it->second.value;
    auto named = byName_.find(it->second.name);
    // The name entry goes only if it still leads to this variable and not to a later one of the
    // same name.
    if (named != byName_.end() && named->second == it->first)
        byName_.erase(named);
    variables_.erase(it);
    return true;
}

std::size_t ValuePool::variableCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the map as it stands, without a sweep first.
    return variables_.size();
}

// ---------------------------------------------------------------------------------------------
ValueMap::ValueMap() = default;
ValueMap::~ValueMap() = default;

ValueBasePtr ValueMap::getValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(name);
    return it == values_.end() ? ValueBasePtr() : it->second;
}

void ValueMap::setValue(const std::string& name, const ValueBasePtr& value)
{
    // Keeps the old value alive until the lock is released, as its destructor may run code that
    // comes back to this map.
    ValueBasePtr replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = values_[name];
    replaced = slot;
    slot = value;
}

bool ValueMap::removeValue(const std::string& name)
{
    ValueBasePtr released;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end())
        return false;
    released = it->second;
    values_.erase(it);
    return true;
}

std::vector<std::string> ValueMap::names() const
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, value] : values_)
        out.push_back(name);
    return out;
}

} // namespace Wizt
