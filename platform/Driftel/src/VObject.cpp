/*
 * Gives the objects of the network their common behaviour and keeps a process-wide directory of
 * them. Each VObject enters itself there when constructed and leaves when destroyed, and find(),
 * getObjects() and destroyAllOfType() search it. These copy references while they hold the
 * directory's mutex and act on them only after releasing it, because destroying an object leads
 * back to the directory. request() is the way to an update: it asks must_update(), runs update()
 * and records the age at which that began.
 */
#include "RegistryStore.hpp"

#include <Kelbo/Typename.hpp>

#include <Wizt/VActionNotifier.hpp>
#include <Wizt/VCreatorBase.hpp>
#include <Wizt/VObject.hpp>
#include <Wizt/ValueNotifierList.hpp>
#include <Wizt/Vprintf.hpp>

#include <algorithm>

namespace Wizt {

namespace {
// Every object alive in the process, so objects can be found by name and destroyed by class
// (their module is about to go). An entry lives exactly as long as its object's VObject part.
struct Entry {
    VObject* object;
    VObjectRef ref;
};

using Directory = RegistryStore<Entry>;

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
    // Entered before the derived constructors have run, so a search on another thread can meet an
    // object that is still being built.
    d.entries.push_back(Entry{this, VObjectRef(baseOf(this))});
}

VObject::~VObject()
{
    directory().extract([this](const Entry& e) { return e.object == this; });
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
    // The age is taken before update() runs, so a value changed during the update is not covered
    // by the mark and still counts as newer.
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
    // An object never updated for this value pool needs an update whatever its slots say; after
    // that, one changed slot is enough. The precision plays no part here.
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
    // The exchange lets only the first call go on, so a second remove() sends no second
    // notification.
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
        // Runs from the newest entry to the oldest, so of several objects with one name the latest
        // wins. All matches are collected because the newest may be dying, and then the next one
        // that can still be held answers.
        for (auto it = d.entries.rbegin(); it != d.entries.rend(); ++it)
            if (it->object->isInNetwork() && it->object->Name() == name)
                candidates.push_back(it->ref);
    }
    for (const VObjectRef& ref : candidates)
        if (VObjectPtr held = lockHeld(ref))
            return held;
    return VObjectPtr();
}

std::vector<VObjectPtr> VObject::getObjects()
{
    std::vector<VObjectRef> all;
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        for (const Entry& e : d.entries)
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
        for (const Entry& e : d.entries)
            if (typeid(*e.object) == type)
                doomed.push_back(e.ref);
    }
    std::size_t destroyed = 0;
    // Destroying one object may take others in the list with it, so each reference is examined
    // only when its turn comes.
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
