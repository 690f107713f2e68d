/*
 * Holds a process-wide list that maps type names to value creators and builds values from text
 * through it. registerCreator appends entries, findCreator picks the first live one for a name,
 * and createValue calls that creator. A creator's destructor takes its own entries out again. One
 * mutex guards the list, while the observer pointer is a separate atomic.
 */
#include <Driftel/VValueCreator.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace Wizt {

namespace {

struct Entry {
    std::string typeName;
    // Weak, so being registered does not keep a creator alive.
    Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> creator;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries; // in registration order
};

// Made on first use and never destroyed: it outlives the creators of every deliverable, which
// withdraw themselves while their module's statics are destroyed.
Registry& registry()
{
    static Registry* theRegistry = new Registry;
    return *theRegistry;
}

std::atomic<VValueCreator::RegistrationObserver*> theObserver{nullptr};

} // namespace

VValueCreator::VValueCreator() : Kelbo::ReferenceBase<VValueCreator>(this) {}

VValueCreator::~VValueCreator()
{
    // Entries are matched by referer and not by name, so a creator registered under several names
    // loses all its entries in one pass.
    auto* block = self.getReferer();
    std::vector<Entry> gone; // released outside the lock
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto mine = [block](const Entry& e) { return e.creator.getReferer() == block; };
        // The stable form keeps the survivors in registration order, on which findCreator relies:
        // A, mine, B becomes A, B, mine, and the tail is cut off.
        auto it = std::stable_partition(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return !mine(e); });
        gone.assign(it, r.entries.end());
        r.entries.erase(it, r.entries.end());
    }
}

VValueCreator::RegistrationObserver::~RegistrationObserver() = default;

VValueCreator::RegistrationObserver* VValueCreator::setRegistrationObserver(RegistrationObserver* observer)
{
    // Returns the observer that was set before, so a caller can put it back later.
    return theObserver.exchange(observer);
}

void VValueCreator::registerCreator(const Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>& creator,
                                    const std::string& typeName)
{
    if (typeName.empty())
        throw std::invalid_argument("VValueCreator::registerCreator: empty type name");
    const VValueCreator* c = creator.rawptr();
    if (!c)
        throw std::invalid_argument("VValueCreator::registerCreator: no live creator for " + typeName);
    // Runs before the lock and before the duplicate check, so the observer also hears of repeated
    // registrations, and it may use the registry itself without deadlock.
    if (auto* observer = theObserver.load(std::memory_order_acquire))
        observer->registering(typeName, c);

    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The same name and creator are stored once. Another creator under a known name is still
    // appended and takes over when the earlier one is gone.
    for (const Entry& e : r.entries)
        if (e.typeName == typeName && e.creator.getReferer() == creator.getReferer())
            return;
    r.entries.push_back(Entry{typeName, creator});
}

Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> VValueCreator::findCreator(const std::string& typeName)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const Entry& e : r.entries)
        if (e.typeName == typeName && e.creator.valid())
            return e.creator;
    return Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>();
}

Kelbo::StrongPtr<VValueBase, VValueBase> VValueCreator::createValue(const std::string& typeName,
                                                                    const std::string& text, bool& ok)
{
    // Set first, so that an unknown type name returns null with ok already false.
    ok = false;
    const Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> found = findCreator(typeName);
    // Creators live in static storage: they are called through the weak reference and never get
    // a strong count, whose release would delete them.
    VValueCreator* creator = found.rawptr();
    if (!creator)
        return Kelbo::StrongPtr<VValueBase, VValueBase>();
    return Kelbo::StrongPtr<VValueBase, VValueBase>(creator->create(text, ok));
}

std::vector<VValueCreator::Registration> VValueCreator::registrations()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Creators that are no longer alive are left out. The raw pointers handed back hold no
    // reference.
    std::vector<Registration> out;
    for (const Entry& e : r.entries)
        if (const VValueCreator* c = e.creator.rawptr())
            out.push_back(Registration{e.typeName, c});
    return out;
}

} // namespace Wizt
