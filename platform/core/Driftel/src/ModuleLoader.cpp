/*
 * Searches a folder for module files, checks a file's exports, loads it and lets its entry
 * function say whether it fits this framework. openModules gathers candidates through collect and
 * hands them to openOne, which ends by listing the module as open; closeModule and closeModules
 * take it off that list and go through unload. The creators registry is told which module is
 * loading, so creators can later be listed or withdrawn by module name. The Loader mutex guards
 * the list of open modules; what modules report through VInitialization goes to a separate list
 * with its own mutex.
 */
#include "CreatorRegistry.hpp"
#include "ModuleFile.hpp"

#include <Driftel/ModuleLoader.hpp>
#include <Driftel/Vprintf.hpp>

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
namespace {
// Names reported by the modules themselves, apart from Loader's list. It is never deleted, so a
// detach reported during static destruction still finds it.
struct AttachedModules {
    std::mutex mutex;
    std::vector<std::string> names;

    static AttachedModules& instance()
    {
        static AttachedModules* attached = new AttachedModules;
        return *attached;
    }
};

// dlerror and module callers may hand over null, from which a std::string must not be built; null
// becomes an empty text.
std::string textOf(const char* s)
{
    return s ? std::string(s) : std::string();
}
} // namespace

VInitialization::VInitialization(const std::string& module, const std::string& versionKey)
    : module_(module), versionKey_(versionKey)
{
}

// Compares the text of the keys, not the pointers, because the module passes its own copy. Null is
// never compatible, but still counts as having asked.
bool VInitialization::IsCompatible(const char* versionKey)
{
    asked_ = true;
    return versionKey && versionKey_ == versionKey;
}

void VInitialization::initPlugin(InitPluginReason reason, const char* module, const char* versionKey)
{
    const std::string name = textOf(module);
    AttachedModules& a = AttachedModules::instance();
    switch (reason) {
    case ProcessAttach: {
        std::lock_guard<std::mutex> lock(a.mutex);
        a.names.push_back(name);
        break;
    }
    case ProcessDetach: {
        std::lock_guard<std::mutex> lock(a.mutex);
        // Searches from the back, so a name attached twice loses its latest entry. A reverse
        // iterator's base lies one element further on, hence the next: in {A, B, A} the match is
        // index 2, and std::next(it).base() points to index 2 as well. A detach without an attach
        // changes nothing.
        auto it = std::find(a.names.rbegin(), a.names.rend(), name);
        if (it != a.names.rend())
            a.names.erase(std::next(it).base());
        break;
    }
    // Thread reasons leave the list alone and are only logged below; an unknown reason returns
    // before that log line.
    case ThreadAttach:
    case ThreadDetach:
        break;
    default:
        Wizt::Vprintf(0, "VInitialization: module \"%s\" reported the unknown reason %d\n", name.c_str(), int(reason));
        return;
    }
    Wizt::Vprintf(20, "VInitialization: module \"%s\" (%s) reports %d\n", name.c_str(), textOf(versionKey).c_str(),
                  int(reason));
}

// Returns a copy made under the lock, so the caller can walk it while modules come and go.
std::vector<std::string> VInitialization::attachedModules()
{
    AttachedModules& a = AttachedModules::instance();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.names;
}

// ---------------------------------------------------------------------------------------------
namespace Wizt {

namespace {
struct OpenModule {
    ModuleInfo info;
    void* handle;
};

// Never destroyed: modules still open at exit are unloaded by the runtime, after our statics.
struct Loader {
    // Recursive because a module's static initialisers, entry function or destructors run while it
    // is held and may call back into the functions here on the same thread.
    std::recursive_mutex mutex;
    std::vector<OpenModule> open;

    static Loader& instance()
    {
        static Loader* loader = new Loader;
        return *loader;
    }

    // Takes no lock itself: the caller must hold the mutex.
    bool isOpen(const std::string& name) const
    {
        return std::any_of(open.begin(), open.end(), [&](const OpenModule& m) { return m.info.name == name; });
    }
};

struct Candidate {
    std::string path;
    std::string name;
};

// The name becomes part of the exported symbol looked up in openOne, so it must read like an
// identifier: no leading digit, then only letters, digits and underscores.
bool isModuleName(const std::string& name)
{
    return !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "<Module>.so" or "lib<Module>.so"; empty for any other file name.
std::string moduleNameOf(const fs::path& file)
{
    if (file.extension() != ".so")
        return std::string();
    std::string stem = file.stem().string();
    // "libBlur.so" and "Blur.so" both give Blur. A bare "lib.so" keeps the name lib, since
    // stripping would leave nothing, and "lib2d.so" is rejected because 2d starts with a digit.
    if (stem.rfind("lib", 0) == 0 && stem.size() > 3)
        stem.erase(0, 3);
    return isModuleName(stem) ? stem : std::string();
}

void collect(const fs::path& folder, const ModuleFilter& filter, bool subfolders, std::set<fs::path>& seen,
             std::vector<Candidate>& out)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    // Remembering canonical paths ends the recursion when a symbolic link leads back to a folder
    // already visited. A folder that cannot be resolved is skipped silently.
    if (ec || !seen.insert(canonical).second)
        return;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // Directory order depends on the file system; sorting makes it repeatable which of two files
    // with the same module name comes first.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string path = entry.path().string();
        if (entry.is_directory(ec)) {
            // The filter's second argument tells folders (true) from files (false). Refusing a
            // folder cuts off everything below it.
            if (subfolders && (!filter || filter(path.c_str(), true)))
                collect(entry.path(), filter, subfolders, seen, out);
        } else if (entry.is_regular_file(ec)) {
            const std::string name = moduleNameOf(entry.path());
            if (!name.empty() && (!filter || filter(path.c_str(), false)))
                out.push_back(Candidate{path, name});
        }
    }
}

void refuse(const Candidate& c, const std::string& why)
{
    Vprintf(0, "openModules: module %s (%s) refused: %s\n", c.name.c_str(), c.path.c_str(), why.c_str());
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& t : texts)
        all += (all.empty() ? "" : ", ") + t;
    return all;
}

bool stillLoaded(const std::string& path)
{
    // RTLD_NOLOAD yields a handle only if the library is already in memory, yet that handle counts
    // as a reference, so it has to be closed again.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// Unloads a module; creators it leaves registered although its code is gone are withdrawn.
void unload(void* handle, const std::string& name, const std::string& path)
{
    if (dlclose(handle) != 0) {
        Vprintf(0, "openModules: module %s cannot be unloaded: %s\n", name.c_str(), textOf(dlerror()).c_str());
        return;
    }
    // dlclose only drops one reference. While the library stays in memory its creators still have
    // their code, so they are left registered.
    if (stillLoaded(path)) {
        Vprintf(0, "openModules: module %s stays loaded (another library keeps it)\n", name.c_str());
        return;
    }
    const std::vector<std::string> left = creators::withdrawModule(name);
    if (!left.empty())
        Vprintf(0, "openModules: module %s left creators behind when unloaded, withdrawn: %s\n", name.c_str(),
                joined(left).c_str());
}

// Why the module's exports show it was built for another interface, or empty.
std::string otherInterface(const ModuleFile& file, const std::string& name)
{
    // With the name Blur, an export "Tag7__Blur" gives "Tag7". An export that is just "__Blur" has
    // nothing in front of the suffix and is passed over. The first match wins.
    const std::string suffix = "__" + name;
    for (const std::string& e : file.exports)
        if (e.size() > suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
            return e.substr(0, e.size() - suffix.size());
    return std::string();
}

// Takes one candidate through all checks and lists it only when they pass. The caller must hold
// the Loader mutex, as the list is changed here without locking.
bool openOne(const Candidate& c)
{
    const std::string entryName = std::string(InterfaceTag) + "__" + c.name;
    const ModuleFile file = readModuleFile(c.path);
    if (!file.problem.empty()) {
        refuse(c, "the file " + file.problem);
        return false;
    }
    if (std::find(file.exports.begin(), file.exports.end(), entryName) == file.exports.end()) {
        const std::string other = otherInterface(file, c.name);
        refuse(c, other.empty() ? "it has no export " + entryName
                                : "it was built for the interface " + other + ", not " + InterfaceTag);
        return false;
    }

    void* handle = nullptr;
    {
        // Static initialisers run inside dlopen and creators made there take this name as their
        // module. The scope ends with the load, so the name does not stick to creators made
        // afterwards.
        creators::ModuleLoading loading(c.name);
        // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
        // keeps the module's symbols from serving libraries loaded later.
        handle = dlopen(c.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        refuse(c, "it cannot be loaded: " + textOf(dlerror()));
        // Creators may have registered before the load failed. They are withdrawn only if the code
        // is really gone, since the library may be in memory through someone else.
        if (!stillLoaded(c.path))
            creators::withdrawModule(c.name);
        return false;
    }
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, entryName.c_str()));
    std::string why;
    if (!entry) {
        why = "its export " + entryName + " cannot be found: " + textOf(dlerror());
    } else {
        VInitialization init(c.name, InterfaceVersionKey);
        // An exception from the entry function counts as a refusal. Its text is copied into why
        // and the exception is finished with before unload, because both may depend on code or
        // data of the module.
        try {
            if (!entry(&init))
                why = std::string("it is not compatible with this framework (") + InterfaceVersionKey + ")";
        } catch (const std::exception& e) {
            why = std::string("its export failed: ") + e.what();
        } catch (...) {
            why = "its export failed";
        }
    }
    if (!why.empty()) {
        refuse(c, why);
        unload(handle, c.name, c.path);
        return false;
    }
    // Asked after the entry function has returned, so the list shows what is registered once the
    // module has accepted.
    ModuleInfo info{c.name, c.path, creators::ofModule(c.name)};
    Vprintf(10, "openModules: module %s opened from %s; creators: %s\n", c.name.c_str(), c.path.c_str(),
            joined(info.creators).c_str());
    Loader::instance().open.push_back(OpenModule{info, handle});
    return true;
}
} // namespace

int openModules(const std::string& directory, const ModuleFilter& filter, bool searchSubfolders,
                const std::list<std::string>& moduleSets)
{
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        Vprintf(0, "openModules: no folder %s to open modules from\n", directory.c_str());
        return 0;
    }
    std::vector<Candidate> candidates;
    std::set<fs::path> seen;
    collect(directory, filter, searchSubfolders, seen, candidates);

    Loader& loader = Loader::instance();
    std::lock_guard<std::recursive_mutex> lock(loader.mutex);
    // A name is tried once per call, even if it matches several sets or lies in several folders.
    // After a refusal, another file with the same name is not tried.
    std::set<std::string> tried;
    int opened = 0;
    for (const std::string& set : moduleSets) {
        // An empty set would be a prefix of every name and so open everything.
        if (set.empty())
            continue;
        for (const Candidate& c : candidates) {
            // A set is a name prefix: "Im" picks Image and Import. Sets are served in the order
            // given, and within a set candidates keep the order collect found them in.
            if (c.name.rfind(set, 0) != 0 || !tried.insert(c.name).second)
                continue;
            if (loader.isOpen(c.name)) {
                Vprintf(10, "openModules: module %s is open already\n", c.name.c_str());
                continue;
            }
            if (openOne(c))
                ++opened;
        }
    }
    return opened;
}

std::vector<ModuleInfo> openedModules()
{
    Loader& loader = Loader::instance();
    std::lock_guard<std::recursive_mutex> lock(loader.mutex);
    std::vector<ModuleInfo> all;
    for (const OpenModule& m : loader.open)
        all.push_back(m.info);
    return all;
}

bool closeModule(const std::string& name)
{
    Loader& loader = Loader::instance();
    std::lock_guard<std::recursive_mutex> lock(loader.mutex);
    auto it =
        std::find_if(loader.open.begin(), loader.open.end(), [&](const OpenModule& m) { return m.info.name == name; });
    if (it == loader.open.end())
        return false;
    // The entry is copied and erased before unloading, because code run by dlclose may change the
    // list and make the iterator invalid.
    const OpenModule module = *it;
    loader.open.erase(it);
    unload(module.handle, module.info.name, module.info.path);
    Vprintf(10, "openModules: module %s closed\n", module.info.name.c_str());
    return true;
}

int closeModules()
{
    Loader& loader = Loader::instance();
    std::lock_guard<std::recursive_mutex> lock(loader.mutex);
    int closed = 0;
    // Closes the latest opened first, so a module goes before those it may build on. The list is
    // read afresh each turn, since closing one module may close others.
    while (!loader.open.empty()) {
        const std::string name = loader.open.back().info.name; // the entry goes while it closes
        closed += closeModule(name) ? 1 : 0;
    }
    return closed;
}

} // namespace Wizt
