#pragma once
// The binding of a module of this folder to the framework: the creators it registers, held until
// it unloads, its library entry and its one export.
//
// The entry is the first static object of the module (init_priority 101): it registers the
// module's slot, value and object creators in a fixed order and then reports the attach; at
// unload it reports the detach first and then withdraws the creators, last made first, each with
// its objects.
#include <Driftel/ModuleLoader.hpp>
#include <objectmodel/VCreator.hpp>
#include <qtarn/Export.hpp>

#include <memory>
#include <vector>

namespace QuonTarnModules {

constexpr const char* VersionKey = "TARN_API_VERSION";

class Creators {
public:
    Creators() = default;
    Creators(const Creators&) = delete;
    Creators& operator=(const Creators&) = delete;
    ~Creators() { clear(); }

    // Registers the creator "<category>/<name>" of T, made in the source file given.
    template <class T> void add(const char* category, const char* name, const char* sourceFile)
    {
        held_.push_back(std::make_unique<Held<T>>(category, name, sourceFile));
    }

    void clear()
    {
        while (!held_.empty())
            held_.pop_back();
    }

private:
    struct Base {
        virtual ~Base() = default;
    };
    template <class T> struct Held : Base {
        Held(const char* category, const char* name, const char* sourceFile)
            : holder(Wizt::VCreatorHolder::make<T>(Wizt::VCreatorProperties(Wizt::VCreatorCategory(category),
                                                                            Wizt::VCreatorSourceFile(sourceFile),
                                                                            Wizt::VCreatorName(name)),
                                                   0))
        {
        }
        Wizt::VCreatorHolder holder;
    };
    std::vector<std::unique_ptr<Base>> held_;
};

class LibraryEntry {
public:
    LibraryEntry(const char* module, void (*registrations)(Creators&)) : module_(module)
    {
        registrations(creators_);
        VInitialization::initPlugin(VInitialization::ProcessAttach, module_, VersionKey);
    }
    ~LibraryEntry()
    {
        VInitialization::initPlugin(VInitialization::ProcessDetach, module_, VersionKey);
        creators_.clear();
    }
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;

private:
    const char* module_;
    Creators creators_;
};

} // namespace QuonTarnModules

// The library entry of the module `Module` and its export TARN_API_APR_2017_04__<Module>.
#define QUONTARN_MODULE(Module, registrations)                                                                         \
    namespace {                                                                                                        \
    __attribute__((init_priority(101))) QuonTarnModules::LibraryEntry libraryEntry(#Module, registrations);            \
    }                                                                                                                  \
    extern "C" QTARN_API bool TARN_API_APR_2017_04__##Module(VInitialization* init)                                    \
    {                                                                                                                  \
        return init->IsCompatible(QuonTarnModules::VersionKey);                                                        \
    }
