/*
 * Gives an object named inputs and outputs and tells whether its inputs changed since its last
 * update. A slot reads the output it is connected to, or else its own parameter; connecting also
 * lists that parameter as a sink of the output, so changes are passed on to it. The container
 * records an age for each value pool in markUpdated, and hasChanged compares the ages of values
 * and connections with it. Objects replaced or removed under a lock are mostly let go after it,
 * since their destructors may run other code.
 */
#include <Driftel/VSlot.hpp>
#include <Kelbo/Ageable.hpp>
#include <Driftel/Vprintf.hpp>

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>

namespace Wizt {

namespace {
std::string typeText(const std::type_info& t)
{
    int status = 0;
    // The demangled text is allocated with malloc, hence std::free; if demangling fails, the raw
    // name is used.
    std::unique_ptr<char, void (*)(void*)> p(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && p ? std::string(p.get()) : std::string(t.name());
}

uint64_t ageOf(const ValueBasePtr& value)
{
    // A missing value counts as age 0, which leaves the decision in hasChanged to the connection's
    // age.
    return value ? VParameter::ageOf(*value) : 0;
}
} // namespace

VSlot::VSlot(const SlotContainerRef& owner, const ParameterPtr& parameter, int expertLevel, const std::string& member)
    : Kelbo::ReferenceBase<VSlot>(this), owner_(owner), parameter_(parameter), member_(member),
      expertLevel_(expertLevel)
{
}

VSlot::~VSlot()
{
    // The parameter may outlive the slot and would otherwise still be told of the output's
    // changes.
    if (connection_ && parameter_)
        connection_->removeSink(parameter_.rawptr());
}

std::string VSlot::getSlotName() const
{
    // The slot has no name of its own: the container's lookups compare the parameter's name.
    return parameter_ ? parameter_->Name() : std::string();
}

uint8_t VSlot::getFlags() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flags_;
}

void VSlot::clearFlags(uint8_t mask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    flags_ &= uint8_t(~mask);
}

void VSlot::setFlags(uint8_t mask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    flags_ |= mask;
}

ValueBasePtr VSlot::getValueBase(const ValuePoolPtr& pool) const
{
    // A connection takes precedence over the slot's own parameter. The copy keeps the output alive
    // while it is read, even if another thread disconnects the slot.
    ParameterPtr source = getConnection();
    if (source)
        return source->getValueBase(pool, member_, source->isPerPool());
    if (!parameter_)
        return ValueBasePtr();
    return parameter_->getValueBase(pool, member_, parameter_->isPerPool());
}

bool VSlot::connect(const ParameterPtr& output)
{
    if (!output || !parameter_ || output.rawptr() == parameter_.rawptr())
        return false;
    // Both sides need a global value of the same type, since values are read straight from the
    // output without conversion.
    const ValueBasePtr& theirs = output->getGlobalValue();
    const ValueBasePtr& ours = parameter_->getGlobalValue();
    if (!theirs || !ours || theirs->getType() != ours->getType())
        return false;
    ParameterPtr previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = connection_;
        connection_ = output;
        // A new age makes the connection itself count as a change, even if the output's value is
        // older than the last update.
        connectionAge_ = VParameter::nextAge();
    }
    // Done without the slot's mutex, so it is not held while the output's mutex is taken.
    // Connecting the same output again leaves its sink entry in place.
    if (previous && previous.rawptr() != output.rawptr())
        previous->removeSink(parameter_.rawptr());
    output->addSink(parameter_);
    return true;
}

void VSlot::disconnect()
{
    ParameterPtr previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A slot that is not connected keeps its age, so this call causes no needless update.
        if (!connection_)
            return;
        previous = connection_;
        connection_.reset();
        connectionAge_ = VParameter::nextAge();
    }
    if (parameter_)
        previous->removeSink(parameter_.rawptr());
}

ParameterPtr VSlot::getConnection() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_;
}

bool VSlot::isConnected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bool(connection_);
}

uint64_t VSlot::connectionAge() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionAge_;
}

void VSlot::addNotifier(const Kelbo::StrongPtr<ValueNotifier, ValueNotifier>& notifier) const
{
    if (!notifier)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    notifiers_.push_back(notifier);
}

std::size_t VSlot::notifierCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return notifiers_.size();
}

void VSlot::clearNotifiers() const
{
    // Declared before the lock, so the notifiers are destroyed after the mutex is released; one of
    // them may hold the last reference to something that calls back here.
    std::vector<Kelbo::StrongPtr<ValueNotifier, ValueNotifier>> released;
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(notifiers_);
}

// ---------------------------------------------------------------------------------------------
VSlotContainer::VSlotContainer() = default;

VSlotContainer::~VSlotContainer()
{
    std::vector<SlotPtr> slots;
    {
        std::lock_guard<std::mutex> lock(slotsMutex_);
        slots.swap(slots_);
        outputs_.clear();
        updated_.clear();
    }
    // Notifiers kept by a slot usually hold a copy of that slot; letting them go here ends the cycle.
    for (const auto& slot : slots)
        slot->clearNotifiers();
}

SlotContainerRef VSlotContainer::selfContainer() const
{
    return SlotContainerRef(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(this));
}

SlotPtr VSlotContainer::addSlot(const std::string& name, int expertLevel, const ParameterPtr& parameter, bool replace)
{
    if (!parameter)
        return SlotPtr();
    SlotPtr slot(new VSlot(selfContainer(), parameter, expertLevel));
    // Outlives the lock, so the slot that is replaced is destroyed after the mutex is released.
    SlotPtr replaced;
    std::lock_guard<std::mutex> lock(slotsMutex_);
    auto same = std::find_if(slots_.begin(), slots_.end(), [&](const SlotPtr& s) { return s->getSlotName() == name; });
    if (same != slots_.end()) {
        // Without replace, a name already taken gives null, not the existing slot.
        if (!replace)
            return SlotPtr();
        replaced = *same;
        *same = slot;
    } else {
        slots_.push_back(slot);
    }
    return slot;
}

SlotPtr VSlotContainer::getSlot(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(slotsMutex_);
    for (const auto& s : slots_)
        if (s->getSlotName() == name)
            return s;
    return SlotPtr();
}

std::vector<SlotPtr> VSlotContainer::getSlots() const
{
    std::lock_guard<std::mutex> lock(slotsMutex_);
    // A copy that holds the slots, so callers can walk it without the lock while others add or
    // remove slots.
    return slots_;
}

bool VSlotContainer::removeSlot(const std::string& name)
{
    SlotPtr removed;
    std::lock_guard<std::mutex> lock(slotsMutex_);
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const SlotPtr& s) { return s->getSlotName() == name; });
    if (it == slots_.end())
        return false;
    removed = *it;
    slots_.erase(it);
    return true;
}

void VSlotContainer::registerOutput(const ParameterPtr& parameter, const std::string& name)
{
    if (!parameter)
        return;
    ParameterPtr replaced;
    std::lock_guard<std::mutex> lock(slotsMutex_);
    auto& entry = outputs_[name];
    // Registering a name again replaces its output; the old parameter is let go after the lock.
    replaced = entry;
    entry = parameter;
}

void VSlotContainer::registerOutput(const SlotPtr& slot)
{
    if (slot)
        registerOutput(slot->getParameter(), slot->getSlotName());
}

ParameterPtr VSlotContainer::getOutput(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(slotsMutex_);
    auto it = outputs_.find(name);
    return it == outputs_.end() ? ParameterPtr() : it->second;
}

std::vector<std::string> VSlotContainer::getOutputNames() const
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(slotsMutex_);
    for (const auto& [name, parameter] : outputs_)
        names.push_back(name);
    return names;
}

bool VSlotContainer::connect(const std::string& input, const VSlotContainer& source, const std::string& output)
{
    // The two containers are locked one after the other, never together, so two objects connecting
    // to each other at once cannot block each other here.
    SlotPtr slot = getSlot(input);
    ParameterPtr produced = source.getOutput(output);
    return slot && produced && slot->connect(produced);
}

bool VSlotContainer::hasChanged(const SlotPtr& slot, const ValuePoolPtr& pool) const
{
    if (!slot)
        return false;
    // The later of the two ages counts: after an update at age 10, an output whose value has age 4
    // but which was connected at age 11 gives 11, so the slot has changed.
    const uint64_t age = std::max(ageOf(slot->getValueBase(pool)), slot->connectionAge());
    std::lock_guard<std::mutex> lock(slotsMutex_);
    auto it = updated_.find(pool.getReferer());
    // Before the pool's first update every value counts, except one stamped as old as anything
    // can be (Kelbo::Ageable::Ooooold): an object marks so what must not act at its first update.
    if (it == updated_.end() || (it->first && !it->second.pool.valid()))
        return age > Kelbo::Ageable::Ooooold.getAge();
    // An age equal to the mark has been seen already.
    return age > it->second.age;
}

void VSlotContainer::markUpdated(const ValuePoolPtr& pool)
{
    markUpdated(pool, VParameter::currentAge());
}

// The age should be read before the update starts, as VObject::request does. If it starts at 20
// and an input is stamped 21 meanwhile, the mark of 20 leaves that input changed for the next
// request; a mark read afterwards would hide it.
void VSlotContainer::markUpdated(const ValuePoolPtr& pool, uint64_t age)
{
    std::lock_guard<std::mutex> lock(slotsMutex_);
    // Entries of pools that are gone are dropped, so the map does not grow with every pool ever
    // used. The null key, for updates without a pool, stays.
    for (auto it = updated_.begin(); it != updated_.end();)
        it = (!it->first || it->second.pool.valid()) ? std::next(it) : updated_.erase(it);
    auto& entry = updated_[pool.getReferer()];
    entry.pool = pool;
    entry.age = age;
}

bool VSlotContainer::wasUpdated(const ValuePoolPtr& pool) const
{
    std::lock_guard<std::mutex> lock(slotsMutex_);
    auto it = updated_.find(pool.getReferer());
    // An entry whose pool is gone counts as no update, by the same test as in hasChanged.
    return it != updated_.end() && (!it->first || it->second.pool.valid());
}

// ---------------------------------------------------------------------------------------------
void VSlotGlobals::assertionFail(VSlotContainer* container, const std::string& name, const std::type_info& type)
{
    Vprintf(0, "VSlotGlobals: input \"%s\" of type %s has no slot container\n", name.c_str(), typeText(type).c_str());
    (void)container;
}

SlotPtr VSlotGlobals::addParameter(VSlotContainer* container, const std::string& name, int expertLevel,
                                   const ParameterPtr& parameter, bool flag)
{
    if (!container)
        return SlotPtr();
    // The flag becomes addSlot's replace: true takes over a slot of the same name, false gives
    // null for it.
    return container->addSlot(name, expertLevel, parameter, flag);
}

} // namespace Wizt
