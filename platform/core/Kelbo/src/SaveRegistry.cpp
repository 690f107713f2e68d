/*
 * Keeps a process-wide list of creators by object type and applies the matching ones to an object
 * on request. The list holds weak links, so a registration ends when the creator's owner lets it
 * go. A traversal first gathers strong references under the lock and calls the creators after
 * releasing it, since a creator may itself make objects that come back to the registry.
 */
#include <Kelbo/SaveRegistry.hpp>

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <vector>

namespace Kelbo {

SaveInterfaceCreatorBase::SaveInterfaceCreatorBase() : ReferenceBase<SaveInterfaceCreatorBase>(this) {}
SaveInterfaceCreatorBase::~SaveInterfaceCreatorBase() = default;

namespace {

using CreatorWeak = WeakPtrImpl<SaveInterfaceCreatorBase, SaveInterfaceCreatorBase>;

struct Registration {
    std::type_index type;
    CreatorWeak creator;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> entries;

    // Creators whose owners let them go stay behind as dead entries until the next registration.
    void dropDead()
    {
        // remove_if keeps the order of the surviving entries, and so the order in which creators
        // are applied.
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [](const Registration& r) { return !r.creator.valid(); }),
            entries.end());
    }
};

// Never destroyed: objects are made, and ask for their interfaces, during every module's static
// initialisation and teardown.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

} // namespace

SaveRegistryBase::SaveRegistryBase() = default;
SaveRegistryBase::~SaveRegistryBase() = default;

bool SaveRegistryBase::registerCreator(const std::type_info& type, const SaveInterfaceCreatorRef& creator)
{
    if (!creator.valid())
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.dropDead();
    const std::type_index key(type);
    // The same creator may be registered for several types, but once for each.
    for (const Registration& e : r.entries)
        if (e.type == key && e.creator == creator)
            return false;
    r.entries.push_back(Registration{key, CreatorWeak(creator)});
    return true;
}

int32_t SaveRegistryBase::traverseCreators(const std::type_info& type)
{
    // Strong references keep the creators alive through the calls below, even if their owners
    // release them meanwhile.
    std::vector<SaveInterfaceCreatorRef> creators;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const std::type_index key(type);
        for (const Registration& e : r.entries)
            if (e.type == key && e.creator.valid())
                creators.emplace_back(e.creator);
    }
    int32_t answer = 0;
    for (SaveInterfaceCreatorRef& c : creators)
        if (c.valid())
            answer += applyCreator(type, c);
    // The sum of the creators' answers; with no matching creator it is 0.
    return answer;
}

} // namespace Kelbo
