// The normal-vector entry on bundle files: its messages, files after a failure left alone, write
// failures reported, progress per fragment and the same normals at any number of threads.
#include "ScanforgeTestSupport.hpp"

#include <Scanforge/NormalVectors.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Console.hpp>

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
namespace fs = std::filesystem;
using Normal = std::array<double, 3>;

// A wavy surface of k x k points about (x0, y0).
std::vector<point> surface(int k, double x0, double y0)
{
    // Row i follows row i - 1, each with k points, so point (i, j) has index i * k + j. With k =
    // 12 that is 144 points spanning 5.5 in x and y.
    std::vector<point> list;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            const double x = x0 + i * 0.5, y = y0 + j * 0.5;
            list.emplace_back(x, y, std::sin(x * 0.3) + 0.2 * std::cos(y * 0.7));
        }
    return list;
}

Fiber::MemBase::ArrayRef arrayOf(const std::vector<point>& list)
{
    // The reference takes the new array at once, and the raw pointer serves just to fill it while
    // that reference holds it.
    auto* a = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(list.size()), Fiber::CreatorLink());
    Fiber::MemBase::ArrayRef array(a);
    for (size_t i = 0; i < list.size(); ++i)
        (*a)[Fiber::MultiIndex<1>(i)] = list[i];
    return array;
}

// Saves a bundle with the named grids at time 0, each with the given number of fragments.
void makeFile(const std::string& file, const std::vector<std::string>& grids, int fragments)
{
    // The square brackets create what they name: the time slice, the grid and the positions field
    // come into being as they are used here. Lookups that must not create use parentheses, as in
    // normalsIn.
    Fiber::BundlePtr bundle(new Fiber::Bundle);
    for (const std::string& name : grids) {
        Fiber::Grid::Ref grid = (*(*bundle)[0.0])[name];
        const Fiber::RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
        // Fragment f starts at x = 10 f and is 5.5 wide, which leaves a gap of 4.5 before the next
        // one.
        for (int f = 0; f < fragments; ++f) {
            const Fiber::CreatorRef creator = positions->createCreator(
                arrayOf(surface(12, 10.0 * f, 0)), "f" + std::to_string(f), 0, Kelbo::Cache::MemCache());
            // The value 1 marks the fragment as Hilbert-sorted, without which
            // viaHilbertSortedPoints makes no normals. It is a mark and no more: the points stay
            // in the row order of surface.
            creator->setAttribute("SortingMethod", Kelbo::Attributes::chunk_ref_t(
                                                       new Kelbo::Chunk<unsigned int>(Kelbo::ChunkFill, 1, 1u)));
        }
    }
    // A failure here is recorded against the running test, but ASSERT returns from this helper
    // alone, so the calling test carries on.
    ASSERT_TRUE(bundle->save(file)) << bundle->getLastError();
}

// The stored normals of every fragment, by fragment name; empty without the field.
std::map<std::string, std::vector<Normal>> normalsIn(const std::string& file, const std::string& grid = "cloud")
{
    std::map<std::string, std::vector<Normal>> result;
    bool ok = false;
    const Fiber::BundlePtr back = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), Fiber::ProgressRef(), true);
    double t = 0;
    // A file that does not load, or has nothing at time 0, gives an empty map. Tests use that to
    // show that no normals were written, so it must not count as an error here.
    if (!ok || !(*back)(t))
        return result;
    const Fiber::Grid::Ref g = (*(*back)(t))(grid);
    if (!g || !g->getCartesianRepresentation(""))
        return result;
    const Fiber::Field::Ref& normals = g->getCartesianRepresentation("")->findField("NormalVector");
    if (!normals)
        return result;
    for (const Fiber::FragmentIDRef& id : normals->getFragmentIDs()) {
        const Fiber::CreatorRef creator = normals->getCreator(id);
        // Converting to NormalArray gives null when the fragment has no creator or no normals to
        // hand out.
        const Scanforge::NormalArray data(creator ? creator->create(false) : Fiber::MemBase::ArrayRef());
        if (!data)
            continue;
        // The entry is made after the null check, so a fragment without normals is absent from the
        // map instead of present with an empty list. The map's size is therefore the number of
        // fragments that have normals.
        std::vector<Normal>& list = result[id->name()];
        for (uint64_t i = 0; i < data->Size()[0]; ++i) {
            const vector& n = data->view()[Fiber::MultiIndex<1>(i)];
            list.push_back({n[0], n[1], n[2]});
        }
    }
    return result;
}

// Equal to the bit, so that normals that are not a number compare too.
bool sameBits(const std::map<std::string, std::vector<Normal>>& a, const std::map<std::string, std::vector<Normal>>& b)
{
    // Checked first because the loop below tests just i against its end; j would run past its own
    // in a smaller map. Maps are ordered by name, so stepping both together pairs equal fragments.
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.size() != j->second.size() ||
            std::memcmp(i->second.data(), j->second.data(), i->second.size() * sizeof(Normal)) != 0)
            return false;
    return true;
}

class NormalVectorFiles : public ::testing::Test {
protected:
    // The sink is swapped for each test and the old one kept, because the lambda refers to this
    // fixture and must not be called once it is gone.
    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        previous = Kelbo::Console::setSink([this](const std::string& line) {
            // Fragments may be worked on by several threads at once and write lines at the same
            // time, so adding to the list needs the lock.
            std::lock_guard<std::mutex> lock(mutex);
            console.push_back(line);
        });
    }
    void TearDown() override { Kelbo::Console::setSink(previous); }
    std::string file(const std::string& name) const { return folder.file(name); }
    static Kelbo::StringListPtr list(std::initializer_list<std::string> names)
    {
        return ScanforgeTest::fileList(names);
    }
    // An empty string means success; anything else is the message of the failure. The defaults
    // make the common case short, and the tests override just what they examine.
    std::string run(const Kelbo::StringListPtr& files, const std::string& grid = "cloud", double time = 0,
                    int dimension = 3, Scanforge::NormalMethod method = Scanforge::viaTensorCalculation,
                    const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress = {})
    {
        return Scanforge::computeNormalVectorOfPointCloud(files, grid, time, dimension, 1.2, progress, method);
    }

    ScanforgeTest::TempFolder folder{"normals"};
    std::mutex mutex;
    std::vector<std::string> console;
    Kelbo::Console::Sink previous;
};

TEST_F(NormalVectorFiles, AnswersEachFailureWithItsMessageAndLeavesTheFile)
{
    makeFile(file("one.f5"), {"cloud"}, 2);
    makeFile(file("two.f5"), {"a", "b"}, 1);
    {
        // A grid with a representation but no fragments, and one with no representation.
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        (*(*bundle)[0.0])["bare"];
        Fiber::Grid::Ref empty = (*(*bundle)[0.0])["empty"];
        const Fiber::RepresentationRef rep = empty->makeCartesianRepresentation(3, "");
        (*rep)[Fiber::FIBER_POSITIONS];
        ASSERT_TRUE(bundle->save(file("odd.f5"))) << bundle->getLastError();
    }
    // Each case goes wrong in a known way; expected is the message returned, and lines are those
    // written to the console.
    struct Case {
        const char* label;
        Kelbo::StringListPtr files;
        std::string grid;
        double time;
        int dimension;
        Scanforge::NormalMethod method;
        std::string expected;
        std::vector<std::string> lines;
    };
    const Scanforge::NormalMethod tensor = Scanforge::viaTensorCalculation;
    // The case with an empty list and dimension 1 has two faults and must answer for the list,
    // which fixes the order of those checks. Without a grid name, the file with two grids also
    // lists them on the console; a missing file gives the same message but no names.
    const Case cases[] = {
        {"no list", Kelbo::StringListPtr(), "cloud", 0, 3, tensor, "No file(s): ", {}},
        {"empty list, bad dimension", list({}), "cloud", 0, 1, tensor, "No file(s): ", {}},
        {"dimension 1", list({file("one.f5")}), "cloud", 0, 1, tensor, "Wrong dims", {}},
        {"dimension 4", list({file("one.f5")}), "cloud", 0, 4, tensor, "Wrong dims", {}},
        {"no method", list({file("one.f5")}), "cloud", 0, 3, nullptr, "Wrong method", {}},
        {"unknown grid", list({file("one.f5")}), "nope", 0, 3, tensor, "Gridnope does not exist", {}},
        {"two grids, no name",
         list({file("two.f5")}),
         "",
         0,
         3,
         tensor,
         "need to have a grid name. There is more than one grid available",
         {"Have grids: a", "Have grids: b"}},
        {"no such file, no name",
         list({file("missing.f5")}),
         "",
         0,
         3,
         tensor,
         "need to have a grid name. There is more than one grid available",
         {}},
        {"other time", list({file("one.f5")}), "cloud", 5, 3, tensor, "no grid with name: cloud at time: 5.000000", {}},
        {"no representation", list({file("odd.f5")}), "bare", 0, 3, tensor, "No representation", {}},
        {"no fragments", list({file("odd.f5")}), "empty", 0, 3, tensor, "Have no fragments", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Lines pile up over the whole test, so each case starts from an empty list.
        console.clear();
        EXPECT_EQ(run(c.files, c.grid, c.time, c.dimension, c.method), c.expected);
        EXPECT_EQ(console, c.lines);
    }
    // By now one.f5 has been through several failing runs and odd.f5 through two. Neither may have
    // gained a normals field, and asking for a missing file must not create it.
    EXPECT_TRUE(normalsIn(file("one.f5")).empty());
    EXPECT_TRUE(normalsIn(file("odd.f5"), "empty").empty());
    EXPECT_FALSE(fs::exists(file("missing.f5")));
}

TEST_F(NormalVectorFiles, StopsAtTheFirstFailingFileAfterWritingTheOnesBefore)
{
    makeFile(file("first.f5"), {"cloud"}, 2);
    {
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const Fiber::RepresentationRef rep = (*(*bundle)[0.0])["cloud"]->makeCartesianRepresentation(3, "");
        (*rep)[Fiber::FIBER_POSITIONS];
        ASSERT_TRUE(bundle->save(file("second.f5")));
    }
    makeFile(file("third.f5"), {"cloud"}, 2);
    // The middle file has a positions field without fragments and stops the run. The first file
    // keeps its results, and the third is left as it was.
    EXPECT_EQ(run(list({file("first.f5"), file("second.f5"), file("third.f5")})), "Have no fragments");
    const auto first = normalsIn(file("first.f5"));
    ASSERT_EQ(first.size(), 2u);
    // 12 x 12 points per fragment, one normal for each.
    EXPECT_EQ(first.at("f0").size(), 144u);
    EXPECT_TRUE(normalsIn(file("third.f5")).empty());
    // The entry writes a line per fragment it works on.
    EXPECT_EQ(std::count(console.begin(), console.end(), "\n\n\nFragname: f1"), 1);
}

// A method receives the points, box, dimension, radius and creator and nothing else, so the folder
// reaches it through this variable. The test has to set it before the run.
std::string doomedFolder;

// Takes the file's folder away while the fragment is worked on, so writing it back fails.
Scanforge::NormalArray removingFolder(const Scanforge::PointArray& points, const Scanforge::BoxRef& box,
                                      const int& dimension, const double& radius, const Fiber::CreatorRef& creator)
{
#pragma omp critical(doomed)
    // The critical section lets one thread at a time remove the folder. Later calls find nothing
    // to remove, which is no error. The normals are still computed afterwards, so it is the
    // writing that fails and not the method.
    fs::remove_all(doomedFolder);
    return Scanforge::viaTensorCalculation(points, box, dimension, radius, creator);
}

TEST_F(NormalVectorFiles, ReportsAFailedWrite)
{
    // The file gets a folder of its own, so that removing it leaves the fixture's folder in place.
    fs::create_directory(file("sub"));
    makeFile(file("sub/cloud.f5"), {"cloud"}, 1);
    doomedFolder = file("sub");
    const std::string message = run(list({file("sub/cloud.f5")}), "cloud", 0, 3, removingFolder);
    // The message is searched for the text and the full path, and may hold more around them.
    EXPECT_NE(message.find("Cannot write " + file("sub/cloud.f5")), std::string::npos) << message;
}

using ScanforgeTest::bytesOf;

TEST_F(NormalVectorFiles, DamagedAndForeignFilesAreReportedAndKeptByteForByte)
{
    makeFile(file("whole.f5"), {"cloud"}, 1);
    const std::string whole = bytesOf(file("whole.f5"));
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. Binary mode keeps the bytes from being translated on the way out.
    std::ofstream(file("cut.f5"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(file("foreign.f5"), std::ios::binary) << "x y z\n1 2 3\n";
    for (const char* name : {"cut.f5", "foreign.f5"}) {
        SCOPED_TRACE(name);
        // Read just before the run, so that the comparison afterwards covers exactly what the run
        // did to the file.
        const std::string before = bytesOf(file(name));
        EXPECT_EQ(run(list({file(name)})), "Gridcloud does not exist");
        EXPECT_EQ(bytesOf(file(name)), before);
    }
}

TEST_F(NormalVectorFiles, PointsThatAreNotANumberLeaveTheOthersTheirNormals)
{
    std::vector<point> cloud = surface(12, 0, 0);
    const double nan = std::nan("");
    // One point is missing altogether and one lacks y alone. Index 77 is 6 * 12 + 5, whose x was
    // 3.0 already, so that point keeps its place in x.
    cloud[0] = point(nan, nan, nan);
    cloud[77] = point(3.0, nan, 1.0);
    {
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const Fiber::RepresentationRef rep = (*(*bundle)[0.0])["cloud"]->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
        positions->createCreator(arrayOf(cloud), "f0", 0, Kelbo::Cache::MemCache());
        ASSERT_TRUE(bundle->save(file("nan.f5"))) << bundle->getLastError();
    }
    ASSERT_EQ(run(list({file("nan.f5")})), "");
    // at() throws when the fragment has no normals, which fails the test here instead of going on
    // with an empty list.
    const std::vector<Normal> normals = normalsIn(file("nan.f5")).at("f0");
    // Missing points still take a place in the result, so index i means the same point in both
    // lists. What they get as their own normal is left open.
    ASSERT_EQ(normals.size(), cloud.size());
    for (size_t i = 0; i < cloud.size(); ++i) {
        if (i == 0 || i == 77)
            continue;
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::isfinite(normals[i][0]) && std::isfinite(normals[i][1]) && std::isfinite(normals[i][2]));
    }
}

TEST_F(NormalVectorFiles, HilbertNormalsReachTheFileAndUnmarkedOnesKeepEarlierNormals)
{
    makeFile(file("cloud.f5"), {"cloud"}, 1);
    ASSERT_EQ(run(list({file("cloud.f5")}), "cloud", 0, 2, Scanforge::viaHilbertSortedPoints), "");
    const auto hilbert = normalsIn(file("cloud.f5"));
    ASSERT_EQ(hilbert.at("f0").size(), 144u);
    // The first point gets a fitted normal, which still points downwards. The last ten points of a
    // fragment keep (0, 0, -1), and 143 is the very last of 144.
    EXPECT_LT(hilbert.at("f0")[0][2], 0);
    EXPECT_EQ(hilbert.at("f0")[143][2], -1);
    {
        // Unmark the fragment: the method makes nothing and the earlier normals stay.
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        // The bundle is bound to the file, so the changed attribute goes back into that same file
        // on flush.
        ASSERT_TRUE(bundle->bindTo(file("cloud.f5")));
        double t = 0;
        const Fiber::Field::Ref& positions = (*(*bundle)(t))("cloud")->getCartesianRepresentation("")->Positions();
        positions->getCreator(std::string("f0"))
            ->setAttribute("SortingMethod",
                           Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<unsigned int>(Kelbo::ChunkFill, 1, 2u)));
        ASSERT_TRUE(bundle->flush()) << bundle->getLastError();
    }
    // Cleared so that the count below covers the second run alone; it expects one warning for the
    // one fragment.
    console.clear();
    // Making no normals is no failure: the message stays empty, and the field written by the first
    // run must survive bit for bit.
    EXPECT_EQ(run(list({file("cloud.f5")}), "cloud", 0, 2, Scanforge::viaHilbertSortedPoints), "");
    EXPECT_TRUE(sameBits(normalsIn(file("cloud.f5")), hilbert));
    EXPECT_EQ(std::count(console.begin(), console.end(),
                         " This creator is not hilbert sorted! Normal vector will be broken!"),
              1);
}

class Progress : public Kelbo::LoaderProgress {
public:
    bool progress(const std::string& text, int current, int total) override
    {
        // Called from the threads that work on the fragments, so the containers need the lock.
        std::lock_guard<std::mutex> lock(mutex);
        texts.insert(text);
        currents.push_back(current);
        totals.insert(total);
        return true;
    }
    std::mutex mutex;
    // The sets fold repeated values into one, so a single entry proves that the calls agreed. The
    // list of current numbers keeps duplicates, so that a fragment reported twice would show.
    std::set<std::string> texts;
    std::vector<int> currents;
    std::set<int> totals;
};

TEST_F(NormalVectorFiles, ReportsEachFragmentOnceAndGivesTheSameNormalsAtAnyThreadCount)
{
    makeFile(file("one.f5"), {"cloud"}, 9);
    makeFile(file("four.f5"), {"cloud"}, 9);
    // The thread count outlives the test, so it is remembered here and put back after the runs.
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    EXPECT_EQ(run(list({file("one.f5")})), "");
    omp_set_num_threads(4);
    Progress* progress = new Progress;
    // The reference keeps the object alive after the run, and the raw pointer is used to read what
    // was recorded.
    const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase> ref(progress);
    EXPECT_EQ(run(list({file("four.f5")}), "cloud", 0, 3, Scanforge::viaTensorCalculation, ref), "");
    omp_set_num_threads(before);

    std::vector<int> currents = progress->currents;
    // Threads finish in no fixed order, so the numbers are sorted first. They must then be 0 to 8,
    // each once.
    std::sort(currents.begin(), currents.end());
    EXPECT_EQ(currents, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(progress->texts, std::set<std::string>{"Fragment Nr# "});
    EXPECT_EQ(progress->totals, std::set<int>{9});
    // Both files were made from the same points, one run with one thread and the other with four.
    // The size is checked first because two empty maps would compare equal as well.
    const auto one = normalsIn(file("one.f5"));
    EXPECT_EQ(one.size(), 9u);
    EXPECT_TRUE(sameBits(one, normalsIn(file("four.f5"))));
}

} // namespace
