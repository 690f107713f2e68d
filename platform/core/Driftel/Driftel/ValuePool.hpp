#pragma once
// Per-context store of values: the local variables of parameters that keep a value per pool.
#include <Driftel/ValueNotifierList.hpp>

#include <map>
#include <mutex>
#include <string>

namespace Wizt {

class QTARN_API ValuePool : public Kelbo::ReferenceBase<ValuePool> {
public:
    ValuePool();
    ~ValuePool() override;

    // The value most recently recorded under this name, or empty.
    ValueBasePtr retrieveValue(const std::string& name) const;

    // Records `value` as the parameter's variable in this pool, replacing an earlier one.
    void createVariable(const Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>& parameter,
                        const ValueBasePtr& value);

    // The parameter's variable in this pool, or empty.
    ValueBasePtr getVariable(const ValueNotifierList* parameter) const;
    bool removeVariable(const ValueNotifierList* parameter);
    std::size_t variableCount() const;

private:
    struct Variable {
        Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList> parameter;
        std::string name;
        ValueBasePtr value;
    };
    using Key = const void*; // the parameter's reference block: stable while the entry holds it

    void dropDeadLocked();

    mutable std::mutex mutex_;
    std::map<Key, Variable> variables_;
    std::map<std::string, Key> byName_;
};

} // namespace Wizt
