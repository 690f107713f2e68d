// Raster mapping onto point clouds: ground points and planes per raster cell, points classified by
// the cell beneath them or copied into it, and every refusal with its line.
#include "ClassFields.hpp"
#include "RasterFields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

using namespace rasterfields;
using classfields::Classes;
using classfields::ClassFields;
using classfields::Points;
using Fiber::CreatorRef;
using Scanforge::MapRasterOnPointCloudFragmentIterator;

// Both are whole numbers, so a node such as x0 + 5 is exact in double, and the ground points below
// can be compared with EXPECT_EQ instead of a tolerance.
constexpr double x0 = Raster::x0, y0 = Raster::y0;

// A final newline adds no empty line and empty text gives an empty vector, but a blank line
// between others is kept. The expected lists below are therefore free of a trailing "".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The raster workers over every fragment, silently.
void prepare(const Raster& raster)
{
    // The capture swallows what the workers print, and the comparison with "" turns any such line
    // into a failure. A test that opens a capture of its own must do so after this call, since
    // captures cannot be nested.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(raster.prepare());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// 2 x 2 fragments of 4 x 4 cells at height 100, the cell (5, 2) a hole.
Raster terrain(const HeightOf& height = [](uint64_t, uint64_t) { return 100.0f; })
{
    // With 4 cells per fragment, raster cell (5, 2) is cell (1, 2) of fragment 1,0,0, so the other
    // three fragments consist of data cells alone.
    return Raster(2, 2, 4, 4, height, [](uint64_t i, uint64_t j) { return (unsigned char)(i == 5 && j == 2 ? 1 : 0); });
}

// The mapping worker over the raster and the cloud's fragment "f", its output lines and its answer.
struct Mapping {
    MapRasterOnPointCloudFragmentIterator worker;
    std::vector<std::string> lines;
    bool answer = false;

    Mapping(const Raster& raster, const ClassFields& cloud, int mode)
    {
        // fill sets the raster side and the parameters, and the lines after it add the cloud side.
        // The second rule's band lies inside the first's, so over ground at 100 a height of 100.4
        // meets the first rule alone and 100.2 meets both. Tests that spoil a parameter do so
        // after construction, or fill would overwrite it.
        raster.fill(worker, mode);
        worker.m_classification_field = cloud.classes;
        worker.m_rules = {{-0.5, 0.5, 3}, {-0.3, 0.3, 4}};
        worker.m_parameters.constantclasses = Eagle::MultiRange("7");
    }

    // Takes the positions separately so that a test can hand in an empty creator. The lines and
    // the answer are replaced on each run, and the cloud's classes are changed in place.
    void run(const ClassFields& cloud, const CreatorRef& positions)
    {
        testing::internal::CaptureStdout();
        answer = worker.apply(cloud.id("f"), positions);
        lines = linesOf(testing::internal::GetCapturedStdout());
    }
    void run(const ClassFields& cloud) { run(cloud, cloud.positions->getCreator(cloud.id("f"))); }

    // The lines after the parameter box.
    std::vector<std::string> after() const
    {
        // The flag is raised after the push, so the "raster bbox: " line itself is left out and
        // collecting starts with the next one. If the worker stops before printing the box, the
        // result is empty.
        std::vector<std::string> rest;
        bool box = false;
        for (const std::string& l : lines) {
            if (box)
                rest.push_back(l);
            box = box || l.rfind("raster bbox: ", 0) == 0;
        }
        return rest;
    }
};

// Calls the rule test directly, without raster or cloud. The output starts at 9, so a rule that
// does not match shows as an untouched 9, not as a cleared class.
TEST(RasterMapping, MapClassificationTestsThePlaneAndTheGroundHeightWithStrictBands)
{
    struct Case {
        const char* what;
        vector plane;
        // h is the cell's own height, which counts when there is no plane. The cases with a flat
        // plane set it to 50, so at z = 100.4 a match cannot come from h, which is 50.4 away.
        double minGround, maxGround, h, z;
        bool set;
    };
    const vector none(0, 0, 10001000), flat(0, 0, 100);
    // The ends 100.5 and 99.5 are exact in binary, so they hit the band's limits precisely and
    // show that both comparisons are strict. In the sixth case the point is 0.4 from the plane,
    // inside the band, but 0.9 above the highest ground of 99.5, so the plane alone does not
    // suffice.
    const Case cases[] = {
        {"no plane, within the band about h", none, 100, 100, 100, 100.2, true},
        {"no plane, on the upper end of the band", none, 100, 100, 100, 100.5, false},
        {"no plane, on the lower end of the band", none, 100, 100, 100, 99.5, false},
        {"the plane within its distances and the ground band", flat, 99, 101, 50, 100.4, true},
        {"too far from the plane, far from h", flat, 99, 101, 50, 101.6, false},
        {"near the plane but above the ground band", flat, 99, 99.5, 50, 100.4, false},
        {"a plane whose c is not a number counts as none", vector(0, 0, std::nan("")), 99, 101, 100, 100.2, true},
    };
    const vector reference(x0, y0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char out = 9;
        // The call takes the maximum ground before the minimum, the reverse of the order in Case.
        // The class 259 is 256 + 3, so a match stores 3 in the one-byte output.
        Scanforge::mapClassification(-0.5, 0.5, c.plane, point(x0 + 0.25, y0 + 0.25, c.z), c.maxGround, c.minGround,
                                     c.h, 259, reference, out);
        EXPECT_EQ(out, c.set ? 3 : 9); // the low 8 bits of the class
    }
}

TEST(RasterMapping, CreateFieldsGivesDataCellsTheirGroundPointAndClassTwo)
{
    // The loop below takes its expectation from IsData, so the table is pinned first: types 0 and
    // 4 are data and 1 to 3 are holes. Without this a changed table would change the expectation
    // along with the result.
    EXPECT_EQ(UniformLib::IsData, std::vector<bool>({true, false, false, false, true}));
    EXPECT_EQ(UniformLib::IsHole, std::vector<bool>({false, true, true, true, false}));
    // Row j = 1 of fragment 0,1,0 holds one cell of each type; the others are data cells.
    const Raster raster(
        2, 2, 4, 4, [](uint64_t i, uint64_t j) { return float(100 + i + 0.5 * j); },
        [](uint64_t i, uint64_t j) { return (unsigned char)(j == 5 && i < 5 ? i : 0); });
    prepare(raster);
    for (uint64_t type = 0; type < 5; ++type) {
        SCOPED_TRACE(type);
        // Raster row 5 is row 1 of the second row of fragments. Types 0 to 3 sit in cells 0 to 3
        // of fragment 0,1,0, and type 4 at raster column 4 wraps to cell 0 of fragment 1,1,0.
        const Cell c(type % 4, 1, 0);
        const std::string fragment = type < 4 ? "0,1,0" : "1,1,0";
        const bool data = UniformLib::IsData[type];
        EXPECT_EQ(raster.at<unsigned char>(raster.classes, fragment, c), data ? 2 : 0);
        const point g = raster.at<point>(raster.ground, fragment, c);
        // The ground point is the cell's node, with no half-cell offset, and the height given for
        // it. For type 4 that is x0 + 4, y0 + 5 and 100 + 4 + 2.5 = 106.5. A hole has the zero
        // point and class 0.
        const point expected = data ? point(x0 + type, y0 + 5, 100 + type + 2.5) : point(0, 0, 0);
        EXPECT_EQ(g[0], expected[0]);
        EXPECT_EQ(g[1], expected[1]);
        EXPECT_EQ(g[2], expected[2]);
        // A hole is no ground cell for the planes either: it keeps the marks of none.
        if (!data) {
            // The band of a hole is inverted, its maximum far below its minimum, and the third
            // plane component is the same number that the classification test above uses for "no
            // plane".
            EXPECT_EQ(raster.at<vector>(raster.planes, fragment, c)[2], 10001000.0);
            EXPECT_EQ(raster.at<float>(raster.maxGround, fragment, c), -1000000.0f);
            EXPECT_EQ(raster.at<float>(raster.minGround, fragment, c), 1000000.0f);
        }
    }
}

// The heights form an exact plane with slopes 0.5 and 0.25, so each expected value can be worked
// out by hand and any neighbour wrongly used or left out shows in the band.
TEST(RasterMapping, PlanesAndGroundBandsComeFromTheNeighboursWithinTheFragment)
{
    const Raster raster(
        2, 2, 4, 4, [](uint64_t i, uint64_t j) { return float(100 + 0.5 * i + 0.25 * j); },
        [](uint64_t i, uint64_t j) { return (unsigned char)(i == 1 && j == 6 ? 3 : 0); });
    prepare(raster);
    struct Case {
        const char* what;
        const char* fragment;
        Cell cell;
        vector plane;
        float maxGround, minGround;
    };
    // Inner cell (1, 1): its height is 100 + 0.5 + 0.25 = 100.75, its neighbour (2, 2) gives the
    // maximum 101.5 and (0, 0) the minimum 100. The corner is raster cell (4, 4) at 103. Had it
    // seen (3, 3) of the next fragment, its minimum would be 102.25. Beside the hole, raster cell
    // (0, 6) at 101.5 takes its minimum from (0, 5) and its maximum from (1, 7).
    const Case cases[] = {
        {"an inner cell: the slopes, c its own height", "0,0,0", Cell(1, 1, 0), vector(0.5, 0.25, 100.75), 101.5f, 100},
        {"a corner cell sees only its fragment", "1,1,0", Cell(0, 0, 0), vector(0.5, 0.25, 103), 103.75f, 103},
        {"a hole keeps the marks of no ground", "0,1,0", Cell(1, 2, 0), vector(0, 0, 10001000), -1000000, 1000000},
        {"beside the hole, its neighbours without it", "0,1,0", Cell(0, 2, 0), vector(0.5, 0.25, 101.5), 102.25f,
         101.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vector plane = raster.at<vector>(raster.planes, c.fragment, c.cell);
        // The plane is the result of a fit and so gets a tolerance, while the band holds heights
        // taken over unchanged and is compared exactly.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(plane[k], c.plane[k], 1e-9) << k;
        EXPECT_EQ(raster.at<float>(raster.maxGround, c.fragment, c.cell), c.maxGround);
        EXPECT_EQ(raster.at<float>(raster.minGround, c.fragment, c.cell), c.minGround);
    }

    // A ground cell among holes keeps no plane; its band is its own height.
    const Raster lonely(
        1, 1, 3, 3, [](uint64_t, uint64_t) { return 42.5f; },
        [](uint64_t i, uint64_t j) { return (unsigned char)(i == 1 && j == 1 ? 4 : 2); });
    // Type 4 in the middle is data and the eight cells of type 2 around it are holes. One ground
    // point cannot fix two slopes, so the plane keeps its mark, but the cell's own height still
    // sets both ends of the band.
    prepare(lonely);
    const vector plane = lonely.at<vector>(lonely.planes, "0,0,0", Cell(1, 1, 0));
    EXPECT_EQ(plane[0], 0.0);
    EXPECT_EQ(plane[1], 0.0);
    EXPECT_EQ(plane[2], 10001000.0);
    EXPECT_EQ(lonely.at<float>(lonely.maxGround, "0,0,0", Cell(1, 1, 0)), 42.5f);
    EXPECT_EQ(lonely.at<float>(lonely.minGround, "0,0,0", Cell(1, 1, 0)), 42.5f);
}

// A field holding, for fragment 0,0,0, an array of 4 x 3 cells of the type.
template <class T> RasterFieldRef shortField(const Raster& raster, const std::string& name)
{
    // 4 x 3 is 12 cells against the raster's 16. The values are irrelevant, because the workers
    // must refuse on the extents alone.
    const RasterFieldRef f = raster.field(name);
    f->createCreator(rasterOf<T>(Cell(4, 3, 1), [](const Cell&) { return T(); }), "0,0,0", 0, Kelbo::Cache::MemCache());
    return f;
}

TEST(RasterMapping, RasterWorkersRefuseMissingOrMismatchedInputAndStoreNothing)
{
    const Raster raster = terrain();
    prepare(raster); // the inputs of the second worker
    struct Case {
        const char* what;
        bool planes; // the second worker, else the first
        // Receives both workers but alters one input of the worker that the case runs, so the line
        // printed can be traced to that one change.
        std::function<void(Scanforge::CreateFields&, Scanforge::PlanarRegressionAndMinMaxGround&)> spoil;
        const char* line;
    };
    const RasterFieldRef empty = raster.field("Empty");
    const Case cases[] = {
        {"no heights", false, [&](auto& c, auto&) { c.m_height = empty; },
         "mapRasterOnPointCloud: CreateFields - ERROR: no m_height"},
        {"heights of other extents", false, [&](auto& c, auto&) { c.m_height = shortField<float>(raster, "H"); },
         "mapRasterOnPointCloud: ERROR, size mismatch"},
        {"no raster positions", false, [&](auto& c, auto&) { c.raster = empty; },
         "mapRasterOnPointCloud: ERROR, no raster"},
        {"no raster positions", true, [&](auto&, auto& p) { p.raster = empty; },
         "mapRasterOnPointCloud: CreatePlanarRegressionField, ERROR: no raster"},
        {"no raster classes", true, [&](auto&, auto& p) { p.m_rasterclassification = empty; },
         "mapRasterOnPointCloud: CreatePlanarRegressionField, ERROR: no m_rasterclassification"},
        {"no cell types", true, [&](auto&, auto& p) { p.m_density = empty; },
         "mapRasterOnPointCloud: ERROR, no m_density"},
        {"no ground points", true, [&](auto&, auto& p) { p.m_minpoint = empty; },
         "mapRasterOnPointCloud: ERROR, no m_minpoint"},
        {"cell types of other extents", true,
         [&](auto&, auto& p) { p.m_density = shortField<unsigned char>(raster, "T"); },
         "mapRasterOnPointCloud: ERROR, size mismatch"},
        {"ground points of other extents", true, [&](auto&, auto& p) { p.m_minpoint = shortField<point>(raster, "G"); },
         "mapRasterOnPointCloud: ERROR, size mismatch"},
    };
    const Fiber::FragmentIDRef id = raster.id("0,0,0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scanforge::CreateFields fields = raster.createFields();
        // The outputs go to separate fields because prepare has already filled the raster's own.
        // There a creator would exist whether or not the refused run stored something. The
        // spoiling comes afterwards, so it acts on the finished set-up.
        fields.m_minpoint = fields.m_rasterclassification = raster.field("Fresh");
        Scanforge::PlanarRegressionAndMinMaxGround planes = raster.planesAndBands();
        planes.m_planar_regression = planes.m_max_ground = planes.m_min_ground = raster.field("Out");
        c.spoil(fields, planes);
        testing::internal::CaptureStdout();
        if (c.planes) {
            // The second worker gets an empty creator and still reaches the checks of its fields,
            // since it takes the cell types from m_density. The first reads them from the creator
            // it is applied to, which is why an empty one is a refusal of its own at the end of
            // this test.
            EXPECT_FALSE(planes.apply(id, CreatorRef()));
            EXPECT_FALSE(raster.field("Out")->getCreator(id));
        } else {
            EXPECT_FALSE(fields.apply(id, raster.types->getCreator(id)));
            EXPECT_FALSE(raster.field("Fresh")->getCreator(id));
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "\n");
    }
    Scanforge::CreateFields fields = raster.createFields();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fields.apply(id, CreatorRef()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mapRasterOnPointCloud: CreateFields - ERROR: no m_celltype\n");
}

TEST(RasterMapping, ClassifyingGivesConstantClassesTheirOwnOthersZeroThenTheLastMatchingRule)
{
    // The ground is level at 100, so a point's z minus 100 is its distance both from the plane and
    // from the cell's height.
    const Raster raster = terrain();
    prepare(raster);
    struct Case {
        const char* what;
        point p;
        unsigned char before, after;
    };
    // A cell reaches half a cell to each side of its node. 6.2 becomes 6.7, thus cell 6, which is
    // cell 2 of fragment 1, while 7.5 becomes 8, which would be fragment 2 where there are only 0
    // and 1. The last three points change fragment each time and return to the first, so the
    // arrays must follow the point.
    const Case cases[] = {
        {"the first rule only", point(x0 + 1, y0 + 1, 100.4), 1, 3},
        {"both rules: the second wins", point(x0 + 1, y0 + 1, 100.2), 1, 4},
        {"no rule", point(x0 + 1, y0 + 1, 101.6), 1, 0},
        {"on the lower end of the bands", point(x0 + 1, y0 + 1, 99.5), 1, 0},
        {"a constant class", point(x0 + 1, y0 + 1, 100.2), 7, 7},
        {"outside the raster's box", point(x0 - 1, y0 + 1, 100.2), 1, 0},
        {"on the box's upper face, past the last fragment", point(x0 + 7.5, y0 + 1, 100.2), 1, 0},
        {"over the hole", point(x0 + 5, y0 + 2, 100.2), 1, 0},
        {"half a cell off the node, another fragment", point(x0 + 6.2, y0 + 6.3, 100.4), 5, 3},
        {"a third fragment", point(x0 + 2, y0 + 5, 100.2), 5, 4},
        {"back in the first fragment", point(x0 + 3.4, y0 + 0.6, 100.2), 1, 4},
    };
    ClassFields cloud;
    Points points;
    Classes before, after;
    for (const Case& c : cases) {
        points.push_back(c.p);
        before.push_back(c.before);
        after.push_back(c.after);
    }
    cloud.add("f", points, before);
    const uint64_t changes = cloud.classChanges("f");
    Mapping m(raster, cloud, 1);
    m.run(cloud);
    EXPECT_TRUE(m.answer);
    const Classes got = cloud.classesOf("f");
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(got[k], after[k]) << cases[k].what;
    // The fragment size is the number of cases, so a new case means changing the 11 here. The box
    // is printed as it was set, from 1000 to 1000 + 2 * 4 = 1008, without the half-cell shift used
    // to locate points.
    EXPECT_EQ(m.lines,
              std::vector<std::string>({"MapRasterOnPointCloud, computing fragment 0 / 1 ... f", "fragment size: 11",
                                        "constantclasses: ", "7", "cellsize: (1 ,1 ,0)", "rastersize: 4x4x1",
                                        "raster bbox: {1000,2000,0} | {1008,2008,0}", "... fragment written"}));
    EXPECT_EQ(m.worker.m_fragment_counter, 1u);
    // Eleven points raise the change count by one: it counts the write of the fragment, not the
    // points.
    EXPECT_EQ(cloud.classChanges("f"), changes + 1);
}

TEST(RasterMapping, CopyingWritesEachPointsClassIntoItsCellTheLastPointWinning)
{
    const Raster raster = terrain();
    prepare(raster);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ClassFields cloud;
    // Outside the raster: below it, on its upper face, not a number, far beyond 2^32 cells.
    const Points points = {point(x0 + 1, y0 + 1, 0),    point(x0 + 1.2, y0 + 0.9, 0), point(x0 + 6, y0 + 6, 5),
                           point(x0 - 1, y0 + 1, 0),    point(x0 + 7.5, y0 + 1, 0),   point(nan, y0 + 1, 0),
                           point(x0 + 1, y0 + 1e300, 0)};
    // The first two points both fall into cell (1, 1), as 1.2 and 0.9 round to 1, so the later
    // class 11 must replace the 9. The last four classes must turn up nowhere in the raster.
    const Classes classes = {9, 11, 12, 13, 14, 15, 16};
    cloud.add("f", points, classes);
    const uint64_t changes = raster.classes->getCreator(raster.id("0,0,0"))->dataChanges();
    Mapping m(raster, cloud, 0);
    m.run(cloud);
    EXPECT_TRUE(m.answer);
    EXPECT_EQ(m.after(), std::vector<std::string>(4, "!fID"));
    // In mode 0 the cloud's classes are input and stay as they were; the raster's classes are the
    // output.
    EXPECT_EQ(cloud.classesOf("f"), classes);
    EXPECT_EQ(raster.at<unsigned char>(raster.classes, "0,0,0", Cell(1, 1, 0)), 11);
    EXPECT_EQ(raster.at<unsigned char>(raster.classes, "1,1,0", Cell(2, 2, 0)), 12);
    // The point one cell to the left lies at -1 + 0.5 = -0.5. Cutting off its fraction would give
    // 0 and put class 13 into this cell, so the 2 left by CreateFields shows that it was rejected.
    EXPECT_EQ(raster.at<unsigned char>(raster.classes, "0,0,0", Cell(0, 1, 0)), 2);
    EXPECT_EQ(raster.at<unsigned char>(raster.classes, "1,0,0", Cell(0, 1, 0)), 2);
    EXPECT_EQ(raster.at<unsigned char>(raster.classes, "1,0,0", Cell(3, 1, 0)), 2);
    EXPECT_GT(raster.classes->getCreator(raster.id("0,0,0"))->dataChanges(), changes);

    // Counted with 5 cells per fragment, cell 4 lies past the 4 cells the fragment has.
    ClassFields wide;
    wide.add("f", {point(x0 + 4, y0 + 1, 0), point(x0, y0 + 1, 0)}, {20, 21});
    Mapping w(raster, wide, 0);
    // Column 4 divided by 5 is fragment 0, cell 4, one past the end of a row of that fragment's
    // array. It must be refused with a line, and the second point must still be copied.
    w.worker.m_parameters.rastersize[0] = 5;
    w.run(wide);
    EXPECT_TRUE(w.answer);
    EXPECT_EQ(w.after(), std::vector<std::string>({"!fID"}));
    EXPECT_EQ(raster.at<unsigned char>(raster.classes, "0,0,0", Cell(0, 1, 0)), 21);

    // Two cells per fragment in x: 2.5 cells past the box's corner is cell 0 of fragment 1.
    const Raster narrow(
        2, 1, 2, 1, [](uint64_t, uint64_t) { return 0.0f; }, [](uint64_t, uint64_t) { return (unsigned char)(0); });
    prepare(narrow);
    ClassFields one;
    one.add("f", {point(x0 + 2.0, y0, 0)}, {9});
    Mapping n(narrow, one, 0);
    n.run(one);
    EXPECT_EQ(narrow.at<unsigned char>(narrow.classes, "1,0,0", Cell(0, 0, 0)), 9);
    // The cell just left of the fragment border keeps its 2, so the class landed on the right side
    // of it.
    EXPECT_EQ(narrow.at<unsigned char>(narrow.classes, "0,0,0", Cell(1, 0, 0)), 2);
}

TEST(RasterMapping, ACellSizeThatIsNotANumberLocatesNoPoint)
{
    const Raster raster = terrain();
    prepare(raster);
    struct Case {
        int mode;
        const char* line;
    };
    // Each mode reports the unlocated point in its own way: classifying skips the whole fragment,
    // copying prints a line for the point.
    const Case cases[] = {{1, "mapRasterOnPointCloud: INFO, skip"}, {0, "!fID"}};
    const std::vector<unsigned char> before = raster.whole<unsigned char>(raster.classes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ClassFields cloud;
        cloud.add("f", {point(x0 + 1, y0 + 1, 100.2)}, {1});
        Mapping m(raster, cloud, c.mode);
        m.worker.m_parameters.cellsize = vector(std::nan(""), 1, 0);
        m.run(cloud);
        EXPECT_TRUE(m.answer);
        EXPECT_EQ(m.after(), std::vector<std::string>({c.line}));
        // In mode 1 the class goes from 1 to 0 although the fragment is skipped. In mode 0 it
        // stays 1, because the cloud is not written.
        EXPECT_EQ(cloud.classesOf("f"), Classes(1, c.mode == 1 ? 0 : 1));
    }
    EXPECT_EQ(raster.whole<unsigned char>(raster.classes), before);
}

TEST(RasterMapping, AFragmentWithNoPointToMapIsSkipped)
{
    const Raster raster = terrain();
    prepare(raster);
    struct Case {
        const char* what;
        Points points;
        Classes classes;
        bool layout;
    };
    // The point of the last case would get class 4 on the real raster, so the skip there comes
    // from the grid without fragments alone.
    const Case cases[] = {
        {"only constant classes", {point(x0 + 1, y0 + 1, 100.2), point(x0 + 2, y0 + 2, 100.2)}, {7, 7}, true},
        {"only points outside the box", {point(x0 - 3, y0 + 1, 100.2)}, {1}, true},
        {"no points", {}, {}, true},
        {"a raster grid without fragments", {point(x0 + 1, y0 + 1, 100.2)}, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields cloud;
        cloud.add("f", c.points, c.classes);
        const uint64_t changes = cloud.classChanges("f");
        Mapping m(raster, cloud, 1);
        if (!c.layout)
            m.worker.m_raster_grid.assign(Fiber::Grid::Ref(new Fiber::Grid("empty")));
        m.run(cloud);
        EXPECT_TRUE(m.answer);
        EXPECT_EQ(m.after(), std::vector<std::string>({"mapRasterOnPointCloud: INFO, skip"}));
        // A skipped fragment still counts as success for the caller, but it does not raise the
        // change count.
        EXPECT_EQ(cloud.classChanges("f"), changes);
    }
}

TEST(RasterMapping, TheMappingWorkerRefusesWhatItCannotMapAndChangesNothing)
{
    const Raster raster = terrain();
    prepare(raster);
    struct Case {
        const char* what;
        std::function<void(Mapping&, ClassFields&, CreatorRef&)> spoil;
        const char* line;
    };
    const Case cases[] = {
        {"no positions", [](Mapping&, ClassFields&, CreatorRef& p) { p = CreatorRef(); },
         "mapRasterOnPointCloud: ERROR, no m_vertices"},
        {"no class creator",
         [](Mapping& m, ClassFields& cloud, CreatorRef&) {
             m.worker.m_classification_field = Fiber::Field::Ref(new Fiber::Field("Empty", cloud.ids));
         },
         "mapRasterOnPointCloud: ERROR, no cab_classification"},
        {"classes of another type",
         [](Mapping&, ClassFields& cloud, CreatorRef&) {
             // Two floats for two points: the length is right, so the element type is the one
             // thing to refuse.
             cloud.classes->createCreator(classfields::arrayOf(std::vector<float>{1, 1}), "f", 2,
                                          Kelbo::Cache::MemCache());
         },
         "mapRasterOnPointCloud: ERROR, no m_classification"},
        {"fewer classes than points",
         [](Mapping&, ClassFields& cloud, CreatorRef&) {
             cloud.classes->createCreator(classfields::arrayOf(Classes{1}), "f", 2, Kelbo::Cache::MemCache());
         },
         "mapRasterOnPointCloud: ERROR, size mismatch"},
        {"a raster fragment of no cells",
         [](Mapping& m, ClassFields&, CreatorRef&) { m.worker.m_parameters.rastersize[1] = 0; },
         "mapRasterOnPointCloud: ERROR, rastersize"},
        {"no box", [](Mapping& m, ClassFields&, CreatorRef&) { m.worker.m_parameters.raster_bbox.reset(); },
         "mapRasterOnPointCloud: ERROR, no raster_bbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields cloud;
        cloud.add("f", {point(x0 + 1, y0 + 1, 100.2), point(x0 + 2, y0 + 2, 100.2)}, {1, 1});
        Mapping m(raster, cloud, 1);
        // The creator is fetched before the spoiling so that a case can replace it, and it is
        // passed to run explicitly.
        CreatorRef positions = cloud.positions->getCreator(cloud.id("f"));
        c.spoil(m, cloud, positions);
        // Read after the spoiling, because some cases replace the class array. Compared with the
        // classes from before that, the test would see its own change as one by the worker.
        const Classes before = cloud.classesOf("f");
        m.run(cloud, positions);
        EXPECT_FALSE(m.answer);
        // Must stop the test here, since back() on an empty vector is undefined. Just the last
        // line is compared, so parameter lines printed ahead of the refusal do not matter.
        ASSERT_FALSE(m.lines.empty());
        EXPECT_EQ(m.lines.back(), c.line);
        EXPECT_EQ(cloud.classesOf("f"), before);
    }
}

TEST(RasterMapping, AFragmentThatCannotBeLoadedIsReportedAndNoPointUsesAMixture)
{
    struct Case {
        const char* what;
        // A pointer to member, because each case builds a raster of its own inside the loop and
        // picks the field to break from that one.
        RasterFieldRef Raster::*field;
        bool noCreator; // else a creator without data
        const char* first;
        const char* again;
    };
    const Case cases[] = {
        {"positions", &Raster::positions, false, "!raster(init)", "!raster"},
        {"ground points", &Raster::ground, false, "!m_minpoint(init)", "!m_minpoint: 1,0,0"},
        {"planes", &Raster::planes, false, "!m_planar_regression(init)", "!m_planar_regression"},
        {"maximum ground", &Raster::maxGround, false, "!m_max_ground(init) || !m_min_ground(init)",
         "!m_max_ground || !m_min_ground"},
        {"minimum ground", &Raster::minGround, true, "!m_max_ground(init) || !m_min_ground(init)",
         "!m_max_ground || !m_min_ground"},
        {"raster classes", &Raster::classes, false, "!m_rasterclassification(init)", "!m_rasterclassification"},
        {"raster class creator", &Raster::classes, true, "!cab_rasterclassification(init)",
         "!cab_rasterclassification"},
    };
    // Fragment 1,0,0 lies 100 higher: a point of fragment 0,0,0 judged with any of its arrays would
    // miss the rules.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Raster raster = terrain([](uint64_t i, uint64_t j) { return i >= 4 && j < 4 ? 200.0f : 100.0f; });
        prepare(raster);
        // The fragment is broken after prepare, which reads the positions and writes the other
        // five fields; broken earlier, the workers would refuse or store over it.
        const Fiber::FragmentIDRef broken = raster.id("1,0,0");
        (raster.*c.field)->setCreator(broken, c.noCreator ? CreatorRef() : CreatorRef(new Fiber::CreativeArrayBase));
        ClassFields cloud;
        const point a(x0 + 1, y0 + 1, 100.2), b(x0 + 5, y0 + 1, 200.2);
        // Alternating the points makes the worker go from the broken fragment to the intact one
        // and back. Points b get 0 and points a get 4, the class of a height 0.2 above ground.
        cloud.add("f", {b, a, b, a}, {1, 1, 1, 1});
        Mapping m(raster, cloud, 1);
        m.run(cloud);
        EXPECT_TRUE(m.answer);
        EXPECT_EQ(cloud.classesOf("f"), Classes({0, 4, 0, 4}));
        // Two points in the broken fragment give three lines: one marked "(init)" and two without.
        // The failure is reported again after the intact fragment was used in between.
        EXPECT_EQ(m.after(), std::vector<std::string>({c.first, c.again, c.again, "... fragment written"}));
    }
}

TEST(RasterMapping, RasterArraysOfDifferentExtentsAreNotRead)
{
    const Raster raster = terrain();
    prepare(raster);
    // The planes of fragment 0,0,0 shrink to 2 x 2 while its other arrays keep 4 x 4. The point at
    // cell (3, 3) would lie past their end, so the fragment is refused as a whole and its point
    // gets 0.
    raster.planes->createCreator(rasterOf<vector>(Cell(2, 2, 1), [](const Cell&) { return vector(0, 0, 100); }),
                                 "0,0,0", 2, Kelbo::Cache::MemCache());
    ClassFields cloud;
    cloud.add("f", {point(x0 + 3, y0 + 3, 100.2), point(x0 + 5, y0 + 1, 100.2)}, {1, 1});
    Mapping m(raster, cloud, 1);
    m.run(cloud);
    EXPECT_TRUE(m.answer);
    // The point in fragment 1,0,0 still gets 4, so a mismatch in one fragment does not stop the
    // others from being used.
    EXPECT_EQ(cloud.classesOf("f"), Classes({0, 4}));
    EXPECT_EQ(m.after(),
              std::vector<std::string>({"mapRasterOnPointCloud: ERROR, size mismatch",
                                        "mapRasterOnPointCloud: ERROR, size mismatch", "... fragment written"}));
}

} // namespace
