#pragma once
// Typed inputs and outputs of network objects, and the slot creators that make inputs from text.
#include <objectmodel/Reference.hpp>
#include <Driftel/TypedSlotCreator.hpp>
#include <Driftel/VSlot.hpp>
#include <objectmodel/VValue.hpp>
#include <objectmodel/VValueParameter.hpp>

#include <cstdio>
#include <string>
#include <typeinfo>
#include <utility>

namespace Wizt {

// An input of a network object: its slot record (shared with the object's slot container) and the
// initial value, which the object passes as the fallback of getValue.
template <class T> class TypedSlot : public SlotPtr {
public:
    class SlotCreator;

    // Set at load time by the module's registration of the type's slot creator.
    static bool isCreatorRegistered;

    TypedSlot(VSlotContainer* that, const std::string& name, const T& initialValue, int expertLevel)
        : defaultValue(initialValue)
    {
        if (!that)
            VSlotGlobals::assertionFail(nullptr, name, typeid(T));
        attach(that, name, initialValue, CreationPreferencesPtr(), expertLevel, true);
        SlotContainerRef owner;
        if (*this)
            owner = (*this)->getOwner();
        if (!owner)
            owner.Speak("TypedSlot(VObject*that, const string&name, const T&initialValue, int expertLevel", "");
        claim();
    }

    // The form the slot creators use: no report of a missing container, no owner test.
    TypedSlot(VSlotContainer* that, const std::string& name, const T& initialValue,
              const CreationPreferencesPtr& preferences, int expertLevel, bool flag)
        : defaultValue(initialValue)
    {
        attach(that, name, initialValue, preferences, expertLevel, flag);
        claim();
    }

    // Shares the slot; text and preferences stay empty.
    TypedSlot(const TypedSlot& other) : SlotPtr(other), defaultValue(other.defaultValue) {}
    TypedSlot& operator=(const TypedSlot&) = delete;

    ~TypedSlot()
    {
        if (!isCreatorRegistered)
            std::puts("Typeslot has a problem, its creators were not registered!?");
        else
            TypedSlotCreator::InternalTypeCreatorAccessory.fetch_add(1, std::memory_order_relaxed);
    }

    const T& getDefault() const { return defaultValue; }

    // The current value in the pool, or the fallback. The reference points into a value object
    // that the pool or the parameter keeps.
    const T& getValue(const ValuePoolPtr& pool, const T& fallback) const
    {
        if (!*this)
            return fallback;
        const ValueBasePtr current = (*this)->getValueBase(pool);
        const auto* typed = dynamic_cast<const VValue<T>*>(current.rawptr());
        return typed ? typed->value : fallback;
    }

    // Sets a typed property of the input unless it already has that value (numbers that are not
    // ordered against each other count as equal).
    template <class V> bool setProperty(const std::string& name, const V& value) const
    {
        if (!*this)
            return false;
        ValueBasePtr property;
        if (const ParameterPtr& parameter = (*this)->getParameter())
            if (const ValueMap* properties = parameter->getProperties())
                property = properties->getValue(name);
        const auto* typed = dynamic_cast<const VTypedValueBase<V>*>(property.rawptr());
        if (typed) {
            V stored{};
            if (!typed->getValue(stored))
                return (*this)->forceSetProperty(name, value);
            if (!(stored < value) && !(stored > value))
                return false;
        }
        return (*this)->forceSetProperty(name, value);
    }

private:
    void attach(VSlotContainer* that, const std::string& name, const T& initialValue,
                const CreationPreferencesPtr& preferences, int expertLevel, bool flag)
    {
        ParameterPtr parameter(new VValueParameter<T>(initialValue, name, preferences));
        parameter->setCreator(that);
        this->assignStrong(VSlotGlobals::addParameter(that, name, expertLevel, parameter, flag));
    }

    void claim()
    {
        if (!this->isEmpty())
            if (VSlot* slot = this->rawptr())
                slot->clearFlags(VSlot::Unclaimed);
    }

    std::string text;
    CreationPreferencesPtr preferences;
    T defaultValue;
};

template <class T> bool TypedSlot<T>::isCreatorRegistered = TypedSlot<T>::SlotCreator::registerCreator();

// Makes typed slots of T from a name and a text; one per type and module, registered at load time.
template <class T> class TypedSlot<T>::SlotCreator : public TypedSlotCreator {
public:
    SlotCreator() { registerTypedSlotCreator(typeid(T), TypedSlotCreatorRef(this)); }
    ~SlotCreator() override { unregisterTypedSlotCreator(typeid(T), TypedSlotCreatorRef(this)); }

    // Makes and registers the creator on the first call; it goes when the module goes.
    static bool registerCreator()
    {
        static Kelbo::OmegaRef<SlotCreator> myLocalStaticCreator;
        (void)myLocalStaticCreator;
        return true;
    }

    // The slot is made whatever the text gave; ok tells whether the text was taken.
    SlotPtr newSlot(VSlotContainer* container, const std::string& name, const std::string& text, bool& ok,
                    const CreationPreferencesPtr& preferences, int expertLevel) const override
    {
        T value(ValueRules<T>::initial());
        ok = ValueRules<T>::setValueFromText(value, text);
        TypedSlot<T> made(container, name, value, preferences, expertLevel, true);
        return SlotPtr(made);
    }
};

// Registers the slot creators of the given types, each once per module. A source file that declares
// slots lists its types while the module loads, before its value types:
//   static const bool registered = registerSlotCreators<bool>() && registerValueCreators<double, bool>();
template <class... T> bool registerSlotCreators()
{
    ((TypedSlot<T>::isCreatorRegistered = TypedSlot<T>::SlotCreator::registerCreator()), ...);
    return true;
}

// The pair of a typed slot and a pool, as written to with a value: `slot << pool << value`.
template <class T> using SlotPoolPair = std::pair<TypedSlot<T> const, ValuePoolPtr const>;

template <class T> SlotPoolPair<T> operator<<(const TypedSlot<T>& slot, const ValuePoolPtr& pool)
{
    return SlotPoolPair<T>(slot, pool);
}

namespace detail {
// Writes into the value the parameter uses for the pool and tells its listeners.
template <class T>
bool assignAndNotify(const ParameterPtr& parameter, const ValuePoolPtr& pool, const std::string& member, const T& value)
{
    if (!parameter)
        return false;
    const ValueBasePtr target = parameter->getValueBase(pool, member, parameter->isPerPool());
    auto* typed = dynamic_cast<VTypedValueBase<T>*>(target.rawptr());
    if (!typed || !typed->setValue(value))
        return false;
    parameter->notifyValueChange(target, pool, member, ValueNotifierRef(), nullptr, nullptr);
    return true;
}
} // namespace detail

template <class T> bool operator<<(const SlotPoolPair<T>& slotInPool, const T& value)
{
    const TypedSlot<T>& slot = slotInPool.first;
    if (!slot)
        return false;
    return detail::assignAndNotify(slot->getParameter(), slotInPool.second, slot->getMember(), value);
}

// Writes a value of the pool's own into the input, made on first use, and tells the listeners; other
// pools keep theirs. False when the input has no parameter or the value is not of its type.
template <class T> bool setInPool(const SlotPtr& slot, const ValuePoolPtr& pool, const T& value)
{
    const ParameterPtr& parameter = slot ? slot->getParameter() : ParameterPtr();
    if (!parameter)
        return false;
    parameter->setPerPool(true);
    if (!parameter->getLocalValue(pool, slot->getMember(), false))
        parameter->createLocalVariable(pool);
    return detail::assignAndNotify(parameter, pool, slot->getMember(), value);
}

template <class V> bool VSlot::forceSetProperty(const std::string& name, const V& value) const
{
    const ParameterPtr& parameter = getParameter();
    if (!parameter)
        return false;
    ValueBasePtr property(new VValue<V>(value));
    parameter->setProperty(name, property, ValueNotifierRef(), nullptr, Kelbo::WeakPtrImpl<ValuePool, ValuePool>());
    return true;
}

// An output of a network object: a parameter registered with the object's slot container.
template <class T> class VOutput {
public:
    using ParameterRef = Kelbo::StrongPtr<VValueParameter<T>, ValueNotifierList>;

    VOutput(VSlotContainer* that, const std::string& name, const T& initialValue,
            const CreationPreferencesPtr& preferences)
        : parameter(new VValueParameter<T>(initialValue, name, preferences))
    {
        if (!that) {
            VSlotGlobals::assertionFail(nullptr, name, typeid(T));
            return;
        }
        parameter->setSource(that->selfContainer());
        that->registerOutput(ParameterPtr(parameter), name);
    }

    const ParameterRef& getParameter() const { return parameter; }

private:
    ParameterRef parameter;
};

// An output and the pool it is written in: `output << pool << value`.
template <class T> struct VOutputAssignmentContext {
    typename VOutput<T>::ParameterRef parameter;
    ValuePoolPtr pool;

    VOutputAssignmentContext(const VOutput<T>& output, const ValuePoolPtr& where)
        : parameter(output.getParameter()), pool(where)
    {
    }
};

template <class T> VOutputAssignmentContext<T> operator<<(const VOutput<T>& output, const ValuePoolPtr& pool)
{
    return VOutputAssignmentContext<T>(output, pool);
}

template <class T> bool operator<<(const VOutputAssignmentContext<T>& context, const T& value)
{
    if (!context.parameter)
        return false;
    return detail::assignAndNotify(ParameterPtr(context.parameter), context.pool, std::string(), value);
}

} // namespace Wizt
