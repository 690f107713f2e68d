/*
 * Holds the properties of creators and the registry through which objects are made by key name. A
 * creator registers itself while being constructed, noting the module loading on that thread, and
 * takes itself out when destroyed. Lookups copy matching entries under the registry lock and turn
 * their references into held pointers afterwards, so a creator that has died is passed over. The
 * functions in creators let the module loader list or withdraw entries by module.
 */
#include "CreatorRegistry.hpp"
#include "RegistryStore.hpp"

#include <Driftel/VCreatorBase.hpp>
#include <Driftel/Vprintf.hpp>

#include <algorithm>
#include <sstream>

namespace Wizt {

// ---------------------------------------------------------------------------------------------
VCreatorPropertyBase::VCreatorPropertyBase() = default;
VCreatorPropertyBase::~VCreatorPropertyBase() = default;

// Takes over only what the other side has set, so properties can be combined one after another:
// assigning one with just a name leaves category and source file as they were.
VCreatorPropertyBase& VCreatorPropertyBase::assign(const VCreatorPropertyBase& other)
{
    if (&other == this)
        return *this;
    if (other.hasCategory_) {
        category_ = other.category_;
        hasCategory_ = true;
    }
    if (other.hasName_) {
        name_ = other.name_;
        hasName_ = true;
    }
    if (other.hasSourceFile_) {
        sourceFile_ = other.sourceFile_;
        hasSourceFile_ = true;
    }
    return *this;
}

// Category A/B and name C give "A/B/C" with the separator "/" and "ABC" with a null one. Without a
// category the key is the name alone.
std::string VCreatorPropertyBase::keyname(const char* separator) const
{
    const std::string sep = separator ? separator : "";
    std::string key;
    for (const std::string& level : category_)
        key += level + sep;
    return key + name_;
}

// Empty levels are dropped, so "/A//B/" becomes A and B. Even an empty path counts as set and will
// clear the category of whatever it is assigned to.
void VCreatorPropertyBase::setCategoryProperty(const std::string& path)
{
    category_.clear();
    std::istringstream levels(path);
    for (std::string level; std::getline(levels, level, '/');)
        if (!level.empty())
            category_.push_back(level);
    hasCategory_ = true;
}

void VCreatorPropertyBase::setNameProperty(const std::string& name)
{
    name_ = name;
    hasName_ = true;
}

void VCreatorPropertyBase::setSourceFileProperty(const std::string& path)
{
    sourceFile_ = path;
    hasSourceFile_ = true;
}

VCreatorCategory::VCreatorCategory(const std::string& path)
{
    setCategoryProperty(path);
}

VCreatorName::VCreatorName(const std::string& name)
{
    setNameProperty(name);
}

VCreatorSourceFile::VCreatorSourceFile(const std::string& path)
{
    setSourceFileProperty(path);
}

VCreatorProperties::VCreatorProperties() = default;
VCreatorProperties::~VCreatorProperties() = default;

// ---------------------------------------------------------------------------------------------
namespace {
struct Entry {
    VCreatorBase::Registration registration;
    std::string category; // the category path joined with "/"
};

using Registry = RegistryStore<Entry>;

Registry& registry()
{
    return Registry::instance();
}

// Used as a stack, since loading one module may load another. Being per thread, it keeps creators
// made on other threads from being credited to this module.
thread_local std::vector<std::string> modulesLoading;

std::string categoryPath(const VCreatorPropertyBase& properties)
{
    std::string path;
    for (const std::string& level : properties.category())
        path += (path.empty() ? "" : "/") + level;
    return path;
}

// Returns copies, so callers can lock references and run creator code without holding the registry
// mutex.
std::vector<Entry> entriesWhere(bool (*keep)(const Entry&, const std::string&), const std::string& what)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Entry> found;
    for (const Entry& e : r.entries)
        if (keep(e, what))
            found.push_back(e);
    return found;
}
} // namespace

namespace creators {

// Pushes the name for the lifetime of the object; it must be destroyed on the same thread,
// innermost first, for the pop to remove the right name.
ModuleLoading::ModuleLoading(const std::string& module)
{
    modulesLoading.push_back(module);
}

ModuleLoading::~ModuleLoading()
{
    modulesLoading.pop_back();
}

// The innermost load counts; outside any load the name is empty.
std::string loadingModule()
{
    return modulesLoading.empty() ? std::string() : modulesLoading.back();
}

std::vector<std::string> ofModule(const std::string& module)
{
    std::vector<std::string> keys;
    for (const Entry& e :
         entriesWhere([](const Entry&e, const std::string&m) { return e.registration.module == m; }, module))
        keys.push_back(e.registration.keyname);
    return keys;
}

// Removes the entries only, not the creators, and returns their key names for the log.
std::vector<std::string> withdrawModule(const std::string& module)
{
    std::vector<std::string> keys;
    for (const Entry& e : registry().extract([&](const Entry& e) { return e.registration.module == module; }))
        keys.push_back(e.registration.keyname);
    return keys;
}

} // namespace creators

// ---------------------------------------------------------------------------------------------
VCreatorBase::VCreatorBase(const VCreatorProperties& properties, int priority,
                           const CreationPreferencesPtr& preferences, bool flag, const char* versionKey)
    : VCreatorProperties(properties), priority_(priority), preferences_(preferences), flag_(flag),
      versionKey_(versionKey ? versionKey : ""), module_(creators::loadingModule())
{
    setName(name());
    if (name().empty()) {
        Vprintf(0, "VCreatorBase: a creator without a name (category \"%s\", source \"%s\") is not registered\n",
                categoryPath(*this).c_str(), sourceFile().c_str());
        return;
    }
    // Entries are appended without looking for duplicates: several creators may share a key name,
    // and find chooses among them by priority.
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.push_back(Entry{Registration{keyname("/"), priority_, module_, selfCreator()}, categoryPath(*this)});
    registered_ = true;
}

VCreatorBase::~VCreatorBase()
{
    // Entries are told by the referer's address, which needs no live reference. A creator that was
    // never registered or was already withdrawn simply matches nothing.
    const void* mine = selfRef().getReferer();
    registry().extract([mine](const Entry& e) { return e.registration.creator.getReferer() == mine; });
}

CreatorRef VCreatorBase::selfCreator() const
{
    return CreatorRef(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(this));
}

std::string VCreatorBase::createChildname(const std::string& name) const
{
    return VObject::makeChildname(*this, name);
}

std::string VCreatorBase::createChildname(const VObjectRef& object, const AcceptInfoPtr&) const
{
    // A null object is treated like one with an empty name.
    const VObject* o = object.rawptr();
    return createChildname(o ? o->Name() : std::string());
}

AcceptList VCreatorBase::accept(const VObjectPtr&) const
{
    return AcceptList();
}

void VCreatorBase::deleteAllInstances(const std::type_info& type) const
{
    const std::size_t n = VObject::destroyAllOfType(type);
    Vprintf(100, "VCreatorBase::deleteAllInstances(%s): %zu destroyed\n", keyname("/").c_str(), n);
}

CreatorPtr VCreatorBase::find(const std::string& keyname)
{
    std::vector<Entry> candidates =
        entriesWhere([](const Entry& e, const std::string& k) { return e.registration.keyname == k; }, keyname);
    // Highest priority first, ties in order of registration: with priorities 0, 5, 5 the second
    // entry is tried first, then the third, then the first. A dead creator gives way to the next.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Entry& a, const Entry& b) { return a.registration.priority > b.registration.priority; });
    for (const Entry& e : candidates)
        if (CreatorPtr held = lockHeld(e.registration.creator))
            return held;
    return CreatorPtr();
}

// An empty category selects all creators. Otherwise the joined path must match exactly: "A" does
// not find creators in "A/B", and "/A" finds none.
std::vector<CreatorPtr> VCreatorBase::getCreators(const std::string& category)
{
    std::vector<CreatorPtr> held;
    for (const Entry& e :
         entriesWhere([](const Entry&e, const std::string&c) { return c.empty() || e.category == c; }, category))
        if (CreatorPtr p = lockHeld(e.registration.creator))
            held.push_back(p);
    return held;
}

std::vector<VCreatorBase::Registration> VCreatorBase::registrations()
{
    std::vector<Registration> all;
    for (const Entry& e : entriesWhere([](const Entry&, const std::string&) { return true; }, std::string()))
        all.push_back(e.registration);
    return all;
}

VObjectPtr VCreatorBase::createObject(const std::string& keyname, const std::string& name,
                                      const Kelbo::Intercube& context)
{
    // Held until create returns, so the creator cannot vanish during the call. An unknown key name
    // gives a null object.
    const CreatorPtr creator = find(keyname);
    return creator ? creator->create(name, context) : VObjectPtr();
}

} // namespace Wizt
