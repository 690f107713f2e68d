#pragma once
// Parameters holding a typed value: the global value object, shared by copies of the parameter,
// and local copies of it per value pool.
#include <Driftel/VParameter.hpp>
#include <objectmodel/VValue.hpp>
#include <Driftel/Vprintf.hpp>

#include <string>

namespace Wizt {

template <class T> class VValueParameter : public VParameter {
public:
    VValueParameter(const T& initial, const std::string& name, const CreationPreferencesPtr& preferences)
        : VValueParameter(new VValue<T>(initial), name, preferences)
    {
    }

    VValue<T>* valueObject() const { return value; }

    // A new parameter over the same value object, taking over this one's shadows.
    ParameterPtr copy() const override
    {
        ParameterPtr twin(new VValueParameter<T>(value, Name(), preferences));
        twin->copyShadows(Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>(this));
        return twin;
    }

    // The parameter's value in the pool, made on first use as a copy of the parameter's value. The
    // pool is asked for this parameter's own variable, not for any of its name: same-named inputs
    // of two objects keep their values apart (copies of a parameter share the variable, see
    // copyShadows).
    ValueBasePtr createLocalVariable(const ValuePoolPtr& pool) const override
    {
        if (!pool)
            return ValueBasePtr();
        Kelbo::StrongPtr<VTypedValueBase<T>, VValueBase> local(pool->getVariable(this));
        if (!local) {
            local = value->copy();
            addShadow(pool);
        }
        ValueBasePtr result(local);
        pool->createVariable(Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>(this), result);
        return result;
    }

    // Assigns to the named component of the global value; always true. A component that does not
    // exist or cannot take the value leaves the value as it was.
    bool setGlobalValue(const ValueBasePtr& assigned, const std::string& member) const override
    {
        {
            ValueBasePtr component = value->component(member);
            if (component)
                component->getValueFrom(assigned);
        }
        const std::string text = value->Text();
        Vprintf(50, "VParameter::setGlobalValue() got variable with %s\n", text.c_str());
        touchValue(ValuePoolPtr());
        return true;
    }

    ValueBasePtr newValue() const override { return value->copy(); }

private:
    VValueParameter(VValue<T>* made, const std::string& name, const CreationPreferencesPtr& preferences)
        : VParameter(ValueBasePtr(made), name, preferences), value(made)
    {
    }

    // Not owning: the global value holds it.
    VValue<T>* value;
};

// A parameter of a type whose values the module cannot hold itself: nothing is copied, no local
// values are made and no global value is accepted.
template <class T> class VAbstractValueParameter : public VParameter {
public:
    VAbstractValueParameter(VValue<T>* made, const std::string& name, const CreationPreferencesPtr& preferences)
        : VParameter(made ? ValueBasePtr(made) : ValueBasePtr(), name, preferences), value(made)
    {
    }

    VValue<T>* valueObject() const { return value; }

    ParameterPtr copy() const override { return ParameterPtr(); }
    ValueBasePtr createLocalVariable(const ValuePoolPtr&) const override { return ValueBasePtr(); }
    bool setGlobalValue(const ValueBasePtr&, const std::string&) const override { return false; }
    // Without a value there is nothing to copy.
    ValueBasePtr newValue() const override { return value ? value->copy() : ValueBasePtr(); }

protected:
    VValue<T>* value;
};

} // namespace Wizt
