/*
 * Provides the small concrete classes the network tests run on. Number implements the value
 * interface over a double, and NumberParameter wraps such a value and creates its per-pool copies.
 * Object is a bare slot container, and Recorder logs each change it is told. The helper functions
 * return counted pointers, so the objects end with their last holder.
 */
#pragma once
// A plain number value and a parameter over it, so the network can be tested on its own.
#include <Kelbo/ChunkBase.hpp>
#include <Driftel/VParameter.hpp>
#include <Driftel/VValueCreator.hpp>
#include <Driftel/VSlot.hpp>
#include <Driftel/ValueText.hpp>
#include <Driftel/Vprintf.hpp>

#include <string>
#include <utility>
#include <vector>

namespace networktest {

using namespace Wizt;

class Number : public VValueBase {
public:
    explicit Number(double v = 0) : number(v) {}

    const std::type_info& getType() const override { return typeid(double); }
    ValueBasePtr copy() const override { return ValueBasePtr(new Number(number)); }
    bool getValueFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src) override
    {
        // A null source and a value of another class both give a null cast, so the assignment is
        // refused and the number stays.
        auto* other = dynamic_cast<const Number*>(src.rawptr());
        if (!other)
            return false;
        number = other->number;
        return true;
    }
    bool setValueFromText(const std::string& text) override { return ValueText::readNumber(text, number); }
    std::string Text() const override { return ValueText::number(number); }
    bool isDifferentFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& other) const override
    {
        auto* o = dynamic_cast<const Number*>(other.rawptr());
        // Null or a value that is no Number counts as different.
        return !o || o->number != number;
    }
    Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase> source() override { return {}; }
    Kelbo::Ageable& age() override { return stamp; }
    const Kelbo::Ageable& age() const override { return stamp; }
    Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> getValueCreator() const override { return {}; }
    Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> getChunk(unsigned long long) const override { return {}; }

    double number;
    Kelbo::Ageable stamp;
};

// A text value: of another type than Number, for type checks.
class Word : public Number {
public:
    // Only the reported type differs. A Word still passes a dynamic_cast to Number, so a type
    // check has to ask getType to tell them apart.
    const std::type_info& getType() const override { return typeid(std::string); }
};

inline double numberOf(const ValueBasePtr& v)
{
    auto* n = dynamic_cast<const Number*>(v.rawptr());
    // -1 stands for null or a value that is no Number, so tests should avoid -1 as a real value.
    return n ? n->number : -1;
}

class NumberParameter : public VParameter {
public:
    NumberParameter(const std::string& name, double v) : VParameter(ValueBasePtr(new Number(v)), name, {}) {}
    explicit NumberParameter(const std::string& name, const ValueBasePtr& v) : VParameter(v, name, {}) {}

    // Passes on the global value itself and not a copy of it.
    ParameterPtr copy() const override { return ParameterPtr(new NumberParameter(Name(), globalValue)); }
    ValueBasePtr createLocalVariable(const ValuePoolPtr& pool) const override
    {
        // Looked up by name, so a second parameter of the same name takes over the variable the
        // pool already has. Only a fresh variable starts as a copy of the global value and records
        // the pool as a shadow.
        ValueBasePtr local = pool->retrieveValue(Name());
        if (!local) {
            local = globalValue->copy();
            addShadow(pool);
        }
        // Done for a reused variable too, since it ties the value to this parameter's own key, by
        // which getVariable searches.
        pool->createVariable(Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>(this), local);
        return local;
    }
    bool setGlobalValue(const ValueBasePtr& v, const std::string&) const override
    {
        return globalValue->getValueFrom(v);
    }
    ValueBasePtr newValue() const override { return globalValue->copy(); }
};

inline ParameterPtr numberParameter(const std::string& name, double v)
{
    return ParameterPtr(new NumberParameter(name, v));
}

class Object : public VSlotContainer {
public:
    Object() = default;
};

using ObjectPtr = Kelbo::StrongPtr<Object, VManagedObjectBase>;

inline ObjectPtr newObject()
{
    // The cast picks the ReferenceBase part that matches the pointer's second template argument.
    return ObjectPtr(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Object));
}

// Records the changes it is told about.
class Recorder : public ValueNotifier {
public:
    void valueChanged(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string& member) override
    {
        // The number is read at the time of the call, so later changes to the value do not alter
        // the record. The pool is kept as a bare address, for comparison only.
        seen.push_back({numberOf(value), pool.rawptr(), member});
    }
    struct Seen {
        double number;
        const ValuePool* pool;
        std::string member;
    };
    std::vector<Seen> seen;
};

using RecorderPtr = Kelbo::StrongPtr<Recorder, ValueNotifier>;
inline RecorderPtr newRecorder()
{
    return RecorderPtr(new Recorder);
}

using CapturedLines = VprintfCapture;

} // namespace networktest
