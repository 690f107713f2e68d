// The displays drawing in the 3D view, read from the view's own framebuffer: dots coloured by
// height in the colour map's order, a surface in its colour, and the grid they draw offered to the
// measuring tools' snap inputs.
#include "ModuleFixture.hpp"
#include "ViewerPage.hpp"

#include <qtarn/TestApplication.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Nerith/ViewCamera.hpp>

#include <QApplication>

#include <dlfcn.h>

#include <cmath>
#include <memory>

using namespace moduletest;

namespace {

// Gauss-Krueger magnitudes.
constexpr double East = 4512345.25, North = 5612345.75, Height = 312.5;

QColor colour(double r, double g, double b)
{
    return QColor::fromRgbF(r, g, b);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 10 && std::abs(a.green() - b.green()) < 10 &&
           std::abs(a.blue() - b.blue()) < 10;
}

std::string describe(QColor c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtarn::testApplication<QApplication>("QuonTarnDisplayTests");
        modules = std::make_unique<OpenModules>(true);
        ASSERT_EQ(modules->opened, 4);
        window = MainWindowPtr(new VMainWindow(false, false, false, VMainWindow::ViewerCreationHook()));
        viewer = viewertest::showViewerPage(*window, 640, 480);
        camera = dynamic_cast<const ViewCamera*>(VObject::find("Camera").rawptr());
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(camera, nullptr);
    }

    void TearDown() override
    {
        if (window)
            window->remove();
        window = MainWindowPtr();
        QApplication::processEvents();
        modules.reset();
    }

    QImage frame()
    {
        QImage image = viewer->grabFrame();
        // Mesa's driver stays loaded, so its allocations are matched by the leak check's list.
        static void* keep = dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        (void)keep;
        return image;
    }

    // From above, the data's middle in the middle of the view.
    void topViewOf(const point& at, double distance)
    {
        const ValuePoolPtr& pool = viewer->getValuePool();
        camera->observer << pool << point(at[0], at[1], at[2] + distance);
        camera->lookat << pool << at;
        camera->headpoint << pool << point(at[0], at[1] + 1, at[2] + distance);
    }

    QPoint pixelOf(const point& world, const QImage& image)
    {
        const point u = viewer->currentView().WorldToUnifiedScreen(world);
        return QPoint(int(std::floor(u[0] * image.width())),
                      image.height() - 1 - int(std::floor(u[1] * image.height())));
    }

    std::unique_ptr<OpenModules> modules;
    MainWindowPtr window;
    MonoViewer* viewer = nullptr;
    const ViewCamera* camera = nullptr;
};

// The view scripts' statements for a display "Shown" of a grid of "Data", with the statements given
// before the set-up.
std::string display(const std::string& creator, const std::string& grid, const std::string& more)
{
    return "Fiber/Grid GridOfData\nGridOfData.gridname=\"" + grid + "@" + grid +
           "\"\nGridOfData.spacetime=>Data.spacetime\nCreate/GlobalTime GlobalTime\n" + creator +
           " Shown\nShown.grid=>GridOfData.grid\nShown.time=>GlobalTime.value\n" + more + "GridOfData()\nShown()\n";
}

// The display's "heightcolors" from the colour map "Red", red at every height.
const std::string InRed =
    "Colormaps/Monochrome Red\nRed.color=\"(1,0,0,1)\"\nShown.heightcolors=>Red.colormap\nRed()\n";

// The points as the terrain model "Gelaende" of the cell size, shown in red with its surface; what
// the scripts said.
std::vector<std::string> showRedTerrain(const std::vector<point>& points, double cellSize)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    addPoints(bundle, "Gelaende", {points}, cellSize);
    offer("Data", bundle);
    return run(display("Display/HeightDots", "Gelaende", "Shown.SurfaceOrientedDots=\"true\"\n" + InRed));
}

// For a person to look at: the frame as <name>.png in the tests' folder.
void keep(const QImage& image, const char* name)
{
    image.save(QString::fromUtf8(std::getenv("QTARN_TEST_BIN") ? std::getenv("QTARN_TEST_BIN") : "/tmp") + "/" + name +
               ".png");
}

} // namespace

TEST_F(DisplayTest, DotsAreColouredByHeightInTheColourMapsOrder)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    // Low, middle and high, side by side.
    const std::vector<point> dots = {point(East, North, Height), point(East + 10, North, Height + 50),
                                     point(East + 20, North, Height + 100)};
    addPoints(bundle, "myGrid", {dots});
    offer("Data", bundle);
    const std::vector<std::string> said = run(display("Display/HeightDots", "myGrid",
                                                      "Shown.sizescale=\"2\"\n"
                                                      "Colormaps/Glow Colours\nColours.center=\"0.5\"\n"
                                                      "Colours.glow=\"(1,0,0,1)\"\n"
                                                      "Shown.heightcolors=>Colours.colormap\nColours()\n"));
    EXPECT_TRUE(said.empty()) << said.front();
    topViewOf(point(East + 10, North, Height + 50), 300);
    frame();
    const QImage image = frame();
    // Dark at the lowest, the glow colour halfway, white at the highest.
    const QColor expected[] = {colour(0.05, 0.05, 0.1), colour(1, 0, 0), colour(1, 1, 1)};
    for (std::size_t i = 0; i < dots.size(); ++i) {
        SCOPED_TRACE(i);
        const QPoint p = pixelOf(dots[i], image);
        ASSERT_TRUE(image.rect().contains(p));
        EXPECT_TRUE(near(image.pixelColor(p), expected[i])) << describe(image.pixelColor(p));
    }

    // Another colour map: the same dots in its colours.
    run("Colours.inverted=\"yes{no}{yes}\"\n");
    frame();
    const QImage inverted = frame();
    EXPECT_TRUE(near(inverted.pixelColor(pixelOf(dots[0], inverted)), expected[2]));
    EXPECT_TRUE(near(inverted.pixelColor(pixelOf(dots[2], inverted)), expected[0]));
}

// Lit from the eye: a face seen square on in its colour, one tilted by 60 degrees from the view at
// a quarter plus three quarters of the cosine, 0.625 of it.
TEST_F(DisplayTest, ASurfaceIsDrawnInItsColourLitFromTheEyeAndAGridItCannotUseDrawsNothing)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    const double rise = 50 * std::tan(M_PI / 3);
    const std::vector<point> square = {point(East, North, Height),
                                       point(East + 100, North, Height),
                                       point(East + 100, North + 100, Height),
                                       point(East, North + 100, Height),
                                       point(East + 150, North, Height + rise),
                                       point(East + 150, North + 100, Height + rise)};
    addSurface(bundle, "BuildingsLOD", square, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2});
    addPoints(bundle, "myGrid", {square});
    offer("Data", bundle);
    const std::vector<std::string> said =
        run(display("Display/MonochromeSurface", "BuildingsLOD", "Shown.color=\"(0.2,0.4,0.8,1)\"\n"));
    EXPECT_TRUE(said.empty()) << said.front();
    const point middle(East + 50, North + 50, Height);
    topViewOf(point(East + 75, North + 50, Height), 250);
    frame();
    QImage image = frame();
    const QColor background = image.pixelColor(1, 1);
    for (const point& p : {middle, point(East + 10, North + 80, Height), point(East + 90, North + 15, Height)})
        EXPECT_TRUE(near(image.pixelColor(pixelOf(p, image)), colour(0.2, 0.4, 0.8)))
            << describe(image.pixelColor(pixelOf(p, image)));
    const point tilted(East + 125, North + 50, Height + rise / 2);
    EXPECT_TRUE(near(image.pixelColor(pixelOf(tilted, image)), colour(0.125, 0.25, 0.5)))
        << describe(image.pixelColor(pixelOf(tilted, image)));

    // Points without triangles: nothing at all is drawn.
    run("GridOfData.gridname=\"myGrid@myGrid\"\nGridOfData()\n");
    frame();
    image = frame();
    EXPECT_TRUE(near(image.pixelColor(pixelOf(middle, image)), background));
}

TEST_F(DisplayTest, TheDrawnGridReachesTheSnapInputsOfTheMeasuringTools)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    addPoints(bundle, "myGrid", {{point(East, North, Height), point(East + 1, North + 1, Height + 1)}});
    offer("Data", bundle);
    const std::vector<std::string> said = run(display("Display/HeightDots", "myGrid",
                                                      "Colormaps/Monochrome Red\nRed.color=\"(1,0,0,1)\"\n"
                                                      "Shown.heightcolors=>Red.colormap\nRed()\n") +
                                              "Utility/MeasureLine Linienmessung\n"
                                              "Linienmessung.snapGrid00=>Shown.VisibleGrid\n"
                                              "Utility/MeasurePolygon Flächenmessung\n"
                                              "Flächenmessung.snapGrid00=>Shown.VisibleGrid\n");
    EXPECT_TRUE(said.empty()) << said.front();
    frame();
    for (const char* tool : {"Linienmessung", "Flächenmessung"}) {
        SCOPED_TRACE(tool);
        const SlotPtr snap = VObject::find(tool)->getSlot("snapGrid00");
        const auto* value =
            dynamic_cast<const VValue<Fiber::GridSelector>*>(snap->getValueBase(ValuePoolPtr()).rawptr());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->value.gridname, "myGrid");
        EXPECT_EQ(value->value.bundle.getReferer(), bundle.getReferer());
    }
    // A grid the display cannot use reaches the tools as none.
    run("GridOfData.gridname=\"nothing\"\nGridOfData()\n");
    frame();
    EXPECT_EQ(textOf("Linienmessung", "snapGrid00"), "");
}

// The points go to the GPU once per change of data: frames after the first draw what was read, even
// when the array beneath changes in place, also in the colours of a new colour map; a new bundle on
// the grid's input is read and drawn anew.
TEST_F(DisplayTest, PointsAreReadOncePerChangeOfData)
{
    const point first(East, North, Height), moved(East + 30, North, Height);
    auto positions = testarrays::makePoints({first, point(East + 60, North, Height + 1)});
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    const Fiber::Grid::Ref grid = (*bundle)[0.0]->newGrid("myGrid");
    Fiber::Field::Ref((*grid->makeCartesianRepresentation(3, ""))[Fiber::FIBER_POSITIONS])
        ->setPersistentData(Fiber::MemBase::ArrayRef(positions), Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
    offer("Data", bundle);
    const std::vector<std::string> said =
        run(display("Display/HeightDots", "myGrid", "Shown.sizescale=\"2\"\n" + InRed));
    EXPECT_TRUE(said.empty()) << said.front();
    topViewOf(point(East + 30, North, Height), 150);
    frame();
    (*positions)[Fiber::MultiIndex<1>(0)] = moved;
    frame();
    QImage image = frame();
    EXPECT_TRUE(near(image.pixelColor(pixelOf(first, image)), colour(1, 0, 0)));
    EXPECT_FALSE(near(image.pixelColor(pixelOf(moved, image)), colour(1, 0, 0)));

    // New colours alone: the points read before, in them.
    run("Red.color=\"(0,1,0,1)\"\n");
    frame();
    image = frame();
    EXPECT_TRUE(near(image.pixelColor(pixelOf(first, image)), colour(0, 1, 0)))
        << describe(image.pixelColor(pixelOf(first, image)));
    EXPECT_FALSE(near(image.pixelColor(pixelOf(moved, image)), colour(0, 1, 0)));
    run("Red.color=\"(1,0,0,1)\"\n");

    // The same points as a new bundle: read again.
    const Fiber::BundlePtr again(new Fiber::Bundle);
    addPoints(again, "myGrid", {{moved, point(East + 60, North, Height + 1)}});
    auto* source = dynamic_cast<BundleSource*>(VObject::find("Data").rawptr());
    ASSERT_NE(source, nullptr);
    source->spacetime << ValuePoolPtr() << again;
    frame();
    image = frame();
    EXPECT_TRUE(near(image.pixelColor(pixelOf(moved, image)), colour(1, 0, 0)));
    EXPECT_FALSE(near(image.pixelColor(pixelOf(first, image)), colour(1, 0, 0)));
}

TEST_F(DisplayTest, ATerrainModelIsASurfaceHoweverFarApartItsPointsShowAndACloudStaysDots)
{
    // 10 x 10 cell centres 25 m apart in red, without the one at (6, 6), seen from above: 25 pixels
    // apart, far more than a dot is wide.
    std::vector<point> centres;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            if (i != 6 || j != 6)
                centres.emplace_back(East + 25 * i, North + 25 * j, Height);
    const std::vector<std::string> said = showRedTerrain(centres, 25);
    EXPECT_TRUE(said.empty()) << said.front();
    topViewOf(point(East + 112.5, North + 112.5, Height), 600);
    frame();
    QImage image = frame();
    keep(image, "TerrainSurface");
    // The middle of every lattice square is red; a square beside the missing point has half of
    // it, next to its opposite corner.
    const auto middle = [](int i, int j) { return point(East + 25 * i + 12.5, North + 25 * j + 12.5, Height); };
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            const bool beside = (i == 5 || i == 6) && (j == 5 || j == 6);
            const point at = beside ? point(East + 25 * (i == 5 ? 5 : 7) + (i == 5 ? 4 : -4),
                                            North + 25 * (j == 5 ? 5 : 7) + (j == 5 ? 4 : -4), Height)
                                    : middle(i, j);
            EXPECT_TRUE(near(image.pixelColor(pixelOf(at, image)), colour(1, 0, 0)))
                << describe(image.pixelColor(pixelOf(at, image)));
        }
    EXPECT_FALSE(near(image.pixelColor(pixelOf(point(East + 300, North + 112.5, Height), image)), colour(1, 0, 0)))
        << "nothing beyond the data";

    // The same points without "SurfaceOrientedDots", as a cloud: dots with the ground between them.
    run("Shown.SurfaceOrientedDots=\"false\"\n");
    frame();
    image = frame();
    EXPECT_TRUE(near(image.pixelColor(pixelOf(centres.front(), image)), colour(1, 0, 0)));
    EXPECT_FALSE(near(image.pixelColor(pixelOf(middle(2, 2), image)), colour(1, 0, 0)));
}

// A terrain model of 400 x 400 points 1 m apart with a hole of 100 x 100 squares, seen from so far
// that a square shows about a third of a pixel: drawn at a coarser level of detail, it still shows
// closed in its colour, its hole open and nothing beyond its edges.
TEST_F(DisplayTest, ATerrainSeenFromAfarShowsClosedWithItsHoleAtItsLevelOfDetail)
{
    const auto inHole = [](int i, int j) { return i > 150 && i < 250 && j > 150 && j < 250; };
    std::vector<point> nodes;
    for (int j = 0; j < 400; ++j)
        for (int i = 0; i < 400; ++i)
            if (!inHole(i, j))
                nodes.emplace_back(East + i, North + j, Height);
    const std::vector<std::string> said = showRedTerrain(nodes, 1);
    EXPECT_TRUE(said.empty()) << said.front();
    topViewOf(point(East + 199.5, North + 199.5, Height), 1500);
    frame();
    const QImage image = frame();
    keep(image, "TerrainFromAfar");
    const QPoint sw = pixelOf(point(East, North, Height), image),
                 ne = pixelOf(point(East + 399, North + 399, Height), image);
    const QPoint holeSw = pixelOf(point(East + 150, North + 150, Height), image),
                 holeNe = pixelOf(point(East + 250, North + 250, Height), image);
    ASSERT_GT(ne.x() - sw.x(), 120) << "the terrain shows about 140 pixels wide";
    ASSERT_LT(ne.x() - sw.x(), 160);
    const QColor background = image.pixelColor(1, 1);
    int checked = 0;
    for (int y = ne.y() - 4; y <= sw.y() + 4; ++y)
        for (int x = sw.x() - 4; x <= ne.x() + 4; ++x) {
            const bool inside = x >= sw.x() + 3 && x <= ne.x() - 3 && y >= ne.y() + 3 && y <= sw.y() - 3;
            const bool beyond = x < sw.x() - 3 || x > ne.x() + 3 || y < ne.y() - 3 || y > sw.y() + 3;
            const bool hole = x > holeSw.x() + 3 && x < holeNe.x() - 3 && y > holeNe.y() + 3 && y < holeSw.y() - 3;
            const bool byHole =
                x >= holeSw.x() - 3 && x <= holeNe.x() + 3 && y >= holeNe.y() - 3 && y <= holeSw.y() + 3;
            const QColor shown = image.pixelColor(x, y);
            if ((inside && !byHole) || (hole || beyond)) {
                ++checked;
                ASSERT_TRUE(near(shown, inside && !byHole ? colour(1, 0, 0) : background))
                    << x << "," << y << ": " << describe(shown);
            }
        }
    EXPECT_GT(checked, 15000);
}
