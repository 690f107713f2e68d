// The plug-in's binding to the framework: its one export, its library entry and its string table.
#include "Registration.hpp"

#include <Driftel/ModuleLoader.hpp>
#include <qtarn/Export.hpp>

namespace {

constexpr const char* ModuleName = "MarivoltPrivateGaugework";
constexpr const char* VersionKey = "TARN_API_VERSION";

// The string table the framework may read from the file: 1 the interface tag, 2 the module's path
// in the source tree; the other entries of the block are empty (null). The plug-in never reads it.
__attribute__((used))
const char* const StringTable[16] = {"", "TARN_API_APR_2017_04", "modules/marivoltprivate/experimental/PolyMeasure/"};

// The library entry: loading the library builds it, unloading destroys it. It runs the sources'
// registrations in their fixed order (the polygon tool's, then the two-point tool's) and then
// reports the attach; at unload it reports the detach first and then undoes them in reverse.
struct LibraryEntry {
    LibraryEntry()
    {
        Gaugework::registerPolyMeasure();
        Gaugework::registerMeasureLine();
        VInitialization::initPlugin(VInitialization::ProcessAttach, ModuleName, VersionKey);
    }

    ~LibraryEntry()
    {
        VInitialization::initPlugin(VInitialization::ProcessDetach, ModuleName, VersionKey);
        Gaugework::unregisterMeasureLine();
        Gaugework::unregisterPolyMeasure();
    }

    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;
};

// Built before every other static object of the plug-in, so no source's own initialiser (the
// arrays' load-time flags among them) registers anything ahead of this order.
__attribute__((init_priority(101))) LibraryEntry libraryEntry;

} // namespace

extern "C" QTARN_API bool TARN_API_APR_2017_04__MarivoltPrivateGaugework(VInitialization* init)
{
    return init->IsCompatible(VersionKey);
}
