// Bundle files that cannot be read or written: errors reported, nothing lost, no crash.
#include "TestArrays.hpp"

#include <Kelbo/Console.hpp>

#include <gtest/gtest.h>

#include <hdf5.h>
#include <random>
#include <sys/stat.h>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

// The index operators make the slice and the grid when they do not exist yet, so this serves for
// filling an empty bundle as well as for reaching a field already there. To look without making
// anything, use fragmentsIn.
Field::Ref positionsOf(const BundlePtr& bundle, const std::string& grid, double time = 0.0)
{
    Grid::Ref g = (*(*bundle)[time])[grid];
    return Field::Ref(static_cast<const Field::Ref&>((*g->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]));
}

// makePoints copies the points into a new array, so the caller may pass a temporary list.
void addFragment(const Field::Ref& f, const std::string& name, std::vector<point> pts)
{
    f->createCreator(MemBase::ArrayRef(makePoints(pts)), name, 2, Kelbo::Cache::MemCache());
}

// One slice, one grid and one fragment: the counts of 1 in the tests below rest on this.
BundlePtr smallCloud()
{
    BundlePtr b(new Bundle);
    addFragment(positionsOf(b, "cloud"), "f0", {point(1, 2, 3), point(4, 5, 6)});
    return b;
}

// Looks up with the call operators, which find but do not create, so that counting never changes
// the bundle under test. A missing slice, grid or positions field counts as 0.
uint64_t fragmentsIn(const BundlePtr& b, const std::string& grid)
{
    // The time has to be a variable, because the lookup can write the time of the slice it found
    // back into it.
    double t = 0;
    SliceRef s = (*b)(t);
    Grid::Ref g = s ? (*s)(grid) : Grid::Ref();
    Field::Ref p = g ? g->CartesianPositions() : Field::Ref();
    return p ? p->getNumberOfFragments() : 0;
}

// Captures the console while alive.
struct ConsoleCapture {
    std::vector<std::string> lines;
    Kelbo::Console::Sink previous;
    ConsoleCapture()
    {
        // The sink holds a pointer to this object, so a capture must stay where it was made and
        // must not be copied. The destructor puts the earlier sink back before lines is destroyed.
        previous = Kelbo::Console::setSink([this](const std::string& l) { lines.push_back(l); });
    }
    ~ConsoleCapture() { Kelbo::Console::setSink(previous); }
};

class BundleSafety : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }
};

// Makes a valid HDF5 file with one dataset at the root. With withFormat it also carries the two
// attributes that mark a bundle, so a loader that trusts the marker alone would go on into a
// layout it does not know.
void writeForeignHdf5(const std::string& path, bool withFormat)
{
    hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t n = 3;
    hid_t space = H5Screate_simple(1, &n, nullptr);
    hid_t ds = H5Dcreate2(f, "measurements", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    double v[3] = {1, 2, 3};
    H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
    if (withFormat) { // our marker, but not our layout
        hid_t t = H5Tcopy(H5T_C_S1);
        // 15 is the length of the marker text without its terminating zero; a longer text needs a
        // larger size here.
        H5Tset_size(t, 15);
        hid_t s = H5Screate(H5S_SCALAR);
        hid_t a = H5Acreate2(f, "Format", t, s, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, t, "QuonTarn bundle");
        H5Aclose(a);
        uint32_t one = 1;
        a = H5Acreate2(f, "Version", H5T_STD_U32LE, s, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_UINT32, &one);
        H5Aclose(a);
        H5Sclose(s);
        H5Tclose(t);
    }
    // Everything opened in the file is closed before the file itself. By default HDF5 keeps a file
    // open while identifiers into it remain, which could disturb the load that follows.
    H5Dclose(ds);
    H5Sclose(space);
    H5Fclose(f);
}

void setVersion(const std::string& path, uint32_t version)
{
    // The attribute is overwritten in place, so the file must already have a "Version", as a saved
    // bundle does.
    hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    hid_t a = H5Aopen(f, "Version", H5P_DEFAULT);
    H5Awrite(a, H5T_NATIVE_UINT32, &version);
    H5Aclose(a);
    H5Fclose(f);
}

TEST_F(BundleSafety, MalformedFilesAreReportedAndChangeNothing)
{
    TempDir dir;
    ASSERT_TRUE(smallCloud()->save(dir.file("good.f5")));
    const std::string good = readFile(dir.file("good.f5"));
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    std::string hdf5Head = good.substr(0, 2048); // a real file, cut short
    for (std::size_t i = 512; i < 2048; ++i)     // and a signature-bearing header with damage behind it
        noise[i] = good[i % good.size()];

    // make leaves something unreadable at the path it is given, or nothing at all for "missing".
    // The lambdas refer to good and noise, which therefore have to outlive the loop.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}},
        {"empty", [](const std::string& p) { writeFile(p, ""); }},
        {"random bytes", [&](const std::string& p) { writeFile(p, noise); }},
        {"truncated", [&](const std::string& p) { writeFile(p, good.substr(0, good.size() / 2)); }},
        {"header only", [&](const std::string& p) { writeFile(p, hdf5Head); }},
        {"foreign HDF5", [](const std::string& p) { writeForeignHdf5(p, false); }},
        {"our marker, foreign layout", [](const std::string& p) { writeForeignHdf5(p, true); }},
        {"a later format version", [&](const std::string& p) { writeFile(p, good), setVersion(p, 2); }},
        {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }}, // read, it would wait for a writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(std::string("bad ") + c.what + ".f5");
        c.make(path);
        // The bundle already holds something, so the checks can tell whether a failed load added
        // to it or lost from it.
        BundlePtr target = smallCloud();
        ConsoleCapture console;
        // Starts as true, so that the check passes only if load itself reports the failure.
        bool ok = true;
        BundlePtr answer = Bundle::load(ok, path, target, ProgressRef(), true);
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer.getPtrValue(), target.getPtrValue());
        EXPECT_EQ(target->getSlices().size(), 1u);
        EXPECT_EQ(fragmentsIn(target, "cloud"), 1u);
        EXPECT_FALSE(target->getLastError().empty());
        // Each failure gives exactly one console line, neither silence nor a series of messages.
        EXPECT_EQ(console.lines.size(), 1u);

        if (std::string(c.what) == "missing")
            continue; // binding to a file that does not exist yet makes it
        // A file that cannot be read is never bound, so it is never written over.
        const bool fifo = std::string(c.what) == "a FIFO";
        // Opening a FIFO for reading waits for a writer and would hang the test, so its content is
        // left out of the comparison.
        const std::string before = fifo ? std::string() : readFile(path);
        {
            // The inner block matters: a bound bundle writes itself back when it goes, so the file
            // may be compared only after that. The added fragment gives it something it could
            // write.
            BundlePtr bound(new Bundle);
            EXPECT_FALSE(bound->bindTo(path));
            addFragment(positionsOf(bound, "other"), "x", {point(0, 0, 0)});
        }
        if (!fifo)
            EXPECT_TRUE(readFile(path) == before);
    }
}

TEST_F(BundleSafety, FailedWritesAreReportedAndLeaveTheEarlierFile)
{
    TempDir dir;
    const std::string earlier = dir.file("earlier.f5");
    ASSERT_TRUE(smallCloud()->save(earlier));
    const std::string before = readFile(earlier);
    writeFile(dir.file("plain"), "a file, not a folder");
    BundlePtr bigger = smallCloud();
    addFragment(positionsOf(bigger, "cloud"), "f1", {point(7, 8, 9)});

    // Three ways for a target to be impossible: its folder does not exist, a plain file stands
    // where a folder is needed, and the path names a folder itself.
    for (const std::string& target : {dir.file("missing/out.f5"), dir.file("plain/out.f5"), dir.path() + "/"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(bigger->save(target));
        EXPECT_FALSE(bigger->getLastError().empty());
        EXPECT_NE(bigger->getLastError().find(target), std::string::npos);
    }
    EXPECT_TRUE(readFile(earlier) == before);
    // No temporary file is left behind.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.path() + "' | grep tmp)\"").c_str()), 0);

    // A bound bundle that cannot write itself back reports the failure when it goes.
    std::vector<std::pair<std::string, std::string>> failures;
    auto previous = Bundle::setWriteFailureHandler(
        [&](const std::string& file, const std::string& reason) { failures.emplace_back(file, reason); });
    {
        // Binding to a file in a missing folder succeeds, and the failure comes only when the
        // bundle goes at the end of this block. By then no caller is left to ask for the error, so
        // it arrives through the handler.
        BundlePtr bound = smallCloud();
        ASSERT_TRUE(bound->bindToNew(dir.file("missing/bound.f5")));
    }
    // The earlier handler is put back only after the bundle is gone, and before failures, which
    // the test's handler refers to, goes out of scope.
    Bundle::setWriteFailureHandler(previous);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, dir.file("missing/bound.f5"));
    EXPECT_FALSE(failures[0].second.empty());
}

// A write that fails part way, over the file it would replace: saved explicitly or written back
// when a bound bundle goes, the file stays as it was and nothing of the attempt is left.
TEST_F(BundleSafety, AWriteFailingPartWayLeavesTheFileItWouldReplace)
{
    TempDir dir;
    const std::string file = dir.file("cloud.f5");
    ASSERT_TRUE(smallCloud()->save(file));
    const std::string before = readFile(file);
    // Adds a good fragment first and then one whose creator has no data, so that writing has begun
    // by the time it fails.
    auto addDatalessFragment = [](const Field::Ref& f) { // after fragments that can be written
        addFragment(f, "f1", {point(7, 8, 9)});
        f->setCreator(f->getFragmentIDCollection()->getFragmentID(std::string("no data")),
                      CreatorRef(new CreativeArrayBase));
    };

    BundlePtr broken = smallCloud();
    addDatalessFragment(positionsOf(broken, "cloud"));
    EXPECT_FALSE(broken->save(file));
    // The message must name the fragment that could not be written.
    EXPECT_NE(broken->getLastError().find("no data"), std::string::npos) << broken->getLastError();
    EXPECT_TRUE(readFile(file) == before);

    std::vector<std::string> failures;
    auto previous = Bundle::setWriteFailureHandler(
        [&](const std::string& f, const std::string& reason) { failures.push_back(f + ": " + reason); });
    {
        BundlePtr bound(new Bundle);
        ASSERT_TRUE(bound->bindTo(file));
        // The change is made to the grid read from the file, so the write-back at the end of the
        // block would replace that file.
        addDatalessFragment(positionsOf(bound, "cloud"));
    }
    Bundle::setWriteFailureHandler(previous);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(file), std::string::npos);
    EXPECT_TRUE(readFile(file) == before);
    // ls -A lists hidden names too, so any leftover beside cloud.f5 makes the comparison fail.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + dir.path() + "')\" = cloud.f5").c_str()), 0);
    bool ok = false;
    // Loaded eagerly, so the data are read as well: the file still opens and has its single
    // fragment.
    BundlePtr back = Bundle::load(ok, file, BundlePtr(), ProgressRef(), false);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fragmentsIn(back, "cloud"), 1u);
}

} // namespace
