/*
 * Keeps the registry of slot creators by type and makes slots through them. Entries are matched by
 * type name, and the creator references in them can go dead, so lookups skip those that are no
 * longer valid. createSlot finds a reference under the registry lock, turns it into a held pointer
 * after releasing the lock and only then calls newSlot. An optional observer hears of
 * registrations and removals.
 */
#include "RegistryStore.hpp"

#include <Driftel/TypeNames.hpp>
#include <Driftel/TypedSlotCreator.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace Wizt {

std::atomic<int32_t> TypedSlotCreator::InternalTypeCreatorAccessory{0};

namespace {
struct Entry {
    std::string type; // the type's name: a module's type_info goes away when the module is unloaded
    TypedSlotCreatorRef creator;
};

using Registry = RegistryStore<Entry>;

Registry& registry()
{
    return Registry::instance();
}

// Not owned: whoever sets an observer must keep it alive until it has been replaced and no call to
// it is still running.
std::atomic<SlotCreatorObserver*> theObserver{nullptr};
} // namespace

SlotCreatorObserver::~SlotCreatorObserver() = default;

// Returns the previous observer, so the caller can put it back later.
SlotCreatorObserver* setSlotCreatorObserver(SlotCreatorObserver* observer)
{
    return theObserver.exchange(observer);
}

TypedSlotCreator::TypedSlotCreator() : Kelbo::ReferenceBase<TypedSlotCreator>(this) {}
TypedSlotCreator::~TypedSlotCreator() = default;

void TypedSlotCreator::registerTypedSlotCreator(const std::type_info& type, const TypedSlotCreatorRef& creator)
{
    if (creator.isEmpty() || !creator.valid())
        throw std::invalid_argument(std::string("slot creator of ") + type.name() + " without a live reference");
    // Told before the lock is taken, so an observer may use the registry itself. It also hears of
    // a pair that turns out to be registered already.
    if (auto* observer = theObserver.load())
        observer->onRegister(type, creator);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The same creator may serve several types, but each pair of creator and type is kept once, so
    // a single unregister removes it.
    for (const auto& e : r.entries)
        if (e.creator == creator && e.type == type.name())
            return;
    r.entries.push_back(Entry{type.name(), creator});
}

void TypedSlotCreator::unregisterTypedSlotCreator(const std::type_info& type, const TypedSlotCreatorRef& creator)
{
    if (auto* observer = theObserver.load())
        observer->onUnregister(type, creator);
    Registry& r = registry();
    TypedSlotCreatorRef released; // dropped after the lock
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find_if(r.entries.begin(), r.entries.end(),
                           [&](const Entry& e) { return e.creator == creator && e.type == type.name(); });
    if (it != r.entries.end()) {
        released = it->creator;
        r.entries.erase(it);
    }
}

// The earliest registered creator still alive wins; an empty reference means there is none.
TypedSlotCreatorRef TypedSlotCreator::findTypedSlotCreator(const std::type_info& type)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& e : r.entries)
        if (e.type == type.name() && e.creator.valid())
            return e.creator;
    return TypedSlotCreatorRef();
}

std::size_t TypedSlotCreator::registrationCount(const std::type_info& type)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return std::size_t(std::count_if(r.entries.begin(), r.entries.end(),
                                     [&](const Entry& e) { return e.type == type.name() && e.creator.valid(); }));
}

SlotPtr TypedSlotCreator::createSlot(const std::type_info& type, VSlotContainer* container, const std::string& name,
                                     const std::string& text, bool& ok, const CreationPreferencesPtr& preferences,
                                     int expertLevel)
{
    ok = false;
    // Holding the creator keeps it alive through newSlot even if it is unregistered meanwhile.
    // Without a creator the slot is null and ok stays false.
    auto creator = lockHeld(findTypedSlotCreator(type));
    if (!creator)
        return SlotPtr();
    return creator->newSlot(container, name, text, ok, preferences, expertLevel);
}

SlotPtr TypedSlotCreator::createSlot(const std::string& typeName, VSlotContainer* container, const std::string& name,
                                     const std::string& text, bool& ok, const CreationPreferencesPtr& preferences,
                                     int expertLevel)
{
    ok = false;
    TypedSlotCreatorRef found;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // typeIsNamed locks the alias store while this registry is locked. Taking the two locks in
        // the opposite order elsewhere could deadlock.
        for (const auto& e : r.entries)
            if (e.creator.valid() && typeIsNamed(e.type.c_str(), typeName)) {
                found = e.creator;
                break;
            }
    }
    auto creator = lockHeld(found);
    if (!creator)
        return SlotPtr();
    return creator->newSlot(container, name, text, ok, preferences, expertLevel);
}

} // namespace Wizt
