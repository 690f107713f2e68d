// The converter base: its filters (an empty one takes all), its input files read into one bundle
// in order, a failed file stopping the reading, and the parameter text with the converter's own.
#include <Pivran/Pivran.hpp>

#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using Eagle::PhysicalSpace::point;

// The smallest converter that can be instantiated: Run is pure virtual in the base, and the fixed
// printSecondary text shows where the override's part lands in printParameters.
class Converter : public Tornwick::Pivran {
public:
    std::string printSecondary() override { return "\nown "; }
    int Run() override { return 1; }
};

TEST(Pivran, FiltersTakeAllUntilGiven)
{
    Converter c;
    EXPECT_TRUE(c.UseThisGrid("any"));
    EXPECT_TRUE(c.UseThisTime(3.5));
    EXPECT_TRUE(c.UseThisField("Positions"));
    c.useGrid("cloud");
    c.useGrid("ground");
    c.useTime(0.0);
    c.useField("Positions");
    EXPECT_TRUE(c.UseThisGrid("cloud"));
    EXPECT_TRUE(c.UseThisGrid("ground"));
    // Names compare case-sensitively, and once the filter holds a name, the empty name is refused
    // like any other that was not added.
    EXPECT_FALSE(c.UseThisGrid("Cloud"));
    EXPECT_FALSE(c.UseThisGrid(""));
    EXPECT_TRUE(c.UseThisTime(0.0));
    EXPECT_FALSE(c.UseThisTime(1.0));
    EXPECT_TRUE(c.UseThisField("Positions"));
    EXPECT_FALSE(c.UseThisField("Intensity"));
}

TEST(Pivran, ParameterTextEndsWithTheConvertersOwn)
{
    Converter c;
    // Without input files and with an empty output name, neither label is printed, so only the
    // override's text remains.
    EXPECT_EQ(c.printParameters(), "\nown ");
    c.setInputFiles({"a.f5", "b.f5"});
    c.setOutputFileName("out.f5");
    EXPECT_EQ(c.printParameters(), "\nInput: a.f5 \nInput: b.f5 \nOutput: out.f5 \nown ");
}

// Gives each test a temporary folder of its own, removed with all its contents afterwards, so the
// bundles written by one test cannot reach another.
class PivranFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/pivran-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir = folder;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file with one grid of one point at time t.
    std::string file(const std::string& name, const std::string& grid, double t, double x)
    {
        Fiber::BundlePtr b(new Fiber::Bundle);
        const Fiber::RepresentationRef rep = (*(*b)[t])[grid]->makeCartesianRepresentation(3, "");
        auto* a = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(1), Fiber::CreatorLink());
        const Fiber::MemBase::ArrayRef array(a);
        (*a)[Fiber::MultiIndex<1>(0)] = point(x, 0, 0);
        Fiber::Field::Ref((*rep)[Fiber::FIBER_POSITIONS])->createCreator(array, "f", 0, Kelbo::Cache::MemCache());
        const std::string path = dir + "/" + name;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(b->save(path)) << b->getLastError();
        return path;
    }

    std::string dir;
};

TEST_F(PivranFiles, InputFilesReadInOrderIntoOneBundle)
{
    for (Tornwick::myReadType type : {Tornwick::ReadOnDemand, Tornwick::ReadAtOnce}) {
        SCOPED_TRACE(int(type));
        Converter c;
        // Two files share time 0.0 with different grids and the third repeats "cloud" at 1.0.
        // Merging must therefore give two slices, the first with two grids; a load that replaced
        // the bundle would leave only the last file's slice.
        c.setInputFiles({file("a.f5", "cloud", 0.0, 1), file("b.f5", "ground", 0.0, 2), file("c.f5", "cloud", 1.0, 3)});
        ASSERT_TRUE(c.loadFilesIntoBundle(type));
        ASSERT_TRUE(c.getBundle());
        const auto slices = c.getBundle()->getSlices();
        ASSERT_EQ(slices.size(), 2u);
        EXPECT_EQ(slices.at(0.0)->getNumberOfGrids(), 2u);
        EXPECT_TRUE((*slices.at(1.0))("cloud"));
    }
}

TEST_F(PivranFiles, FileThatCannotBeReadStopsTheReading)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(dir + "/damaged.f5") << "not a bundle";
    struct Case {
        const char* what;
        std::string bad;
    };
    const Case cases[] = {{"missing", dir + "/none.f5"}, {"damaged", dir + "/damaged.f5"}, {"a folder", dir}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Converter c;
        // The bad path stands between two good files, so the checks below can tell stopping from
        // skipping: "cloud" from the first must be there, and "late" from the third must not,
        // although it shares time 0.0.
        c.setInputFiles({file("a.f5", "cloud", 0.0, 1), k.bad, file("c.f5", "late", 0.0, 3)});
        EXPECT_FALSE(c.loadFilesIntoBundle(Tornwick::ReadOnDemand));
        ASSERT_TRUE(c.getBundle());
        double t = 0;
        const auto slice = (*c.getBundle())(t);
        ASSERT_TRUE(slice);
        EXPECT_TRUE((*slice)("cloud"));
        EXPECT_FALSE((*slice)("late"));
    }
}

} // namespace
