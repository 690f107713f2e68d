// The "CellSize" estimate of a fragment's point spacing and its storage with the fragment, also for
// several fragments at once.
#include "ScanforgeTestSupport.hpp"

#include <Scanforge/CellSize.hpp>
#include <Scanforge/NormalVectors.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Ageable.hpp>
#include <Kelbo/Cache.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;

// Points spread over the box [0, dx] × [0, dy] × [0, dz]: both corners, then n − 2 more inside.
Fiber::MemBase::ArrayRef points(uint64_t n, double dx, double dy, double dz)
{
    // The reference on the next line takes hold of this raw pointer, which then serves only for
    // typed element access while the array is filled.
    auto* a = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(n), Fiber::CreatorLink());
    Fiber::MemBase::ArrayRef array(a);
    for (uint64_t i = 0; i < n; ++i) {
        // The test on n avoids 0/0 for a single point, which lands on the origin whatever the
        // extents are.
        const double t = n > 1 ? double(i) / double(n - 1) : 0.0;
        (*a)[Fiber::MultiIndex<1>(i)] = point(t * dx, std::fmod(7.0 * t, 1.0) * dy, t * dz);
    }
    // At the last index t is 1, so fmod(7, 1) leaves y at 0. Without this overwrite no point would
    // sit on the far corner, and the box could be shorter in y than the extents the expected
    // values are computed from.
    if (n > 1)
        (*a)[Fiber::MultiIndex<1>(n - 1)] = point(dx, dy, dz);
    return array;
}

// Data whose count the creator reports as given, whatever its points hold.
class CountingCreator : public Fiber::ArrayCreator {
public:
    CountingCreator(const data_ref_t& data, uint64_t count) : Fiber::ArrayCreator(data), count_(count) {}
    bool knownSize(Fiber::DynamicSize& size) const override
    {
        // Lets a row claim 1000000000 points while holding 3, or claim none while holding 10, so a
        // test can vary the count apart from the box.
        size = Fiber::DynamicSize{count_};
        return true;
    }

private:
    uint64_t count_;
};

// Returns -1 when the attribute is absent, is not a double or does not hold exactly one element. A
// real spacing is positive, so -1 cannot pass for one.
double cellSizeOf(const Fiber::CreativeArrayBase& creator)
{
    const Kelbo::Attributes::chunk_ref_t cell = creator.getAttribute("CellSize");
    if (!cell || cell->getType() != typeid(double) || cell->elements() != 1)
        return -1.0;
    return *static_cast<const double*>(cell->const_data_ptr());
}

// The estimate as its formula reads, for the rows the clamps leave alone.
double formula(double dx, double dy, double dz, double n)
{
    double e[3] = {dx, dy, dz};
    // Ascending order puts the longest extent in e[2], the divisor below, so at least one extent
    // must be nonzero.
    std::sort(e, e + 3);
    // The exponent follows the shape of the box: 1.8 for a line, 2 for a flat square, 2.2 for a
    // cube. For 100 x 100 x 1 it is (201 / 100 - 2) * 0.2 + 2 = 2.002, and 141.425 * 10000^(-1 /
    // 2.002) gives 1.42077.
    const double exponent = ((e[0] + e[1] + e[2]) / e[2] - 2) * 0.2 + 2;
    return std::sqrt(dx * dx + dy * dy + dz * dz) * std::pow(n, -1 / exponent);
}

TEST(CellSize, EstimatesTheSpacingFromTheBoxAndTheCount)
{
    struct Case {
        const char* label;
        uint64_t stored;  // points held
        uint64_t counted; // points the creator reports
        double dx, dy, dz;
        double factor;
        // Already includes the factor.
        double expected; // worked out by hand from the estimate, or the clamp's bound
        // Relative: it is multiplied by the expected value before the comparison.
        double tolerance;
        bool clamped;
    };
    // Factors 0 and -3 must act like 1. The clamped rows with a factor show that it applies after
    // the clamp: 20 * 0.5 gives 10, and 5e-5 * 0.1 gives 5e-6, below the unscaled bound.
    const Case cases[] = {
        {"100 x 100 x 1", 10000, 10000, 100, 100, 1, 0, 1.42077, 1e-5, false},
        {"100 x 100 x 1, factor 2", 10000, 10000, 100, 100, 1, 2, 2.84154, 1e-5, false},
        {"100 x 100 x 1, factor -3", 10000, 10000, 100, 100, 1, -3, 1.42077, 1e-5, false},
        {"flat 50 x 50", 2500, 2500, 50, 50, 0, 0, std::sqrt(5000.0) / 50, 1e-9, false},
        {"cube 10", 1000, 1000, 10, 10, 10, 0, 0.74976, 1e-5, false},
        {"two points 1000 apart", 2, 2, 1000, 0, 0, 0, 20, 1e-12, true},
        {"two points 1000 apart, factor 0.5", 2, 2, 1000, 0, 0, 0.5, 10, 1e-12, true},
        {"1e9 points in 1 x 1", 3, 1000000000, 1, 1, 0, 0, 5e-5, 1e-12, true},
        {"1e9 points in 1 x 1, factor 0.1", 3, 1000000000, 1, 1, 0, 0.1, 5e-6, 1e-12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CountingCreator creator(points(c.stored, c.dx, c.dy, c.dz), c.counted);
        ASSERT_TRUE(Scanforge::setCellSizeAttribute(creator, c.factor));
        const double cell = cellSizeOf(creator);
        EXPECT_NEAR(cell, c.expected, c.expected * c.tolerance);
        // The plain formula does not hold for clamped rows: two points 1000 apart would give about
        // 680, not 20. For the others it checks far more tightly than the rounded hand-worked
        // numbers can.
        if (!c.clamped) {
            const double scale = c.factor > 0 ? c.factor : 1;
            EXPECT_NEAR(cell, formula(c.dx, c.dy, c.dz, double(c.counted)) * scale, cell * 1e-9);
        }
    }
}

// The return value and the storing are checked apart, because float data count as success although
// no attribute is written, while degenerate point sets report failure.
TEST(CellSize, StoresNothingForOnePointCoincidentPointsOrNoPoints)
{
    struct Case {
        const char* label;
        Fiber::MemBase::ArrayRef data;
        bool answer;
    };
    Fiber::MemBase::ArrayRef floats(new Fiber::MemArray<1, float>(Fiber::MultiIndex<1>(10), Fiber::CreatorLink()));
    const Case cases[] = {
        {"one point", points(1, 5, 5, 5), false},
        {"identical points", points(100, 0, 0, 0), false},
        {"floats", floats, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fiber::ArrayCreator creator(c.data);
        EXPECT_EQ(Scanforge::setCellSizeAttribute(creator, 0), c.answer);
        EXPECT_FALSE(creator.hasAttribute("CellSize"));
    }
    // The ten stored points span a proper box, so only the reported count of 0 can cause the
    // refusal.
    CountingCreator none(points(10, 1, 1, 1), 0);
    EXPECT_FALSE(Scanforge::setCellSizeAttribute(none, 0));
    EXPECT_FALSE(none.hasAttribute("CellSize"));
}

TEST(CellSize, StampsTheNextAgeAndIsKeptThroughASaveAndReload)
{
    Fiber::BundlePtr bundle(new Fiber::Bundle);
    Fiber::Grid::Ref grid = (*(*bundle)[0.0])["cloud"];
    const Fiber::RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
    const Fiber::Field::Ref positions(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
    const Fiber::CreatorRef creator =
        positions->createCreator(points(10000, 100, 100, 1), "tile", 0, Kelbo::Cache::MemCache());
    ASSERT_TRUE(creator);

    // Read after the creator exists, so that only the attribute call can account for the single
    // step in age expected below.
    const uint64_t before = Kelbo::Ageable::currentAge();
    ASSERT_TRUE(Scanforge::setCellSizeAttribute(*creator, 0));
    EXPECT_EQ(creator->getAge(), before + 1);
    EXPECT_EQ(Kelbo::Ageable::currentAge(), before + 1);
    const double cell = cellSizeOf(*creator);

    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/cellsize-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/cloud.f5";
    ASSERT_TRUE(bundle->save(file)) << bundle->getLastError();
    bool ok = false;
    const Fiber::BundlePtr back = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), Fiber::ProgressRef(), true);
    ASSERT_TRUE(ok);
    double t = 0;
    const Fiber::Grid::Ref reloaded = (*(*back)(t))("cloud");
    ASSERT_TRUE(reloaded);
    const Fiber::Field::Ref& reread = reloaded->getCartesianRepresentation("")->Positions();
    ASSERT_TRUE(reread);
    // Exact equality is intended: the double has to survive the file unchanged.
    EXPECT_EQ(cellSizeOf(*reread->getCreator(std::string("tile"))), cell);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(file.c_str());
    ::rmdir(folder);
}

// Saves a bundle whose grid "cloud" holds the given fragments' positions, named f0, f1, ...
void saveCloud(const std::string& file, const std::vector<Fiber::MemBase::ArrayRef>& fragments)
{
    Fiber::BundlePtr bundle(new Fiber::Bundle);
    const Fiber::RepresentationRef rep = (*(*bundle)[0.0])["cloud"]->makeCartesianRepresentation(3, "");
    const Fiber::Field::Ref positions(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
    for (size_t f = 0; f < fragments.size(); ++f)
        positions->createCreator(fragments[f], "f" + std::to_string(f), 0, Kelbo::Cache::MemCache());
    // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper; the
    // calling test runs on.
    ASSERT_TRUE(bundle->save(file)) << bundle->getLastError();
}

// The positions' creators of a file's grid "cloud", by fragment name; their data are read from the
// file when first asked for.
struct LoadedCloud {
    Fiber::BundlePtr bundle;
    std::vector<std::pair<std::string, Fiber::CreatorRef>> creators;

    explicit LoadedCloud(const std::string& file)
    {
        bool ok = false;
        bundle = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), Fiber::ProgressRef(), true);
        double t = 0;
        // A failed load, a missing time step or a missing grid leaves creators empty, which
        // callers detect by comparing its size with the number of fragments saved.
        if (!ok || !(*bundle)(t) || !(*(*bundle)(t))("cloud"))
            return;
        const Fiber::Field::Ref& positions = (*(*bundle)(t))("cloud")->getCartesianRepresentation("")->Positions();
        for (const Fiber::FragmentIDRef& id : positions->getFragmentIDs())
            creators.emplace_back(id->name(), positions->getCreator(id));
        // The order is textual, so f10 and f11 come before f2. What matters is that two loads of
        // one file agree, letting results be matched by index.
        std::sort(creators.begin(), creators.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
};

TEST(CellSize, FragmentsSetAtOnceBesideTheNormalWorkerGetTheirSerialValuesAndOwnStamps)
{
    const ScanforgeTest::TempFolder folder("cellsize-threads");
    ASSERT_FALSE(folder.path.empty());
    std::vector<Fiber::MemBase::ArrayRef> boxes, workerInput;
    // Counts run from 200 to 1850 and the extents change with f, starting with a flat box at f =
    // 0, so the fragments differ in both inputs of the estimate.
    for (int f = 0; f < 12; ++f)
        boxes.push_back(points(200 + 150 * f, 10 + f, 20 - f, 0.5 * f));
    for (int f = 0; f < 4; ++f)
        workerInput.push_back(points(300, 10, 10, 1));
    saveCloud(folder.file("boxes.f5"), boxes);
    saveCloud(folder.file("worker.f5"), workerInput);

    // The serial results live only in this loaded copy and are never saved, so the second load
    // starts from the same file contents.
    LoadedCloud serial(folder.file("boxes.f5"));
    ASSERT_EQ(serial.creators.size(), boxes.size());
    std::vector<double> expected;
    for (const auto& named : serial.creators) {
        ASSERT_TRUE(Scanforge::setCellSizeAttribute(*named.second, 1.5));
        expected.push_back(cellSizeOf(*named.second));
    }

    // A fresh load, so that the workers also read the fragments' data from the file at once. The
    // first iteration runs the normal-vector worker, which takes the same critical section.
    LoadedCloud shared(folder.file("boxes.f5"));
    ASSERT_EQ(shared.creators.size(), boxes.size());
    const int n = int(shared.creators.size());
    // One char per fragment rather than vector<bool>, whose packed bits would make threads writing
    // neighbouring entries race.
    std::vector<char> stored(n, 0);
    // The worker reports success with an empty message, so this start value keeps a skipped run
    // from looking like one.
    std::string normalMessage = "not run";
    const uint64_t before = Kelbo::Ageable::currentAge();
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
    // Runs n + 1 iterations: 0 is the worker, and i handles fragment i - 1. Handing them out
    // singly lets the other threads work through fragments while one is busy with the worker.
    for (int i = 0; i <= n; ++i) {
        if (i == 0)
            normalMessage =
                Scanforge::computeNormalVectorOfPointCloud(ScanforgeTest::fileList({folder.file("worker.f5")}), "cloud",
                                                           0, 3, 1.2, {}, Scanforge::viaTensorCalculation);
        else
            stored[i - 1] = Scanforge::setCellSizeAttribute(*shared.creators[i - 1].second, 1.5);
    }
    // The parallel loop ends in a barrier, so every stamp has been given out by now.
    const uint64_t after = Kelbo::Ageable::currentAge();

    EXPECT_EQ(normalMessage, "");
    std::vector<uint64_t> stamps;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(shared.creators[i].first);
        EXPECT_TRUE(stored[i]);
        EXPECT_EQ(cellSizeOf(*shared.creators[i].second), expected[i]);
        const uint64_t stamp = shared.creators[i].second->getAge();
        // Only a range is checked, as the order in which threads obtain their stamps is not fixed.
        EXPECT_GT(stamp, before);
        EXPECT_LE(stamp, after);
        stamps.push_back(stamp);
    }
    // std::unique finds only adjacent duplicates, hence the sort; it returns the end iterator
    // exactly when all stamps differ.
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ(std::unique(stamps.begin(), stamps.end()), stamps.end()) << "two fragments share an age stamp";
}

} // namespace
