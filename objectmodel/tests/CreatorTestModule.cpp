// A module as the framework's module loader opens them: two creators registered while it loads
// (the polygon first, with the merge order category, source file, name), the report of its attach
// and detach, and its one export. The build makes several modules of this source: a sound one per
// module set and the faulty ones that the loader must refuse.
//   MODULE_NAME         the module name (an identifier)
//   MODULE_TAG          the interface tag its export is named after
//   MODULE_VERSION_KEY  the version key it asks the loader about
//   MODULE_NO_EXPORT    leaves the export out
#include "CreatorTestObjects.hpp"

#include <Driftel/ModuleLoader.hpp>
#include <objectmodel/VCreator.hpp>

#define CREATOR_TEXT2(x) #x
#define CREATOR_TEXT(x) CREATOR_TEXT2(x)
#define CREATOR_EXPORT2(tag, name) tag##__##name
#define CREATOR_EXPORT(tag, name) CREATOR_EXPORT2(tag, name)

namespace {
const char* const ModuleName = CREATOR_TEXT(MODULE_NAME);

Wizt::VCreatorProperties properties(const std::string& name)
{
    return Wizt::VCreatorProperties(Wizt::VCreatorCategory("Utility"),
                                    Wizt::VCreatorSourceFile("objectmodel/tests/CreatorTestModule"),
                                    Wizt::VCreatorName(ModuleName + name));
}

Wizt::VCreatorHolder MyPolygonCreator = Wizt::VCreatorHolder::make<PolygonGauge>(properties("Polygon"), -1000);
Wizt::VCreatorHolder MyLineCreator = Wizt::VCreatorHolder::make<LineGauge>(properties("Line"), -1000);

// The library entry: attach once the creators exist, detach before they go.
struct LibraryEntry {
    LibraryEntry() { VInitialization::initPlugin(VInitialization::ProcessAttach, ModuleName, "TARN_API_VERSION"); }
    ~LibraryEntry() { VInitialization::initPlugin(VInitialization::ProcessDetach, ModuleName, "TARN_API_VERSION"); }
} libraryEntry;
} // namespace

#ifndef MODULE_NO_EXPORT
extern "C" QTARN_API bool CREATOR_EXPORT(MODULE_TAG, MODULE_NAME)(VInitialization* init)
{
    return init->IsCompatible(MODULE_VERSION_KEY);
}
#endif
