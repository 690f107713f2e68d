// The plug-in as the module loader opens and closes it: its creators, its report of attach and
// detach, its one export, the slot and value creators it registers, and a clean unload.
#include "GaugeworkModule.hpp"

#include <Kelbo/Typename.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/VTime.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace gaugework;

namespace {

using Action = Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>;

// The program registers creators of its own of some types the plug-in also uses; they must
// survive the plug-in's unload.
const bool programCreators = Wizt::registerSlotCreators<bool, Action>() && Wizt::registerValueCreators<bool, Action>();

// The last digit is the reason passed to initPlugin: 0 for the attach, 1 for the detach. lineIndex
// compares whole lines, so the newline belongs to the text.
const std::string AttachLine = "VInitialization: module \"MarivoltPrivateGaugework\" (TARN_API_VERSION) reports 0\n";
const std::string DetachLine = "VInitialization: module \"MarivoltPrivateGaugework\" (TARN_API_VERSION) reports 1\n";

TEST(GaugeworkModule, RegistersThePolygonToolThenTheTwoPointToolBeforeReportingItsAttach)
{
    // Declared before the plug-in, so it already listens while the library's static objects
    // register and print, and still exists when the plug-in closes.
    Wizt::VprintfCapture capture(100);
    OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);

    const int polygon = lineIndex(capture, "VCreator::VCreator(Utility/MeasurePolygon,-1000)\n");
    const int line = lineIndex(capture, "VCreator::VCreator(Utility/MeasureLine,-1000)\n");
    const int attach = lineIndex(capture, AttachLine);
    // Checking this one position is enough: with polygon at 0 or more, the two comparisons below
    // also fail when a later line was not printed, because lineIndex then gives -1.
    ASSERT_GE(polygon, 0);
    EXPECT_LT(polygon, line);
    EXPECT_LT(line, attach);
    // A second search, begun just past the first hit, must find nothing: each creator is made once
    // per load.
    EXPECT_EQ(lineIndex(capture, "VCreator::VCreator(Utility/MeasurePolygon,-1000)\n", polygon + 1), -1);
    EXPECT_EQ(lineIndex(capture, "VCreator::VCreator(Utility/MeasureLine,-1000)\n", line + 1), -1);

    const auto modules = Wizt::openedModules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, ModuleName);
    // The loader lists creators in the order they registered, so this comparison also pins polygon
    // before line.
    EXPECT_EQ(modules[0].creators, (std::vector<std::string>{"Utility/MeasurePolygon", "Utility/MeasureLine"}));
    EXPECT_EQ(VInitialization::attachedModules(), std::vector<std::string>{ModuleName});

    struct Case {
        const char* keyname;
        const char* name;
        const char* sourceFile;
    };
    // The source file is the path without its extension, and it need not match the tool's name:
    // MeasurePolygon is registered from PolyMeasure. The order of these rows does not matter,
    // since each creator is looked up by its key.
    const Case cases[] = {
        {"Utility/MeasureLine", "MeasureLine", "modules/marivoltprivate/experimental/PolyMeasure/MeasureLine"},
        {"Utility/MeasurePolygon", "MeasurePolygon", "modules/marivoltprivate/experimental/PolyMeasure/PolyMeasure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyname);
        const Wizt::CreatorPtr creator = Wizt::VCreatorBase::find(c.keyname);
        ASSERT_TRUE(creator);
        EXPECT_EQ(creator->name(), c.name);
        EXPECT_EQ(creator->category(), std::vector<std::string>{"Utility"});
        EXPECT_EQ(creator->sourceFile(), c.sourceFile);
        EXPECT_EQ(creator->getPriority(), -1000);
        EXPECT_FALSE(creator->getCreationPreferences());
        EXPECT_FALSE(creator->getFlag());
        EXPECT_EQ(creator->getVersionKey(), "TARN_API_VERSION");
        EXPECT_EQ(creator->getModule(), ModuleName);
    }
}

TEST(GaugeworkModule, ExportsOnlyItsProbeWhichPassesOnTheAnswer)
{
    // Opened with dlopen and not through the module loader, so that the entry can be looked up and
    // called by hand. The library's static objects are still built here and destroyed at the
    // dlclose below, so its creators come and go with the handle.
    void* handle = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto probe =
        reinterpret_cast<Wizt::ModuleEntry>(dlsym(handle, "TARN_API_APR_2017_04__MarivoltPrivateGaugework"));
    ASSERT_NE(probe, nullptr);
    // The two objects play the program's side with different version keys. The plug-in asks about
    // TARN_API_VERSION, so the first must agree and the second refuse; wasAsked shows that the
    // result came from the question and is not a fixed value.
    VInitialization same(ModuleName, "TARN_API_VERSION");
    VInitialization other(ModuleName, "TARN_API_VERSION_2015");
    EXPECT_TRUE(probe(&same));
    EXPECT_TRUE(same.wasAsked());
    EXPECT_FALSE(probe(&other));
    EXPECT_TRUE(other.wasAsked());
    dlclose(handle);

    // The dynamic symbol table defines nothing else.
    FILE* nm = popen(("nm -D --defined-only '" + pluginPath() + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> exports;
    char line[4096];
    // A line of nm reads address, kind, name. The address is skipped by %*s and does not count as
    // a conversion, so a full line gives 2. Kind A marks absolute symbols, such as the names of
    // symbol versions, which are not exports. The width 3999 leaves room for the null in name.
    while (std::fgets(line, sizeof line, nm)) {
        char kind = 0;
        char name[4000];
        if (std::sscanf(line, "%*s %c %3999s", &kind, name) == 2 && kind != 'A')
            exports.push_back(name);
    }
    // A failed nm would also print no symbols, so its exit status is checked apart from the list.
    EXPECT_EQ(pclose(nm), 0);
    EXPECT_EQ(exports, std::vector<std::string>{"TARN_API_APR_2017_04__MarivoltPrivateGaugework"});

    // Its string table: the interface tag and the module's path in the source tree.
    std::ifstream file(pluginPath(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The null is part of the search text. Without it the tag would already be found at the start
    // of the exported function's name, which continues with two underscores, and the check would
    // pass with no table at all.
    EXPECT_NE(content.find(std::string("TARN_API_APR_2017_04") + '\0'), std::string::npos);
    EXPECT_NE(content.find(std::string("modules/marivoltprivate/experimental/PolyMeasure/") + '\0'), std::string::npos);
}

// A type_info cannot be copied, so the row keeps a reference; the object behind typeid lives until
// the program ends.
struct TypeCase {
    const char* label;
    const std::type_info& type;
};

// Every value type the two tools take as input: each gets one slot creator and one value creator
// of the plug-in, however many of its sources list it.
const TypeCase toolTypes[] = {
    {"bool", typeid(bool)},
    {"GridSelector", typeid(Fiber::GridSelector)},
    {"BundlePtr", typeid(Fiber::BundlePtr)},
    {"VTime", typeid(Wizt::VTime)},
    {"action", typeid(Action)},
    {"double", typeid(double)},
    {"string", typeid(std::string)},
    {"rgba", typeid(Eagle::rgba_float_t)},
    {"VCamera", typeid(Wizt::VCamera)},
    {"VMultiPointerDevice", typeid(Wizt::VMultiPointerDevice)},
    {"VInteractionEvent", typeid(Wizt::VInteractionEvent)},
    {"bivector", typeid(Eagle::PhysicalSpace::bivector)},
    {"point", typeid(Eagle::PhysicalSpace::point)},
};

// Counts the registrations under the type's readable name, because value creators are listed by
// name and not by type_info. The slot creators offer a count by type themselves.
std::size_t valueCreatorCount(const std::type_info& type)
{
    const std::string name = Kelbo::Typename(type);
    std::size_t n = 0;
    for (const auto& r : Wizt::VValueCreator::registrations())
        n += r.typeName == name ? 1 : 0;
    return n;
}

TEST(GaugeworkModule, RegistersOneSlotAndValueCreatorPerTypeAndLeavesTheProgramsOwn)
{
    ASSERT_TRUE(programCreators);
    // The counts before loading are the baseline, as the registries are shared with the program
    // and bool and Action already have creators there. Only the differences are checked: one more
    // while the plug-in is open, none once it is closed.
    std::vector<std::size_t> slotsBefore, valuesBefore;
    for (const TypeCase& c : toolTypes) {
        slotsBefore.push_back(Wizt::TypedSlotCreator::registrationCount(c.type));
        valuesBefore.push_back(valueCreatorCount(c.type));
    }
    // Opened and closed by hand and not with OpenPlugin, since the registries must be looked at
    // after the close.
    ASSERT_EQ(openPlugin(), 1);
    for (std::size_t i = 0; i < std::size(toolTypes); ++i) {
        SCOPED_TRACE(toolTypes[i].label);
        EXPECT_EQ(Wizt::TypedSlotCreator::registrationCount(toolTypes[i].type), slotsBefore[i] + 1);
        EXPECT_EQ(valueCreatorCount(toolTypes[i].type), valuesBefore[i] + 1);
    }
    ASSERT_TRUE(closePlugin());
    for (std::size_t i = 0; i < std::size(toolTypes); ++i) {
        SCOPED_TRACE(toolTypes[i].label);
        EXPECT_EQ(Wizt::TypedSlotCreator::registrationCount(toolTypes[i].type), slotsBefore[i]);
        EXPECT_EQ(valueCreatorCount(toolTypes[i].type), valuesBefore[i]);
    }
    // The program's own, registered first, answer as before.
    EXPECT_EQ(Wizt::VValueCreator::findCreator(Kelbo::Typename(typeid(bool))).rawptr(),
              &Wizt::VValue<bool>::myTypedValueCreator());
    // The addresses are compared, so a creator that merely handles the same type would not pass:
    // it has to be the program's own static object.
    EXPECT_EQ(Wizt::VValueCreator::findCreator(Kelbo::Typename(typeid(Action))).rawptr(),
              &Wizt::VValue<Action>::myTypedValueCreator());
    // Starts false, so the check below shows that createSlot set it. The slot is made from the
    // text "true" after the unload, which needs a creator that is still alive in the registry.
    bool ok = false;
    Wizt::VSlotContainer container;
    EXPECT_TRUE(Wizt::TypedSlotCreator::createSlot(typeid(bool), &container, "flag", "true", ok, {}, 0));
    EXPECT_TRUE(ok);
}

TEST(GaugeworkModule, UnloadReportsTheDetachThenDeletesEveryLiveToolAndLeavesNothing)
{
    ASSERT_EQ(openPlugin(), 1);
    // One live tool of each kind, so that the unload has exactly one instance per creator to
    // destroy, as the expected lines state.
    Wizt::VObjectPtr line = Wizt::VCreatorBase::createObject("Utility/MeasureLine", "Linienmessung");
    Wizt::VObjectPtr polygon = Wizt::VCreatorBase::createObject("Utility/MeasurePolygon", "Flächenmessung");
    ASSERT_TRUE(line);
    ASSERT_TRUE(polygon);
    // Held references to the tools and to a creator do not keep anything alive.
    Wizt::VObjectPtr lineAgain = line;
    Wizt::CreatorPtr creator = Wizt::VCreatorBase::find("Utility/MeasureLine");
    ASSERT_TRUE(creator);

    {
        // Begun only after the tools were made, so it holds the lines of the unload alone.
        Wizt::VprintfCapture capture(100);
        ASSERT_TRUE(closePlugin());
        const int detach = lineIndex(capture, DetachLine);
        const int lines = lineIndex(capture, "VCreatorBase::deleteAllInstances(Utility/MeasureLine): 1 destroyed\n");
        const int polygons =
            lineIndex(capture, "VCreatorBase::deleteAllInstances(Utility/MeasurePolygon): 1 destroyed\n");
        // As with the attach, the first position is checked against -1 and the comparisons cover
        // the rest. The two-point tool goes before the polygon tool, the reverse of their
        // registration.
        ASSERT_GE(detach, 0);
        EXPECT_LT(detach, lines);
        EXPECT_LT(lines, polygons);
        for (const auto& [level, text] : capture.lines)
            EXPECT_EQ(level > 0, true) << text; // nothing refused, left behind or kept loaded
    }
    // These references are still held, yet they test false: destroying an object empties the
    // references to it, so nobody is left with a pointer into the unloaded library.
    EXPECT_FALSE(line);
    EXPECT_FALSE(lineAgain);
    EXPECT_FALSE(polygon);
    EXPECT_FALSE(creator);
    EXPECT_FALSE(Wizt::VCreatorBase::find("Utility/MeasureLine"));
    EXPECT_FALSE(Wizt::VCreatorBase::find("Utility/MeasurePolygon"));
    EXPECT_TRUE(Wizt::openedModules().empty());
    EXPECT_TRUE(VInitialization::attachedModules().empty());
    // RTLD_NOLOAD finds a library only when it is already in the process, so a null handle proves
    // that the code itself was unmapped and not just taken off the loader's list.
    EXPECT_FALSE(pluginLoaded());
    // The GL font library it brought keeps the process's font manager, so it stays.
    void* fonts = dlopen("libRendova.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(fonts, nullptr);
    if (fonts)
        dlclose(fonts);

    // Opened again, it works as the first time.
    ASSERT_EQ(openPlugin(), 1);
    // The same key and object name as before are used, so a leftover of the first round would get
    // in the way here.
    EXPECT_TRUE(Wizt::VCreatorBase::createObject("Utility/MeasureLine", "Linienmessung"));
    EXPECT_TRUE(closePlugin());
}

} // namespace
