#pragma once
// Calls an object's handler with the new value whenever a watched input changes.
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/ValueNotifierList.hpp>

namespace Wizt {

template <class T, class Object, void (Object::*Handler)(const T&, const ValuePoolPtr&),
          class ObjectRef = Kelbo::WeakPtrImpl<Object, VManagedObjectBase>>
class MutableInputNotifier : public ValueNotifier {
public:
    MutableInputNotifier(const ObjectRef& object, const TypedSlot<T>& watched) : object_(object), slot_(watched) {}

    // Runs while the change is being told; the object's handler gets the value and the pool, and
    // nothing at all happens when the value is not a T or the object is gone.
    void valueChanged(const ValueBasePtr& value, const ValuePoolPtr& pool, const std::string&) override
    {
        const auto* typed = dynamic_cast<const VTypedValueBase<T>*>(value.rawptr());
        if (!typed)
            return;
        T current(slot_.getDefault());
        if (!typed->getValue(current))
            return;
        auto object = lockHeld(object_);
        if (Object* target = object.rawptr())
            (target->*Handler)(current, pool);
    }

    const TypedSlot<T>& watchedSlot() const { return slot_; }

private:
    ObjectRef object_;
    TypedSlot<T> slot_;
};

} // namespace Wizt
