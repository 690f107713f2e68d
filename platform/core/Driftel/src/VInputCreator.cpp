/*
 * Chooses the creator of inputs for a type by priority and preferences. Creators enter the
 * registry through registerInputCreator and leave it on destruction; the search works on copied
 * entries.
 */
#include "RegistryStore.hpp"

#include <Driftel/VInputCreator.hpp>
#include <Driftel/ValueNotifierList.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace Wizt {

namespace {
struct Entry {
    std::string type;
    int priority;
    Kelbo::WeakPtrImpl<VInputCreatorBase, VManagedObjectBase> creator;
};

using Registry = RegistryStore<Entry>;

Registry& registry()
{
    return Registry::instance();
}
} // namespace

VInputCreatorBase::VInputCreatorBase() = default;

VInputCreatorBase::~VInputCreatorBase()
{
    const void* mine = selfRef().getReferer();
    // Removes all entries of this creator, as it may have registered for several types.
    registry().extract([mine](const Entry& e) { return e.creator.getReferer() == mine; });
}

bool VInputCreatorBase::acceptsPreferences(const CreationPreferencesPtr&) const
{
    return true;
}

void VInputCreatorBase::registerInputCreator(const std::type_info& type, int priority)
{
    // The entry refers to the creator weakly, so being registered does not keep it alive.
    Kelbo::WeakPtrImpl<VInputCreatorBase, VManagedObjectBase> me(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(this));
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.push_back(Entry{type.name(), priority, me});
}

InputCreatorPtr findBestVInputCreator(const std::type_info& type, const CreationPreferencesPtr& preferences)
{
    std::vector<Entry> candidates;
    {
        // The lock covers only the copying, so acceptsPreferences may use the registry without
        // deadlocking.
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& e : r.entries)
            if (e.type == type.name())
                candidates.push_back(e);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Entry& a, const Entry& b) { return a.priority > b.priority; });
    // Priority sets the order, not the result: with priorities 10 and 5, the second is returned if
    // the first is dead or declines the preferences. When none accepts, the result is null.
    for (const auto& e : candidates) {
        InputCreatorPtr held = lockHeld(e.creator);
        if (held && held->acceptsPreferences(preferences))
            return held;
    }
    return InputCreatorPtr();
}

} // namespace Wizt
