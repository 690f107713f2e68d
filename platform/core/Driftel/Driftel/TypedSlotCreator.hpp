#pragma once
// Makers of typed input slots from a name and a text, registered per value type by every module
// that declares slots of the type.
#include <Driftel/VSlot.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace Wizt {

class TypedSlotCreator;
using TypedSlotCreatorRef = Kelbo::WeakPtrImpl<TypedSlotCreator, TypedSlotCreator>;

class QTARN_API TypedSlotCreator : public Kelbo::ReferenceBase<TypedSlotCreator> {
public:
    TypedSlotCreator();
    ~TypedSlotCreator() override;

    virtual SlotPtr newSlot(VSlotContainer* container, const std::string& name, const std::string& text, bool& ok,
                            const CreationPreferencesPtr& preferences, int expertLevel) const = 0;

    // Every registration is kept, also a second one of a type by another module; unregistering
    // removes only that creator's entry. Throws std::invalid_argument for an empty reference.
    static void registerTypedSlotCreator(const std::type_info& type, const TypedSlotCreatorRef& creator);
    static void unregisterTypedSlotCreator(const std::type_info& type, const TypedSlotCreatorRef& creator);

    // The creator that makes slots of the type: the earliest registration still alive.
    static TypedSlotCreatorRef findTypedSlotCreator(const std::type_info& type);
    static std::size_t registrationCount(const std::type_info& type);

    // Makes a slot of the type through its creator; empty (and ok false) when none is registered.
    static SlotPtr createSlot(const std::type_info& type, VSlotContainer* container, const std::string& name,
                              const std::string& text, bool& ok, const CreationPreferencesPtr& preferences,
                              int expertLevel);
    // The same for the type that a script names ("bool", "[Action]", see TypeNames.hpp).
    static SlotPtr createSlot(const std::string& typeName, VSlotContainer* container, const std::string& name,
                              const std::string& text, bool& ok, const CreationPreferencesPtr& preferences,
                              int expertLevel);

    // Counts the typed slots that went away after their type was registered.
    static std::atomic<int32_t> InternalTypeCreatorAccessory;
};

// Sees every registration and unregistration, for tooling and tests; one at a time. An exception
// thrown from onRegister makes the registration fail with it.
class QTARN_API SlotCreatorObserver {
public:
    virtual ~SlotCreatorObserver();
    virtual void onRegister(const std::type_info& type, const TypedSlotCreatorRef& creator) {}
    virtual void onUnregister(const std::type_info& type, const TypedSlotCreatorRef& creator) {}
};

QTARN_API SlotCreatorObserver* setSlotCreatorObserver(SlotCreatorObserver* observer);

} // namespace Wizt
