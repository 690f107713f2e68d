#pragma once
// Change notification of the object network: notifiers, and the lists that call them.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace Wizt {

class VValueBase;
class ValuePool;
class ValueNotifierList;

using ValueBasePtr = Kelbo::StrongPtr<VValueBase, VValueBase>;
using ValuePoolPtr = Kelbo::StrongPtr<ValuePool, ValuePool>;

// Told synchronously about a value that changed in a pool. A notifier must not drive an object's
// update from here; it only hands the value on.
class QTARN_API ValueNotifier : public Kelbo::ReferenceBase<ValueNotifier> {
public:
    ValueNotifier();
    ~ValueNotifier() override;

    virtual void valueChanged(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string& member) = 0;
};

using ValueNotifierRef = Kelbo::WeakPtrImpl<ValueNotifier, ValueNotifier>;

// Keeps the notifiers of a value (weakly: their owners keep them alive) and the pools that hold a
// local copy of it (its shadows).
class QTARN_API ValueNotifierList : public Kelbo::ReferenceBase<ValueNotifierList> {
public:
    ValueNotifierList();
    ~ValueNotifierList() override;

    // Records that the list's own state changed.
    virtual void touch() const;

    void addNotifier(const ValueNotifierRef& notifier) const;
    bool removeNotifier(const ValueNotifierRef& notifier) const;
    // The notifiers that are alive and held by someone.
    std::vector<Kelbo::StrongPtr<ValueNotifier, ValueNotifier>> getNotifiers() const;

    void addShadow(const Kelbo::WeakPtrImpl<ValuePool, ValuePool>& pool) const;
    void copyShadows(const Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>& from);
    std::vector<ValuePoolPtr> getShadows() const;

    // Calls every notifier but `skip`, in the order they were added, before returning.
    void notify(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string& member,
                const ValueNotifierRef& skip) const;

    uint64_t touchCount() const;

private:
    mutable std::mutex listMutex_;
    mutable std::vector<ValueNotifierRef> notifiers_;
    mutable std::vector<Kelbo::WeakPtrImpl<ValuePool, ValuePool>> shadows_;
    mutable uint64_t touched_ = 0;
};

// A strong reference to an object that some other holder keeps alive, or an empty one. Never
// makes the first strong count: releasing that would destroy an object its owner still uses.
template <class T, class Base> Kelbo::StrongPtr<T, Base> lockHeld(const Kelbo::DynPtr<T, Base>& ref)
{
    const int32_t strong = ref.strong_count();
    if (!ref.valid() || strong <= 0 || strong >= Kelbo::RefererDyingRange)
        return Kelbo::StrongPtr<T, Base>();
    return Kelbo::StrongPtr<T, Base>(ref);
}

} // namespace Wizt
