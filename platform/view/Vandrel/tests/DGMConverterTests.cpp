// The terrain model: ASCII grids read, converted into "DGM.f5" and read back; malformed grids
// reported with the earlier model kept; the box's readiness and import.
// The array headers before Qt's: its "slots" keyword would hide the arrays' slots().
#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <objectmodel/Chunk.hpp>

#include <VandrelGrid/AsciiGrid.hpp>
#include <Vandrel/DGMConverter.hpp>
#include <Driftel/ValueText.hpp>
#include <Nerith/qVProjectManager.hpp>
#include <qtarn/TestApplication.hpp>
#include <qtarn/TestFiles.hpp>

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marivolt;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

// Announces these array instances as defined elsewhere, so the compiler does not make them here
// again.
FIBER_MEMARRAY_CLASSES(extern template class, Eagle::PhysicalSpace::bivector)

namespace {

QApplication& app()
{
    return qtarn::testApplication<QApplication>("VandrelTests");
}

// A folder of its own for each test.
class TempDir : public qtarn::TestFolder {
public:
    TempDir() : qtarn::TestFolder("vandrel") {}
};

using qtarn::contentOf;

using ProgressRef = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;

// A tilted plane at Gauß-Krüger magnitudes: 10 x 10 cells of 2 m, the height rising 0.5 m per metre
// eastwards and falling 0.25 m per metre northwards; no data in two cells.
constexpr double X0 = 3512340.0, Y0 = 5801230.0, Cell = 2.0;
double planeHeight(int i, int j)
{
    // i counts columns from the west and j rows from the south. A cell is 2 m wide, so a column
    // adds 0.5 * 2 = 1 and a row takes away 0.25 * 2 = 0.5; cell (5,5) is at 250 + 5 - 2.5 =
    // 252.5. These heights are exact in binary, which lets the tests compare them without a
    // tolerance.
    return 250.0 + 1.0 * i - 0.5 * j;
}
bool noData(int i, int j)
{
    return (i == 3 && j == 7) || (i == 9 && j == 0);
}

// Puts the given header before the same ten rows of heights, so that tests can vary the header
// alone.
std::string tiltedPlane(const std::string& header)
{
    std::ostringstream s;
    s << header;
    for (int j = 9; j >= 0; --j) { // the northernmost row first
        for (int i = 0; i < 10; ++i)
            s << (i ? " " : "") << (noData(i, j) ? std::string("-9999") : Wizt::ValueText::number(planeHeight(i, j)));
        s << "\n";
    }
    return s.str();
}

const std::string CornerHeader = "ncols 10\nnrows 10\nxllcorner 3512340\nyllcorner 5801230\ncellsize 2\n"
                                 "NODATA_value -9999\n";

Fiber::BundlePtr load(const std::string& file)
{
    bool ok = false;
    Fiber::BundlePtr b = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), ProgressRef(), false);
    EXPECT_TRUE(ok) << b->getLastError();
    return b;
}

// Looks in the time slice at 0. A missing slice or grid gives a null reference, which the callers
// check.
Fiber::RepresentationRef gridOf(const Fiber::BundlePtr& b, const std::string& name)
{
    double t = 0;
    auto slice = (*b)(t);
    Fiber::Grid::Ref grid = slice ? (*slice)(name) : Fiber::Grid::Ref();
    return grid ? grid->getCartesianRepresentation("") : Fiber::RepresentationRef();
}

// Gives the one double stored as "CellSize" by the creator; -1, which no valid cell size equals,
// stands for a missing attribute or one that does not hold exactly one number.
double cellSizeOf(const Fiber::CreatorRef& creator)
{
    Kelbo::StrongPtr<Kelbo::Chunk<double>, Kelbo::ChunkBase> c(creator->getAttribute("CellSize"));
    return c && c->size() == 1 ? (*c)[0] : -1;
}

class Terrain : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Terrain, TiltedPlaneReadsBackExactly)
{
    // The same grid with its lower left given as corner or as centre, keywords in any case and order.
    const std::string headers[] = {
        CornerHeader,
        "NCOLS 10\nNROWS 10\nXLLCENTER 3512341\nYLLCENTER 5801231\nCELLSIZE 2\nnodata_value -9999\n",
        "cellsize 2\nnodata_value -9999\nyllcorner 5801230\nxllcenter 3512341.0\nnrows 10\nncols 10\n",
    };
    // A cell is 2 m, so a lower left corner of 3512340 and a centre of 3512341 mean the same
    // place; the third header mixes a corner in y with a centre in x. Grid and model have the same
    // names in each round and replace those of the round before.
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        const std::string grid = dir.write("tile 3512_5801.grd", tiltedPlane(header));
        // An empty string means success; otherwise the result is the reason.
        ASSERT_EQ(convertAsciiGridsToDGM({grid}, dir.file("DGM.f5"), ProgressRef()), "");

        const Fiber::BundlePtr b = load(dir.file("DGM.f5"));
        const Fiber::RepresentationRef cloud = gridOf(b, "DigitalElevationModel_Pointcloud");
        ASSERT_TRUE(cloud);
        const Fiber::Field::Ref& positions = cloud->Positions();
        const Fiber::Field::Ref& normals = cloud->findField("Normals");
        ASSERT_TRUE(positions && normals);
        ASSERT_EQ(positions->getFragmentIDs().size(), 1u);
        // A fragment is named after its file, without the folder and with the blank kept.
        EXPECT_EQ(positions->getFragmentIDs()[0]->name(), "tile 3512_5801.grd");
        EXPECT_EQ(cellSizeOf(positions->getCreator("tile 3512_5801.grd")), Cell);
        Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> p(
            positions->getData(positions->getFragmentIDs()[0]));
        Kelbo::StrongPtr<Fiber::MemArray<1, bivector>, Kelbo::Cacheable> n(
            normals->getData(normals->getFragmentIDs()[0]));
        ASSERT_TRUE(p && n);
        ASSERT_EQ(p->Size()[0], 98u); // two cells without data
        ASSERT_EQ(n->Size()[0], 98u);
        // The surface rises by 0.5 eastwards and by -0.25 northwards per metre, so its upward
        // normal is (-0.5, 0.25, 1) divided by this length, sqrt(1.3125). On a plane it is the
        // same for every cell, the border and the neighbours of the gaps included.
        const double length = std::sqrt(0.5 * 0.5 + 0.25 * 0.25 + 1.0);
        // Counts the stored points. Cells without data are left out of the cloud, so k falls
        // behind j * 10 + i by one more after each gap.
        uint64_t k = 0;
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                if (noData(i, j))
                    continue;
                SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
                const point& q = (*p)[Fiber::MultiIndex<1>(k)];
                EXPECT_EQ(q[0], X0 + Cell * (i + 0.5));
                EXPECT_EQ(q[1], Y0 + Cell * (j + 0.5));
                EXPECT_EQ(q[2], planeHeight(i, j));
                const bivector& v = (*n)[Fiber::MultiIndex<1>(k)];
                // The root is rounded, hence a tolerance here where positions are compared
                // exactly.
                EXPECT_NEAR(v[0], -0.5 / length, 1e-15);
                EXPECT_NEAR(v[1], 0.25 / length, 1e-15);
                EXPECT_NEAR(v[2], 1.0 / length, 1e-15);
                ++k;
            }
        // The south-western corner cell and a centre cell, spelled out.
        EXPECT_EQ((*p)[Fiber::MultiIndex<1>(0)][0], 3512341.0);
        EXPECT_EQ((*p)[Fiber::MultiIndex<1>(0)][1], 5801231.0);
        EXPECT_EQ((*p)[Fiber::MultiIndex<1>(0)][2], 250.0);
        // Cell (5,5) would be number 55 counted from 0; the gap at (9,0) lies before it and the
        // one at (3,7) after it, so its index is 54.
        EXPECT_EQ((*p)[Fiber::MultiIndex<1>(5 * 10 + 5 - 1)][0], 3512351.0); // (5,5), after (9,0)
        EXPECT_EQ((*p)[Fiber::MultiIndex<1>(5 * 10 + 5 - 1)][1], 5801241.0);
        EXPECT_EQ((*p)[Fiber::MultiIndex<1>(5 * 10 + 5 - 1)][2], 252.5);

        // Unlike the point cloud, the raster keeps all 100 cells, those without data as NaN.
        const Fiber::RepresentationRef raster = gridOf(b, "DigitalElevationModel_Elevation");
        ASSERT_TRUE(raster);
        const Fiber::Field::Ref& nodes = raster->Positions();
        ASSERT_TRUE(nodes);
        Kelbo::StrongPtr<Fiber::UniformCartesianArray, Kelbo::Cacheable> u(nodes->getData(nodes->getFragmentIDs()[0]));
        ASSERT_TRUE(u);
        // The origin is the centre of the south-western cell, one metre in from the corner in x
        // and in y.
        EXPECT_EQ(u->getOrigin()[0], 3512341.0);
        EXPECT_EQ(u->getOrigin()[1], 5801231.0);
        EXPECT_EQ(u->getDelta()[0], Cell);
        EXPECT_EQ(u->extent(0), 10u);
        EXPECT_EQ(u->extent(1), 10u);
        EXPECT_EQ(cellSizeOf(nodes->getCreator(nodes->getFragmentIDs()[0])), Cell);
        const Fiber::Field::Ref& elevation = raster->findField("Elevation");
        ASSERT_TRUE(elevation);
        Kelbo::StrongPtr<Fiber::MemArray<3, double>, Kelbo::Cacheable> z(
            elevation->getData(elevation->getFragmentIDs()[0]));
        ASSERT_TRUE(z);
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                const double h = (*z)[Fiber::MultiIndex<3>(i, j, 0)];
                // NaN equals nothing, itself included, so it takes isnan. The -9999 of the file
                // does not reach the model.
                if (noData(i, j))
                    EXPECT_TRUE(std::isnan(h)) << i << "," << j;
                else
                    EXPECT_EQ(h, planeHeight(i, j)) << i << "," << j;
            }
    }
}

TEST_F(Terrain, SeveralFilesBecomeFragmentsOfOneModel)
{
    const std::string a = dir.write("a.grd", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n");
    // This file differs in form: CR LF line ends, a trailing blank, centres in place of corners
    // and a cell size of its own.
    const std::string b =
        dir.write("b.asc", "ncols 1 \r\nnrows 2\r\nxllcenter 10\r\nyllcenter 20\r\ncellsize 0.5\r\n3\r\n4\r\n");
    ::mkdir(dir.file("other").c_str(), 0755);
    const std::string c = dir.write("other/a.grd", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n");
    ASSERT_EQ(convertAsciiGridsToDGM({a, b, c}, dir.file("DGM.f5"), ProgressRef()), "");
    const Fiber::BundlePtr model = load(dir.file("DGM.f5"));
    const Fiber::RepresentationRef cloud = gridOf(model, "DigitalElevationModel_Pointcloud");
    ASSERT_TRUE(cloud);
    const Fiber::Field::Ref positions = cloud->Positions();
    std::vector<std::string> names;
    for (const auto& id : positions->getFragmentIDs())
        names.push_back(id->name());
    // The fragments keep the order of the files. Two of the files are called a.grd, so the second
    // one gets "#2" to keep the names apart.
    EXPECT_EQ(names, (std::vector<std::string>{"a.grd", "b.asc", "a.grd#2"}));
    EXPECT_EQ(cellSizeOf(positions->getCreator("b.asc")), 0.5);
    Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> p(positions->getData(positions->getFragmentIDs()[1]));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Size()[0], 2u);
    EXPECT_EQ((*p)[Fiber::MultiIndex<1>(0)][1], 20.0); // the southern row holds 4
    EXPECT_EQ((*p)[Fiber::MultiIndex<1>(0)][2], 4.0);
    // The file lists 3 first, as its northern row, but the cloud starts in the south: 4 at y = 20,
    // then 3 at y = 20.5.
    EXPECT_EQ((*p)[Fiber::MultiIndex<1>(1)][2], 3.0);
}

TEST_F(Terrain, MalformedGridsAreReportedAndTheEarlierModelStays)
{
    const std::string out = dir.file("DGM.f5");
    ASSERT_EQ(convertAsciiGridsToDGM({dir.write("good.grd", tiltedPlane(CornerHeader))}, out, ProgressRef()), "");
    // The bytes of a good model, against which the file is compared after every refused
    // conversion.
    const std::string before = contentOf(out);
    const std::string good = dir.file("good.grd");
    const std::string head = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
    ::mkdir(dir.file("folder.grd").c_str(), 0755);
    ::mkfifo(dir.file("fifo.grd").c_str(), 0600);
    ::mkdir(dir.file("folder.f5").c_str(), 0755);
    struct Case {
        const char* what;
        std::string text; // a file of this text, unless a file is named
        std::string reason;
        std::string file = std::string();
        std::string output = std::string();
        // With the good grid beside it there would be heights, and the reason wanted here could
        // not come up.
        bool alone = false; // converted without a good grid beside it
    };
    // The three rows about x or y "beyond the numbers" overflow at different places, a double
    // ending near 1.798e308. In the first the corner plus half a cell is already too large. In the
    // second the first centre is 1.5e308 but the next 2.5e308. In the third the outer centres
    // -1.15e308 and 1.05e308 both fit and their distance of 2.2e308 does not. The row "too large"
    // holds no heights, so its 10^10 cells are refused from the header.
    const Case cases[] = {
        {"empty", "", "the header has no ncols"},
        {"no ncols", "nrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", "the header has no ncols"},
        {"no cellsize", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\n1 2 3 4\n", "the header has no cellsize"},
        {"zero columns", "ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n",
         "line 1: ncols \"0\" is no positive count"},
        {"fractional rows", "ncols 2\nnrows 2.5\nxllcorner 0\n", "line 2: nrows \"2.5\" is no positive count"},
        {"negative cell size", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize -1\n1 2 3 4\n",
         "cellsize \"-1\" is not positive"},
        {"zero cell size", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0\n", "not positive"},
        {"unknown keyword", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nfoo 3\n",
         "line 6: unknown keyword \"foo\""},
        {"corner and centre", "ncols 2\nxllcorner 0\nxllcenter 0\n", "line 3: a second \"xllcenter\""},
        {"keyword without value", "ncols\nnrows 2\n", "line 1: \"ncols\" without a value"},
        {"truncated", head + "1 2\n3\n", "line 8: the grid ends after 3 of 4 heights"},
        {"too many heights", head + "1 2\n3 4\n5\n", "more than the 4 heights"},
        {"no number", head + "1 2\n3 4x\n", "line 7: the height \"4x\" is no finite number"},
        {"infinite height", head + "1 2\ninf 4\n", "\"inf\" is no finite number"},
        {"control bytes", head + "1 2\n3 \x01\x02\n", "the height \"??\" is no finite number"},
        {"too large", "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\n", "larger than"},
        {"corner beyond the numbers",
         "ncols 1\nnrows 1\nxllcorner 1.7976931348623157e308\nyllcorner 0\ncellsize 1e308\n1\n", "beyond the numbers"},
        {"second centre beyond the numbers", "ncols 2\nnrows 1\nxllcorner 1e308\nyllcorner 0\ncellsize 1e308\n1 2\n",
         "the grid's extent in x lies beyond the numbers"},
        {"extent wider than the numbers",
         "ncols 1\nnrows 3\nxllcorner 0\nyllcorner -1.7e308\ncellsize 1.1e308\n1\n2\n3\n",
         "the grid's extent in y lies beyond the numbers"},
        {"only no data", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 7\n7 7\n",
         "no cell of the grids holds a height", std::string(), std::string(), true},
        {"missing file", "", "cannot open", dir.file("missing.grd")},
        {"a folder as input", "", "not a file", dir.file("folder.grd")},
        {"a FIFO as input", "", "not a file", dir.file("fifo.grd")},
        {"a folder where the model goes", "", "folder.f5", good, dir.file("folder.f5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.file.empty() ? dir.write("bad.grd", c.text) : c.file;
        // The good grid comes first, so the cases show that one bad file refuses the whole
        // conversion and not just its own part.
        const std::vector<std::string> files =
            c.alone ? std::vector<std::string>{file} : std::vector<std::string>{good, file};
        const std::string reason = convertAsciiGridsToDGM(files, c.output.empty() ? out : c.output, ProgressRef());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // EXPECT_TRUE instead of EXPECT_EQ keeps the binary content out of the failure message.
        EXPECT_TRUE(contentOf(out) == before);
    }
    EXPECT_EQ(convertAsciiGridsToDGM({}, out, ProgressRef()), "no grid file");
}

// A project manager of a folder; counts how often it is asked for it.
struct Project : Wizt::qVProjectManager {
    QString name, dir;
    mutable int asked = 0;
    QString ProjectName() const override { return name; }
    QString OutputDirectory() const override
    {
        ++asked;
        return dir;
    }
};

TEST_F(Terrain, BoxReadinessAndImport)
{
    // Must come before the box, which is a widget and needs the application object.
    app();
    Project project;
    DGMConverter box(&project, "Import DGM File(s)", "text");
    QSignalSpy ready(&box, &DGMConverter::Ready), notReady(&box, &DGMConverter::NotReady),
        newData(&box, &DGMConverter::haveNewData);

    // Without a project: not ready, the folder is not asked for, an import writes nothing.
    // The bar says what is there, as the import page's other bars do.
    const auto bar = [&box] {
        return QString::number(box.getProgressBar()->value()) + "|" + box.getProgressBar()->format();
    };
    box.updateDataReadyness();
    EXPECT_EQ(notReady.count(), 1);
    // Readiness is denied by the empty project name before the folder is looked up.
    EXPECT_EQ(project.asked, 0);
    EXPECT_EQ(bar(), "0|DGM %p%");
    // Here the folder is asked for and comes back empty, which ends the import before a
    // conversion. The grid written now is used again below.
    EXPECT_FALSE(box.importFiles({QString::fromStdString(dir.write("plane.grd", tiltedPlane(CornerHeader)))}));
    EXPECT_EQ(newData.count(), 0);
    EXPECT_EQ(::access(dir.file("DGM.f5").c_str(), F_OK), -1);

    project.name = "P";
    project.dir = QString::fromStdString(dir.path());
    EXPECT_FALSE(box.isReady());
    ASSERT_TRUE(box.importFiles({QString::fromStdString(dir.file("plane.grd"))}));
    EXPECT_EQ(newData.count(), 1);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(box.isReady());
    EXPECT_EQ(bar(), QString::fromUtf8("100|DGM verfügbar"));

    // A failed import shows why and keeps the model.
    const std::string before = contentOf(dir.file("DGM.f5"));
    // The warning box blocks importFiles in an event loop of its own, in which this timer fires;
    // it notes the box's text and closes it, without which the test would not go on. The shared
    // string stays alive for the timer's function however late that runs.
    auto shown = std::make_shared<QString>();
    QTimer::singleShot(0, [shown] {
        if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *shown = b->windowTitle() + "|" + b->text();
            b->close();
        }
    });
    EXPECT_FALSE(box.importFiles({QString::fromStdString(dir.write("bad.grd", "ncols 2\n"))}));
    EXPECT_TRUE(shown->startsWith("Problems with data conversion|")) << shown->toStdString();
    EXPECT_TRUE(shown->contains("bad.grd")) << shown->toStdString();
    EXPECT_EQ(newData.count(), 1);
    // A failed import updates the readiness too, and the earlier model makes it ready once more.
    EXPECT_EQ(ready.count(), 2);
    EXPECT_TRUE(contentOf(dir.file("DGM.f5")) == before);
    EXPECT_EQ(bar(), QString::fromUtf8("100|DGM verfügbar")); // the earlier model is still there
}

} // namespace
