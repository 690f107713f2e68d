#pragma once
// The module loader: opens the framework modules (shared libraries) of named module sets from a
// folder. docs/modules.md tells which files it takes and when it refuses one.
//
// A module exports exactly one entry, named after the interface tag it was built for and its
// module name, `<tag>__<module>` (TARN_API_APR_2017_04__MarivoltPrivateGaugework), as a plain C
// symbol. The loader calls it with a VInitialization object; the module answers with that object's
// IsCompatible for its version key, and only a module that answers true stays loaded.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace Kelbo {
class StringList;
}

// What the loader hands a module's export, and where a module's library entry reports its attach
// and detach.
class QTARN_API VInitialization {
public:
    enum InitPluginReason { ProcessAttach = 0, ProcessDetach = 1, ThreadAttach = 2, ThreadDetach = 3 };

    VInitialization(const std::string& module, const std::string& versionKey);

    // Whether a module built against this version key fits the running framework.
    bool IsCompatible(const char* versionKey);
    bool wasAsked() const { return asked_; }
    const std::string& getModule() const { return module_; }

    // A module's library entry reports here (reason, module name, version key). Other reasons
    // are refused with a diagnostic.
    static void initPlugin(InitPluginReason reason, const char* module, const char* versionKey);
    // The modules that reported their attach and not yet their detach, in the order they attached.
    static std::vector<std::string> attachedModules();

private:
    std::string module_;
    std::string versionKey_;
    bool asked_ = false;
};

namespace Wizt {

// The interface this framework offers, which a module's export names, and the key that names its version.
constexpr const char* InterfaceTag = "TARN_API_APR_2017_04";
constexpr const char* InterfaceVersionKey = "TARN_API_VERSION";

// The form of a module's export.
using ModuleEntry = bool (*)(VInitialization*);

// Asked for every file and subfolder met in the search (its path, whether it is a folder); a
// file or folder is taken only when it answers true.
using ModuleFilter = std::function<bool(const char* path, bool isFolder)>;

// Opens the modules of the named sets found in the folder (and its subfolders too with
// `searchSubfolders`), set by set in the order given. Modules already open are left as they
// are. Answers how many modules it opened; every module it refuses is named with the reason
// through Vprintf at level 0.
QTARN_API int openModules(const std::string& directory, const ModuleFilter& filter, bool searchSubfolders,
                          const std::list<std::string>& moduleSets);

// The same with the framework's counted list of module-set names (an empty reference opens nothing).
template <class List> int openModules(const std::string& directory, const ModuleFilter& filter, bool searchSubfolders,
                                      const Kelbo::StrongPtr<List, List>& moduleSets)
{
    std::list<std::string> sets;
    if (const List* list = moduleSets.rawptr())
        for (const std::string& name : *list)
            sets.push_back(name);
    return openModules(directory, filter, searchSubfolders, sets);
}

struct ModuleInfo {
    std::string name;
    std::string path;
    // Key names of the creators the module registered while it was opened.
    std::vector<std::string> creators;
};

// The modules open now, in the order they were opened.
QTARN_API std::vector<ModuleInfo> openedModules();

// Unloads the module: its static objects go (its creators, and with them their objects). Answers
// false when no module of that name is open.
QTARN_API bool closeModule(const std::string& name);
// Unloads every open module, the latest first; answers how many.
QTARN_API int closeModules();

} // namespace Wizt
