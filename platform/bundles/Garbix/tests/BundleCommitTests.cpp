// A save with a field in an external store, ended at each file step of its commit by a killed
// child process: afterwards the bundle loads and holds all of the old save or all of the new one.
#include "TestArrays.hpp"
#include <qtarn/TestChild.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

// Positions stay in the bundle's file, classes go to "Classes.f5" beside it.
class ClassesOutside : public StorageTransformations {
public:
    explicit ClassesOutside(std::string dir) : dir_(std::move(dir)) {}
    std::pair<std::string, std::string> getExternalLocation(double, const std::string&, const SkeletonID&,
                                                            const std::string&, const std::string& field) const override
    {
        if (field != "Classes")
            return {};
        return {dir_ + "/Classes.f5", "cloud"};
    }

private:
    std::string dir_;
};

Field::Ref fieldOf(const BundlePtr& b, const std::string& name)
{
    Grid::Ref g = (*(*b)[0.0])["cloud"];
    return Field::Ref(static_cast<const Field::Ref&>((*g->makeCartesianRepresentation(3, ""))[name]));
}

// Save number `generation`: every position and every class carries it.
bool saveGeneration(const std::string& dir, int generation)
{
    registerAll();
    BundlePtr b(new Bundle);
    const double v = generation;
    fieldOf(b, FIBER_POSITIONS)
        ->createCreator(MemBase::ArrayRef(makePoints({point(v, v, v), point(v, v, v)})), "f0", 2,
                        Kelbo::Cache::MemCache());
    auto classes = makeArray<1, unsigned char>(MultiIndex<1>(1000));
    for (uint64_t i = 0; i < 1000; ++i)
        (*classes)[MultiIndex<1>(i)] = static_cast<unsigned char>(generation);
    fieldOf(b, "Classes")->createCreator(MemBase::ArrayRef(classes), "f0", 2, Kelbo::Cache::MemCache());
    return b->save(dir + "/cloud.f5", ProgressRef(), StorageRef(new ClassesOutside(dir)));
}

// The generation the saved bundle holds, or -1 when it cannot be read or mixes two saves.
int generationIn(const std::string& dir)
{
    bool ok = false;
    BundlePtr b(new Bundle);
    Bundle::load(ok, dir + "/cloud.f5", b, ProgressRef(), true);
    if (!ok)
        return -1;
    Field::Ref p = fieldOf(b, FIBER_POSITIONS);
    Field::Ref c = fieldOf(b, "Classes");
    if (p->getNumberOfFragments() != 1 || c->getNumberOfFragments() != 1)
        return -1;
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> pts(p->getData(p->getFragmentIDs()[0]));
    Kelbo::StrongPtr<MemArray<1, unsigned char>, Kelbo::Cacheable> cls(c->getData(c->getFragmentIDs()[0]));
    if (!pts || !cls)
        return -1;
    const int generation = int((*pts)[MultiIndex<1>(0)][0]);
    for (uint64_t i = 0; i < 1000; ++i)
        if ((*cls)[MultiIndex<1>(i)] != generation)
            return -1;
    return generation;
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
        if (e->d_name[0] != '.' || std::string(e->d_name).find(".tmp-") != std::string::npos)
            names.push_back(e->d_name);
    if (d)
        ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs this test executable's child test in a process of its own that saves generation 2 into
// dir, ended at the step `killAt` ("" for none). Answers whether the child was killed.
bool saveInChild(const std::string& dir, const std::string& killAt)
{
    const pid_t child =
        qtarn::startChildTest("BundleCommitChild.SavesGenerationTwo",
                              {"QTARN_SAVE_CHILD=" + dir, "QTARN_KILL_AT=" + killAt}, QTARN_STEP_KILLER);
    if (child < 0)
        return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(BundleCommitChild, SavesGenerationTwo)
{
    const char* dir = std::getenv("QTARN_SAVE_CHILD");
    if (!dir)
        GTEST_SKIP() << "run by BundleCommit tests in a child process";
    EXPECT_TRUE(saveGeneration(dir, 2));
}

TEST(BundleCommit, AKilledSaveLeavesAllOfTheOldOrAllOfTheNew)
{
    // A save of generation 2 over generation 1 syncs the new store and the new bundle file, renames
    // the store into place under a fresh name, then the bundle's file: the commit.
    struct Case {
        const char* killAt;
        int expected;
    };
    const Case cases[] = {
        {"fsync:1", 1}, {"fsync:2", 1}, {"rename:1", 1}, {"fsync:3", 1}, {"rename:2", 1}, {"fsync:4", 2}, {"", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killAt);
        TempDir dir;
        ASSERT_TRUE(saveGeneration(dir.path(), 1));
        const std::vector<std::string> before = filesIn(dir.path());
        const bool killed = saveInChild(dir.path(), c.killAt);
        EXPECT_EQ(killed, *c.killAt != '\0');
        EXPECT_EQ(generationIn(dir.path()), c.expected);
        if (!killed) { // the commit done, the old store is gone
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"Classes-1.f5", "cloud.f5"}));
        }

        // Whatever the kill left, the next save completes and clears the leftovers of the killed one:
        // its temporaries, and a store it renamed under a fresh name that nothing links to.
        ASSERT_TRUE(saveGeneration(dir.path(), 3));
        EXPECT_EQ(generationIn(dir.path()), 3);
        const std::vector<std::string> left = filesIn(dir.path());
        EXPECT_EQ(left.size(), 2u) << ::testing::PrintToString(left); // one store and the bundle's file
        for (const std::string& name : left)
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

TEST(BundleCommit, StoresAlternateBetweenTwoNamesAndOldOnesGo)
{
    TempDir dir;
    for (int generation = 1; generation <= 4; ++generation) {
        SCOPED_TRACE(generation);
        ASSERT_TRUE(saveGeneration(dir.path(), generation));
        EXPECT_EQ(generationIn(dir.path()), generation);
        const std::string store = generation % 2 ? "Classes.f5" : "Classes-1.f5";
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{store, "cloud.f5"}));
    }
}

} // namespace
