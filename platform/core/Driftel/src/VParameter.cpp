/*
 * Keeps a parameter's global value, reaches its per-pool local values, and passes changes on along
 * connections. notifyValueChange stamps the changed value, tells the notifiers here, then calls
 * itself on each connected input, while a list per thread stops it from going round in circles.
 * Inputs are held by weak references, so a connection does not keep them alive. The mutex guards
 * the lists and references, and is released before other parameters are called.
 */
#include <Driftel/VParameter.hpp>
#include <Driftel/VSlot.hpp>

#include <algorithm>

namespace Wizt {

namespace {
// Parameters whose change is being told on this thread: a chain of connections that leads back
// to one of them stops there.
thread_local std::vector<const VParameter*> tellingNow;

// Puts a parameter on the list for the length of a scope, so it comes off again even when a
// notifier throws.
struct Telling {
    explicit Telling(const VParameter* p) { tellingNow.push_back(p); }
    ~Telling() { tellingNow.pop_back(); }
};
} // namespace

VParameter::VParameter(const ValueBasePtr& value, const std::string& name, const CreationPreferencesPtr& prefs)
    : preferences(prefs), globalValue(value), name_(name)
{
}

VParameter::~VParameter()
{
    // The pools that hold a local value of this parameter let it go with the parameter.
    for (const auto& pool : getShadows())
        pool->removeVariable(this);
}

uint64_t VParameter::currentAge()
{
    return Kelbo::Ageable::currentAge();
}

uint64_t VParameter::nextAge()
{
    return Kelbo::Ageable::nextAge();
}

uint64_t VParameter::ageOf(const VValueBase& value)
{
    return value.age().getAge();
}

void VParameter::stampNextAge(VValueBase& value)
{
    value.age().touch();
}

ValueBasePtr VParameter::DefaultValue() const
{
    return globalValue;
}

// Null when there is no pool or the pool holds no variable for this parameter; it does not fall
// back to the global value.
ValueBasePtr VParameter::getLocalValue(const ValuePoolPtr& pool, const std::string& member, bool) const
{
    if (!pool)
        return ValueBasePtr();
    ValueBasePtr local = pool->getVariable(this);
    if (!local || member.empty())
        return local;
    return local->component(member);
}

void VParameter::setCreator(VSlotContainer* creator)
{
    SlotContainerRef ref;
    if (creator)
        ref = creator->selfContainer();
    std::lock_guard<std::mutex> lock(mutex_);
    creator_ = ref;
}

SlotContainerRef VParameter::getCreator() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return creator_;
}

void VParameter::setSource(const SlotContainerRef& source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = source;
}

SlotContainerRef VParameter::getSource() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
}

void VParameter::notifyValueChange(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string& member,
                                   const ValueNotifierRef& skip, const ValueNotifierList* origin, const ValueMap*) const
{
    // With A and B connected both ways, A tells B, B tells A, and the second call on A ends here.
    if (std::find(tellingNow.begin(), tellingNow.end(), this) != tellingNow.end())
        return;
    // Only the outermost call stamps, so the whole chain sees one age, and it does so before
    // anyone is told, so a receiver that compares ages already finds the value changed.
    if (tellingNow.empty() && value)
        stampNextAge(*value);
    Telling telling(this);

    notify(value, pool, member, skip);

    std::vector<Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>> sinks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Inputs that went are dropped here; the calls below use a copy, because a receiver may
        // connect or disconnect and would then need this same mutex.
        sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [](const auto& s) { return !s.valid(); }),
                     sinks_.end());
        sinks = sinks_;
    }
    for (const auto& sink : sinks) {
        // Holding the input keeps it alive during the call. The one that told this parameter is
        // skipped.
        auto held = lockHeld(sink);
        if (!held || held.rawptr() == origin)
            continue;
        if (auto* input = dynamic_cast<const VParameter*>(held.rawptr()))
            input->notifyValueChange(value, pool, std::string(), skip, this, nullptr);
    }
}

void VParameter::setProperty(const std::string& name, const ValueBasePtr& value, const ValueNotifierRef&,
                             const ValueNotifierList*, const Kelbo::WeakPtrImpl<ValuePool, ValuePool>&)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!properties_)
            properties_ = std::make_unique<ValueMap>();
    }
    properties_->setValue(name, value);
    touch();
}

const ValueMap* VParameter::getProperties() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return properties_.get();
}

void VParameter::addSink(const Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>& input) const
{
    if (!input.valid())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // An input is listed once, so connecting it again does not tell it twice.
    for (const auto& s : sinks_)
        if (s == input)
            return;
    sinks_.push_back(input);
}

void VParameter::removeSink(const ValueNotifierList* input) const
{
    if (!input)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(),
                                [&](const auto& s) { return s.getReferer() == input->selfRef().getReferer(); }),
                 sinks_.end());
}

} // namespace Wizt
