// Bundle files through the loader and the view scripts: "name"@"file.f5" and <>name.
#include <Garbix/Bundle.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/MemBaseAllocator.hpp>
#include <Scrivel/Scrivel.hpp>
#include <Driftel/VLoader.hpp>
#include <Driftel/VNetwork.hpp>
#include <objectmodel/VValue.hpp>
#include <Driftel/Vprintf.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

using namespace Wizt;

namespace {

// A folder of its own, made the current directory while the test runs.
class ProjectDir {
public:
    ProjectDir()
    {
        // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
        // literal.
        char name[] = "/tmp/fibreltest-XXXXXX";
        path_ = ::mkdtemp(name);
        char here[4096];
        if (::getcwd(here, sizeof here))
            previous_ = here;
        EXPECT_EQ(::chdir(path_.c_str()), 0);
    }
    ~ProjectDir()
    {
        // The objects go while the folder still exists, because a loaded bundle can keep its file
        // open.
        VNetwork::releaseAll();
        // The process leaves the folder before it is removed; later relative paths would otherwise
        // start from a deleted directory.
        if (!previous_.empty()) {
            EXPECT_EQ(::chdir(previous_.c_str()), 0);
        }
        std::system(("rm -rf '" + path_ + "'").c_str());
    }

private:
    std::string path_;
    std::string previous_;
};

// Writes a bundle with one slice, at time 0, that holds one new grid of the given name.
void saveBundleWithGrid(const std::string& file, const std::string& grid)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    (*bundle)[0.0]->newGrid(grid);
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(bundle->save(file)) << bundle->getLastError();
}

bool run(const std::string& statement)
{
    // The text and the map are declared before the parser, so they outlive it.
    std::string sharedText;
    const std::map<std::string, std::string> sharedMap;
    const Kelbo::StrongPtr<ScrivelParser, Kelbo::InterfaceBase> parser(
        new ScrivelParser("test.vis", statement, 1, sharedText, sharedMap));
    return parser->exec();
}

// A missing object, a missing output, a value of another type and a null bundle all give an empty
// list, so a comparison with expected names fails instead of crashing. The names come sorted, as
// the identifier map orders them by name.
std::vector<std::string> gridsOf(const std::string& object)
{
    std::vector<std::string> names;
    const VObjectPtr loaded = VObject::find(object);
    if (!loaded)
        return names;
    const ParameterPtr output = loaded->getOutput("spacetime");
    const auto* value =
        output ? dynamic_cast<const VValue<Fiber::BundlePtr>*>(output->getGlobalValue().rawptr()) : nullptr;
    if (!value || !value->value)
        return names;
    for (const auto& [id, count] : value->value->getGridIdentifiers())
        names.push_back(id->Name());
    return names;
}

} // namespace

// The two files differ in their grid name, so the names read back tell which file an object was
// loaded from.
TEST(BundleLoader, AFileLoadsAsAnObjectAndRemovingItLetsTheFileGo)
{
    ProjectDir project;
    saveBundleWithGrid("PointCloud.f5", "myGrid");
    EXPECT_TRUE(run("\"PointCloud\"@\"PointCloud.f5\""));
    EXPECT_EQ(gridsOf("PointCloud"), std::vector<std::string>{"myGrid"});
    EXPECT_TRUE(run("PointCloud.streamloader=\"\""));

    // A new file put over the old one while the object is gone loads afresh.
    EXPECT_TRUE(run("<>PointCloud"));
    EXPECT_FALSE(VObject::find("PointCloud"));
    saveBundleWithGrid("PointCloud.new.f5", "Other");
    // The rename puts a different file under the old name, so "Other" can only come from reading
    // that file again.
    ASSERT_EQ(std::rename("PointCloud.new.f5", "PointCloud.f5"), 0);
    EXPECT_TRUE(run("\"PointCloud\"@\"PointCloud.f5\""));
    EXPECT_EQ(gridsOf("PointCloud"), std::vector<std::string>{"Other"});

    // A second load under the taken name keeps the first object.
    VprintfCapture diagnostics(0);
    EXPECT_FALSE(run("\"PointCloud\"@\"PointCloud.f5\""));
    EXPECT_EQ(diagnostics.lines.size(), 1u);
    // The refused load must not leave a second object behind, not even under another name.
    EXPECT_EQ(VObject::getObjects().size(), 1u);
}

TEST(BundleLoader, TruncatedAndForeignFilesAreReported)
{
    ProjectDir project;
    saveBundleWithGrid("whole.f5", "myGrid");
    std::ifstream in("whole.f5", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With at least 201 bytes the half written below has 100 or more, so the truncated case stays
    // distinct from the empty one.
    ASSERT_GT(whole.size(), 200u);
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the first load.
    std::ofstream("truncated.f5", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream("foreign.f5", std::ios::binary) << "x y z\n1 2 3\n";
    std::ofstream("empty.f5", std::ios::binary);

    for (const char* file : {"truncated.f5", "foreign.f5", "empty.f5"}) {
        SCOPED_TRACE(file);
        VLoader::LoadSuccess success;
        // Each file is tried twice: directly, where the loader must give a reason, and by a
        // script, where one message must name the file.
        EXPECT_FALSE(VLoader::Load(success, file, "X"));
        EXPECT_FALSE(success.success);
        EXPECT_FALSE(success.reason.empty());

        // Capturing starts after the direct load, so only messages of the script are counted.
        VprintfCapture diagnostics(0);
        EXPECT_FALSE(run(std::string("\"X\"@\"") + file + "\""));
        ASSERT_EQ(diagnostics.lines.size(), 1u);
        EXPECT_NE(diagnostics.lines[0].second.find(file), std::string::npos);
        // A failed load must leave no object under the name.
        EXPECT_FALSE(VObject::find("X"));
    }
}

TEST(BundleLoader, BringsTheArraysOfEveryElementType)
{
    // This executable does not link the point-cloud library: the allocators are the bundle
    // loader's own, registered while it loaded.
    const std::type_info* types[] = {&typeid(double),
                                     &typeid(float),
                                     &typeid(int),
                                     &typeid(unsigned char),
                                     &typeid(Eagle::PhysicalSpace::point),
                                     &typeid(Eagle::rgb8_t)};
    // The trace adds the type's name to a failure, which would otherwise not tell which element
    // type lacks its allocator.
    for (const std::type_info* type : types) {
        SCOPED_TRACE(type->name());
        EXPECT_TRUE(Fiber::findAllocator(*type));
    }
}
