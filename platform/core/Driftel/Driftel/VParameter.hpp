#pragma once
// The record behind an input or output of a network object: a name, a global value, local values
// per value pool, notifiers, properties, and where it comes from.
#include <Kelbo/Interface.hpp>
#include <Driftel/VCreationPreferences.hpp>
#include <Driftel/VManagedObject.hpp>
#include <Driftel/VValueBase.hpp>
#include <Driftel/ValueMap.hpp>
#include <Driftel/ValueNotifierList.hpp>
#include <Driftel/ValuePool.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Wizt {

class VParameter;
class VSlotContainer;

using ParameterPtr = Kelbo::StrongPtr<VParameter, ValueNotifierList>;
using SlotContainerRef = Kelbo::WeakPtrImpl<VSlotContainer, VManagedObjectBase>;

class QTARN_API VParameter : public ValueNotifierList, public Kelbo::Intercube {
public:
    VParameter(const ValueBasePtr& value, const std::string& name, const CreationPreferencesPtr& preferences);
    ~VParameter() override;

    virtual ValueBasePtr DefaultValue() const;
    virtual ParameterPtr copy() const = 0;
    virtual ValueBasePtr createLocalVariable(const ValuePoolPtr& pool) const = 0;
    virtual bool setGlobalValue(const ValueBasePtr& value, const std::string& member) const = 0;
    virtual ValueBasePtr newValue() const = 0;

    std::string Name() const { return name_; }
    const CreationPreferencesPtr& getCreationPreferences() const { return preferences; }
    const ValueBasePtr& getGlobalValue() const { return globalValue; }

    // Whether the parameter keeps a local value per pool that takes precedence over the global one.
    bool isPerPool() const { return perPool; }
    void setPerPool(bool on) { perPool = on; }

    // Stamps the value in use for `pool` with the next age.
    void touchValue(const ValuePoolPtr& pool) const
    {
        if (perPool) {
            ValueBasePtr local = getLocalValue(pool, "", false);
            if (local) {
                stampNextAge(*local);
                return;
            }
        }
        if (globalValue)
            stampNextAge(*globalValue);
    }

    // The pool's local value when the parameter keeps per-pool values and the pool has one,
    // otherwise the global value (possibly empty).
    ValueBasePtr getValueBase(const ValuePoolPtr& pool, const std::string& member, bool flag) const
    {
        if (perPool) {
            ValueBasePtr local = getLocalValue(pool, member, flag);
            if (local)
                return local;
        }
        return globalValue;
    }

    // The parameter's local value in the pool (its `member` component when one is named), or empty.
    // The flag is accepted for the callers' sake; a local value is never made here.
    ValueBasePtr getLocalValue(const ValuePoolPtr& pool, const std::string& member, bool flag) const;

    // The container that declared the parameter (may be null).
    void setCreator(VSlotContainer* creator);
    SlotContainerRef getCreator() const;

    // The container that produces the parameter's value, for outputs.
    void setSource(const SlotContainerRef& source);
    SlotContainerRef getSource() const;

    // Tells the notifiers, and those of the inputs connected to this parameter, that `value` changed
    // in `pool`; all of them run before this returns. `skip` is not called; `origin` is a list that
    // already knows. The changed value is stamped with the next age.
    void notifyValueChange(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string& member,
                           const ValueNotifierRef& skip, const ValueNotifierList* origin,
                           const ValueMap* changedProperties) const;

    // Stores a property of the parameter.
    void setProperty(const std::string& name, const ValueBasePtr& value, const ValueNotifierRef& notifier,
                     const ValueNotifierList* list, const Kelbo::WeakPtrImpl<ValuePool, ValuePool>& pool);
    // The property map, null until the first property is stored.
    const ValueMap* getProperties() const;

    // Inputs whose value comes from this parameter; kept weakly, told about every change.
    void addSink(const Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>& input) const;
    void removeSink(const ValueNotifierList* input) const;

    // Ages of the process-wide clock: the current one, and the next one (the clock advances).
    static uint64_t currentAge();
    static uint64_t nextAge();
    static uint64_t ageOf(const VValueBase& value);
    // Stamps the value with the next age.
    static void stampNextAge(VValueBase& value);

protected:
    CreationPreferencesPtr preferences;
    ValueBasePtr globalValue;
    bool perPool = false;

private:
    std::string name_;
    mutable std::mutex mutex_;
    SlotContainerRef creator_;
    SlotContainerRef source_;
    std::unique_ptr<ValueMap> properties_;
    mutable std::vector<Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>> sinks_;
};

} // namespace Wizt
