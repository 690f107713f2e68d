#include "ObjectDirectory.hpp"

#include <Kelbo/Typename.hpp>

#include <Driftel/VActionNotifier.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/VObject.hpp>
#include <Driftel/ValueNotifierList.hpp>
#include <Driftel/Vprintf.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

namespace Wizt {

namespace {
// Every object alive in the process, so objects can be found by name and destroyed by class
// (their module is about to go). An entry lives exactly as long as its object's VObject part.
// Entries keep the order objects were made in and are indexed by object and by name, so making,
// finding and letting go of an object cost the same however many there are. Never destroyed, like
// the registries.
struct Directory {
    struct Entry {
        VObject* object;
        VObjectRef ref;
        std::string name;
        std::uint64_t made; // a count of the objects made: orders the objects of one name
    };
    using Place = std::list<Entry>::iterator;

    std::mutex mutex;
    std::list<Entry> entries; // in the order the objects were made
    std::uint64_t count = 0;
    std::unordered_map<const VObject*, Place> byObject;
    std::unordered_map<std::string, std::map<std::uint64_t, Place>> byName;

    static Directory& instance()
    {
        static Directory* directory = new Directory;
        return *directory;
    }

    void unname(const Entry& entry)
    {
        const auto named = byName.find(entry.name);
        named->second.erase(entry.made);
        if (named->second.empty())
            byName.erase(named);
    }

    // The entries of that name, the latest made first.
    template <class Visit> void visitNamed(const std::string& name, const Visit& visit)
    {
        const auto named = byName.find(name);
        if (named == byName.end())
            return;
        for (auto at = named->second.rbegin(); at != named->second.rend(); ++at)
            visit(*at->second);
    }
};

Directory& directory()
{
    return Directory::instance();
}

const Kelbo::ReferenceBase<VManagedObjectBase>* baseOf(const VObject* object)
{
    return static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(object);
}
} // namespace

VManagedObject::VManagedObject(const std::string& name) : Kelbo::MutableName(name) {}
VManagedObject::~VManagedObject() = default;

VAcceptInfo::VAcceptInfo(const std::string& input, const std::string& output)
    : Kelbo::ReferenceBase<VAcceptInfo>(this), input(input), output(output)
{
}
VAcceptInfo::~VAcceptInfo() = default;

VRequest::VRequest(const ValuePoolPtr& pool) : pool_(pool) {}

VObject::VObject(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : VManagedDomainObject<VObject>(name), order_(order), preferences_(preferences)
{
    Directory& d = directory();
    std::lock_guard<std::mutex> lock(d.mutex);
    const Directory::Place at =
        d.entries.insert(d.entries.end(), Directory::Entry{this, VObjectRef(baseOf(this)), name, d.count++});
    d.byObject.emplace(this, at);
    d.byName[name].emplace(at->made, at);
}

VObject::~VObject()
{
    VObjectRef ref; // let go after the lock
    Directory& d = directory();
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto mine = d.byObject.find(this);
    const Directory::Place at = mine->second;
    ref = std::move(at->ref);
    d.unname(*at);
    d.entries.erase(at);
    d.byObject.erase(mine);
}

void VObject::setName(const std::string& name)
{
    Directory& d = directory();
    std::lock_guard<std::mutex> lock(d.mutex);
    const Directory::Place at = d.byObject.at(this);
    d.unname(*at);
    at->name = name;
    d.byName[name].emplace(at->made, at);
    Kelbo::MutableName::setName(name);
}

void VObject::setCreator(const CreatorRef& creator)
{
    std::lock_guard<std::mutex> lock(creatorMutex_);
    creator_ = creator;
}

CreatorRef VObject::getCreator() const
{
    std::lock_guard<std::mutex> lock(creatorMutex_);
    return creator_;
}

void VObject::enableRequestProcessing()
{
    requestProcessing_.store(true, std::memory_order_release);
}

bool VObject::request(VRequest& request, double precision)
{
    if (!isRequestProcessingEnabled() || !must_update(request, precision))
        return false;
    const uint64_t begun = VParameter::currentAge();
    if (!update(request, precision))
        return false;
    markUpdated(request.getValuePool(), begun);
    return true;
}

bool VObject::update(VRequest&, double)
{
    return true;
}

std::string VObject::help(HelpType) const
{
    return std::string();
}

bool VObject::must_update(const VRequest& request, double) const
{
    const ValuePoolPtr& pool = request.getValuePool();
    if (!wasUpdated(pool))
        return true;
    for (const SlotPtr& slot : getSlots())
        if (hasChanged(slot, pool))
            return true;
    return false;
}

void VObject::remove()
{
    requestProcessing_.store(false, std::memory_order_release);
    if (!inNetwork_.exchange(false))
        return;
    if (VObjectPtr held = lockHeld(VObjectRef(baseOf(this))))
        VActionNotifier::VObjectRemoval(held);
}

std::string VObject::createChildname(const std::string&)
{
    return std::string();
}

std::string VObject::makeChildname(const VCreatorBase& creator, const std::string& name)
{
    return creator.Name() + '\x1F' + name;
}

AcceptList VObject::accept(const VObjectPtr&)
{
    return AcceptList();
}

VObjectPtr VObject::find(const std::string& name)
{
    std::vector<VObjectRef> candidates;
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        d.visitNamed(name, [&](const Directory::Entry& e) {
            if (e.object->isInNetwork())
                candidates.push_back(e.ref);
        });
    }
    for (const VObjectRef& ref : candidates)
        if (VObjectPtr held = lockHeld(ref))
            return held;
    return VObjectPtr();
}

std::vector<const VObject*> objectsNamed(const std::string& name)
{
    std::vector<const VObject*> named;
    Directory& d = directory();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.visitNamed(name, [&](const Directory::Entry& e) { named.push_back(e.object); });
    return named;
}

std::vector<VObjectPtr> VObject::getObjects()
{
    std::vector<VObjectRef> all;
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        for (const Directory::Entry& e : d.entries)
            if (e.object->isInNetwork())
                all.push_back(e.ref);
    }
    std::vector<VObjectPtr> held;
    for (const VObjectRef& ref : all)
        if (VObjectPtr p = lockHeld(ref))
            held.push_back(p);
    return held;
}

std::size_t VObject::destroyAllOfType(const std::type_info& type)
{
    std::vector<VObjectRef> doomed;
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        // The VObject part of a listed object is alive; a class part already destroyed only
        // makes it answer a base class here.
        for (const Directory::Entry& e : d.entries)
            if (typeid(*e.object) == type)
                doomed.push_back(e.ref);
    }
    std::size_t destroyed = 0;
    for (const VObjectRef& ref : doomed) {
        // Objects that are dying or dead already are left to the destruction under way.
        const int32_t strong = ref.strong_count();
        if (!ref.valid() || strong >= Kelbo::RefererDyingRange)
            continue;
        // Only a counted reference tells that the object lives on the heap.
        if (strong == 0) {
            Vprintf(0, "VObject: \"%s\" of class %s is held by no reference and cannot be destroyed\n",
                    ref.rawptr()->Name().c_str(), Kelbo::Typename(type).c_str());
            continue;
        }
        ref.force_destroy();
        ++destroyed;
    }
    return destroyed;
}

} // namespace Wizt
