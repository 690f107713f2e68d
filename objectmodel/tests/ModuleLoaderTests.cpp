// The module loader with real modules: a sound module opened from a folder, its creators and
// objects gone with it at unload, and the files it must refuse without registering anything.
#include <Kelbo/Interface.hpp>
#include <Kelbo/StringList.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/Vprintf.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

using namespace Wizt;
namespace fs = std::filesystem;

namespace {

// Set names are matched against the start of a module's name, so "QuonTarnCreatorTest" belongs to
// "QuonTarn". Their order is also the order in which modules are opened.
const std::list<std::string> ProgramSets{"Qt5Tarn", "Marivolt", "QuonTarn"};

// A folder of its own for each test, holding links to the built modules or files written here.
class ModuleFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and
        // `dir` is taken from that buffer afterwards.
        std::string pattern = (fs::temp_directory_path() / "creator-modules-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
    }

    // Modules are closed before their files are removed, so a test that stopped early leaves none
    // open for the next one. The error_code overload keeps a failed removal from throwing out of
    // the teardown.
    void TearDown() override
    {
        closeModules();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Links a built module into the folder (or a subfolder) under a name of the test's choice.
    std::string link(const std::string& module, const std::string& as)
    {
        // `as` may name a subfolder: "more/MarivoltCreatorTest.so" needs "more" created before the
        // link can be made.
        const fs::path target = dir / as;
        fs::create_directories(target.parent_path());
        // The loader goes by the name of the link, so one built module can be offered under a name
        // that does not fit its export.
        fs::create_symlink(fs::path(QTARN_CREATOR_MODULES) / module, target);
        return target.string();
    }

    std::string write(const std::string& as, const std::string& bytes)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(dir / as, std::ios::binary) << bytes;
        return (dir / as).string();
    }

    int open(const std::list<std::string>& sets = ProgramSets, bool subfolders = false,
             const ModuleFilter& filter = nullptr)
    {
        return openModules(dir.string(), filter, subfolders, sets);
    }

    fs::path dir;
};

// RTLD_NOLOAD yields a handle only if the library is already in the process. Such a handle counts
// as one more reference, so it must be closed again, or the check itself would keep the module
// loaded.
bool loaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

std::vector<std::string> registeredBy(const std::string& module)
{
    std::vector<std::string> keys;
    for (const auto& r : VCreatorBase::registrations())
        if (r.module == module)
            keys.push_back(r.keyname);
    return keys;
}

// Goes by what modules report about themselves through initPlugin, not by the loader's own list of
// opened modules.
bool attached(const std::string& module)
{
    const auto all = VInitialization::attachedModules();
    return std::find(all.begin(), all.end(), module) != all.end();
}

// Index of the first captured line that starts with `start`, or -1.
long lineStarting(const VprintfCapture& captured, const std::string& start)
{
    for (std::size_t i = 0; i < captured.lines.size(); ++i)
        if (captured.lines[i].second.rfind(start, 0) == 0)
            return long(i);
    return -1;
}

// Joins all level 0 lines, so one comparison shows both the wording and that nothing else was
// complained about.
std::string refusals(const VprintfCapture& captured)
{
    std::string all;
    for (const auto& [level, line] : captured.lines)
        if (level == 0)
            all += line;
    return all;
}

} // namespace

TEST_F(ModuleFolder, OpensAModuleThatRegistersTwoCreatorsAndUnloadsItWithItsObjects)
{
    const std::string path = link("QuonTarnCreatorTest.so", "QuonTarnCreatorTest.so");
    // Set up before opening, since the creators and the attach report write their lines while the
    // library loads.
    VprintfCapture captured;
    // As the program calls it: no filter, the folder alone, the framework's list of set names.
    EXPECT_EQ(
        openModules(dir.string(), nullptr, false, Kelbo::Ref<Kelbo::StringList>("Qt5Tarn", "Marivolt", "QuonTarn")), 1);
    EXPECT_EQ(refusals(captured), "");

    // The order follows from the module's source: its static objects are constructed in the order
    // they are defined, which is polygon, line, library entry.
    const long polygon = lineStarting(captured, "VCreator::VCreator(Utility/QuonTarnCreatorTestPolygon,-1000)");
    const long line = lineStarting(captured, "VCreator::VCreator(Utility/QuonTarnCreatorTestLine,-1000)");
    const long attach =
        lineStarting(captured, "VInitialization: module \"QuonTarnCreatorTest\" (TARN_API_VERSION) reports 0");
    // Checked first because a missing line gives -1, and the comparison after it could then pass
    // by accident.
    EXPECT_GE(polygon, 0);
    EXPECT_GT(line, polygon);
    EXPECT_GT(attach, line) << "the creators exist before the attach is reported";
    EXPECT_TRUE(attached("QuonTarnCreatorTest"));

    const auto modules = openedModules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "QuonTarnCreatorTest");
    EXPECT_EQ(modules[0].path, path);
    EXPECT_EQ(modules[0].creators,
              (std::vector<std::string>{"Utility/QuonTarnCreatorTestPolygon", "Utility/QuonTarnCreatorTestLine"}));

    // This pointer and the two objects made below are held across the unload on purpose, to show
    // that strong references do not keep a module's creators or objects alive.
    CreatorPtr creator = VCreatorBase::find("Utility/QuonTarnCreatorTestLine");
    ASSERT_TRUE(creator);
    EXPECT_EQ(creator->getModule(), "QuonTarnCreatorTest");
    VObjectPtr measure = VCreatorBase::createObject("Utility/QuonTarnCreatorTestLine", "Linienmessung");
    VObjectPtr area = VCreatorBase::createObject("Utility/QuonTarnCreatorTestPolygon", "Flächenmessung");
    ASSERT_TRUE(measure && area);
    EXPECT_EQ(measure->Name(), "Linienmessung");
    EXPECT_EQ(measure->getCreator().getReferer(), creator.getReferer());
    EXPECT_EQ(VObject::find("Flächenmessung").rawptr(), area.rawptr());

    // Dropping the earlier lines lets the detach report be expected at index 0.
    captured.lines.clear();
    EXPECT_TRUE(closeModule("QuonTarnCreatorTest"));
    EXPECT_FALSE(loaded(path)) << "the module is really unloaded";
    // These pointers are still in scope after the code of their classes is unloaded, so the
    // objects must have been destroyed before the library went.
    EXPECT_FALSE(measure.valid()) << "its objects went with it, although held";
    EXPECT_FALSE(area.valid());
    EXPECT_FALSE(creator.valid()) << "its creators went with it, although held";
    EXPECT_TRUE(registeredBy("QuonTarnCreatorTest").empty());
    EXPECT_FALSE(VCreatorBase::find("Utility/QuonTarnCreatorTestLine"));
    EXPECT_FALSE(VObject::find("Flächenmessung"));
    EXPECT_FALSE(attached("QuonTarnCreatorTest"));
    // Static objects are destroyed in reverse order, so the library entry, defined last, reports
    // its detach before the creators go.
    EXPECT_EQ(lineStarting(captured, "VInitialization: module \"QuonTarnCreatorTest\" (TARN_API_VERSION) reports 1"), 0)
        << "the detach is reported first";
    EXPECT_EQ(refusals(captured), "") << "nothing was left behind";
    EXPECT_TRUE(openedModules().empty());
    EXPECT_FALSE(closeModule("QuonTarnCreatorTest"));
}

TEST_F(ModuleFolder, RefusesWhatIsNoModuleOfThisFrameworkAndRegistersNothing)
{
    std::string truncated;
    {
        std::ifstream in(fs::path(QTARN_CREATOR_MODULES) / "QuonTarnCreatorTest.so", std::ios::binary);
        // 200 bytes keep the start of a real module, so the file still passes as ELF and is
        // refused for its section table instead.
        truncated.resize(200);
        in.read(truncated.data(), std::streamsize(truncated.size()));
    }
    struct Case {
        std::string module;
        // A function, not a finished path, because each file has to be placed after the folder has
        // been emptied for its case.
        std::function<std::string()> place;
        std::string reason;
        bool runs; // whether any of its code runs before it is refused
    };
    // The module name is the file name without a leading "lib" and without ".so", and the expected
    // export is built from it. That is why the sound module fails under the name QuonTarnRenamed.
    // The text file contains the very export name sought, showing that finding those characters is
    // not enough.
    const Case cases[] = {
        {"QuonTarnWrongTag", [&] { return link("QuonTarnWrongTag.so", "QuonTarnWrongTag.so"); },
         "it was built for the interface TARN_API_SEP_2015_01, not TARN_API_APR_2017_04", false},
        {"QuonTarnNoExport", [&] { return link("QuonTarnNoExport.so", "QuonTarnNoExport.so"); },
         "it has no export TARN_API_APR_2017_04__QuonTarnNoExport", false},
        {"QuonTarnIncompatible", [&] { return link("QuonTarnIncompatible.so", "libQuonTarnIncompatible.so"); },
         "it is not compatible with this framework (TARN_API_VERSION)", true},
        {"QuonTarnRenamed", [&] { return link("QuonTarnCreatorTest.so", "QuonTarnRenamed.so"); },
         "it has no export TARN_API_APR_2017_04__QuonTarnRenamed", false},
        {"QuonTarnText", [&] { return write("QuonTarnText.so", "TARN_API_APR_2017_04__QuonTarnText\n"); },
         "the file is not a shared library (no ELF file)", false},
        {"QuonTarnEmpty", [&] { return write("QuonTarnEmpty.so", ""); },
         "the file is not a shared library (no ELF file)", false},
        {"QuonTarnTruncated", [&] { return write("QuonTarnTruncated.so", truncated); },
         "the file has a damaged table of sections", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // With a single file in the folder, exactly one refusal line can be expected.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string path = c.place();
        const auto before = VCreatorBase::registrations().size();
        VprintfCapture captured;
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(refusals(captured),
                  "openModules: module " + c.module + " (" + path + ") refused: " + c.reason + "\n");
        // Loading a library runs its static constructors, so where `runs` is false the refusal
        // must come from reading the file alone. Only QuonTarnIncompatible has to be loaded, since
        // its export must be called to learn the answer.
        EXPECT_EQ(lineStarting(captured, "VInitialization: module") >= 0, c.runs);
        EXPECT_EQ(lineStarting(captured, "VCreator::VCreator") >= 0, c.runs);
        // For QuonTarnIncompatible this means that the creators registered during loading were
        // withdrawn again.
        EXPECT_EQ(VCreatorBase::registrations().size(), before) << "nothing registered";
        EXPECT_TRUE(registeredBy(c.module).empty());
        EXPECT_FALSE(loaded(path));
        EXPECT_FALSE(attached(c.module));
        EXPECT_TRUE(openedModules().empty());
    }
}

TEST_F(ModuleFolder, TakesTheModulesOfTheNamedSetsByFileName)
{
    link("QuonTarnCreatorTest.so", "libQuonTarnCreatorTest.so");
    link("MarivoltCreatorTest.so", "more/MarivoltCreatorTest.so");
    // Neither this file nor the next is refused with a message or shown to the filter: one lacks
    // the ending, the other has a hyphen, which no module name can contain.
    write("QuonTarnNotes.txt", "not a module");
    write("Quon-Tarn.so", "not a module name");
    std::vector<std::pair<std::string, bool>> asked;
    // Returning true lets an entry through. Here files pass and folders are declined.
    const ModuleFilter noFolders = [&](const char* path, bool folder) {
        asked.emplace_back(fs::path(path).filename().string(), folder);
        return !folder;
    };

    VprintfCapture captured;
    EXPECT_EQ(open({"Marivolt"}), 0) << "subfolders are searched only when asked to";
    EXPECT_EQ(open({"Marivolt"}, true, noFolders), 0) << "the filter declines the folder";
    // The filter is asked about libQuonTarnCreatorTest.so although only "Marivolt" was requested,
    // so it is consulted before the sets are applied.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"libQuonTarnCreatorTest.so", false}, {"more", true}}));
    EXPECT_EQ(open({"Qt5Tarn", ""}, true), 0) << "no module of these sets";
    EXPECT_EQ(refusals(captured), "");
    EXPECT_TRUE(openedModules().empty());

    EXPECT_EQ(open({"Marivolt", "QuonTarn"}, true), 2);
    std::vector<std::string> names;
    for (const ModuleInfo& m : openedModules())
        names.push_back(m.name);
    // The Marivolt module comes first although it lies in the subfolder, because its set is named
    // first.
    EXPECT_EQ(names, (std::vector<std::string>{"MarivoltCreatorTest", "QuonTarnCreatorTest"})) << "set by set";
    EXPECT_TRUE(VCreatorBase::find("Utility/MarivoltCreatorTestLine"));
    EXPECT_TRUE(VCreatorBase::find("Utility/QuonTarnCreatorTestLine"));

    // The result counts newly opened modules only, and the unchanged two registrations show that
    // nothing was loaded a second time.
    EXPECT_EQ(open(ProgramSets, true), 0) << "open modules stay as they are";
    EXPECT_EQ(registeredBy("QuonTarnCreatorTest").size(), 2u);

    EXPECT_EQ(closeModules(), 2);
    EXPECT_TRUE(VCreatorBase::registrations().empty() ||
                (registeredBy("QuonTarnCreatorTest").empty() && registeredBy("MarivoltCreatorTest").empty()));
}

TEST_F(ModuleFolder, SaysSoWhenTheFolderIsMissing)
{
    // A sound module is present, so the 0 below can only come from the missing list of sets.
    link("QuonTarnCreatorTest.so", "QuonTarnCreatorTest.so");
    EXPECT_EQ(openModules(dir.string(), nullptr, false, Kelbo::StringListPtr()), 0) << "no list, no sets";
    // Started after the first call, so the text compared below belongs to the missing folder
    // alone.
    VprintfCapture captured;
    EXPECT_EQ(openModules((dir / "nowhere").string(), nullptr, false, ProgramSets), 0);
    EXPECT_EQ(refusals(captured), "openModules: no folder " + (dir / "nowhere").string() + " to open modules from\n");
}
