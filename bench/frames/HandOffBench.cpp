// The time from "Zur 3D Anzeige" to the first frame of the 3D view with an imported point cloud of
// 1e6 and 1e7 points, in the program's own window and import page: the hand-off runs the staged
// start-up script and the view scripts with the staged modules and measuring tools, the cloud's
// bundle file is read, its display colours the points by height and uploads them, and the frame is
// drawn and read back. The peer reads the same points from the same file with HDF5 alone, colours
// them by height and draws them from two bare vertex buffers, drawn and read back alike. Both read
// the file from the page cache: a hand-off before the measurement has read it once.
#include "../common/Pairs.hpp"
#include "FrameData.hpp"
#include "QuonImporter.hpp"
#include "ViewerCreation.hpp"

#include <Hoxel/BoundingBox.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Garbix/GridSelector.hpp>
#include <Kelbo/Environment.hpp>
#include <VandrelGrid/AsciiGrid.hpp>
#include <Tornwick/LODtoTIN.hpp>
#include <Umrissa/ShapefileToF5.hpp>
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VTypedValueBase.hpp>
#include <Nerith/qVMainWindow.hpp>
#include <qtarn/DialogAnswers.hpp>
#include <qtarn/TestShapefiles.hpp>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>

#include <hdf5.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

using namespace framebench;

namespace {

using Clock = std::chrono::steady_clock;

static_assert(sizeof(point) == 3 * sizeof(double), "points are read as three doubles");

const std::string CloudDisplay = "ImportedPointCloudDots\x1fGridOfPointCloud";

void fail(benchmark::State& state, const std::string& why)
{
    state.SkipWithError(why.c_str());
}

// The staged modules and measuring tools, opened once for the process as the program opens them,
// and the staged start-up script beside this executable, where the hand-off reads it.
bool stageProgram()
{
    static const bool ready = [] {
        const std::string folder = QTARN_STAGE_BIN, tools = QTARN_GAUGEWORK;
        const int opened =
            Wizt::openModules(folder,
                              [folder, tools](const char* file, bool isFolder) {
                                  const std::string path = file;
                                  return !isFolder && (path == tools || path == folder + "/QuonTarnFields.so" ||
                                                       path == folder + "/QuonTarnDisplays.so" ||
                                                       path == folder + "/QuonTarnUtilities.so");
                              },
                              false, {"Qt5Tarn", "Marivolt", "QuonTarn"});
        const QString startup = QString::fromStdString(Kelbo::getExecutableDir()) + "/quontarnstartup.vis";
        QFile::remove(startup);
        return opened == 4 && QFile::copy(QTARN_STAGE_BIN "/quontarnstartup.vis", startup);
    }();
    return ready;
}

// The size of a project: terrain model cells along each side (over the same square kilometre) and
// LOD1 buildings.
struct ProjectSize {
    int terrainCells = 10;
    int buildings = 0;
};

// A project "Nord" in a folder of its own: a terrain model under the cloud, the buildings (squares
// in rows over the same ground, imported from a shapefile as the import page imports them) and the
// cloud imported from column text as the import page imports it. The program's settings lie there
// too, with a second project "Klein" of a 10 x 10 terrain alone.
struct Project {
    QTemporaryDir folder;
    std::string error;

    Project(const std::vector<point>& cloud, const ProjectSize& size)
    {
        error = terrainModel(size.terrainCells, directory());
        if (error.empty())
            error = terrainModel(10, root() + "/DATA/Klein/GK");
        if (error.empty())
            error = buildings(size.buildings);
        if (!error.empty())
            return;
        const std::string text = (folder.path() + "/wolke.txt").toStdString();
        if (std::FILE* f = std::fopen(text.c_str(), "w")) {
            for (const point& p : cloud)
                std::fprintf(f, "%.3f %.3f %.3f\n", p[0], p[1], p[2]);
            std::fclose(f);
        }
        Kelbo::StringListPtr files(new Kelbo::StringList);
        files->append(text);
        Tornwick::ColumnAsciiToPointCloudF5 converter(true);
        if (converter.convertASCIIToF5(files, cloudFile(), 0, {}) != Tornwick::ConversionDone)
            error = "the point cloud could not be imported";
        QFile::remove(QString::fromStdString(text));
    }

    QString root() const { return folder.path() + "/root"; }
    QString directory() const { return root() + "/DATA/Nord/GK"; }
    std::string cloudFile() const { return (directory() + "/PointCloud.f5").toStdString(); }
    std::string file(const char* name) const { return (directory() + "/" + name).toStdString(); }

private:
    // Cells of 1000 / cells metres, heights rising gently to the north-east.
    std::string terrainModel(int cells, const QString& into) const
    {
        QDir().mkpath(into);
        const std::string grid = (folder.path() + "/gelaende.asc").toStdString();
        if (std::FILE* f = std::fopen(grid.c_str(), "w")) {
            std::fprintf(f, "ncols %d\nnrows %d\nxllcorner %.0f\nyllcorner %.0f\ncellsize %g\nNODATA_value -9999\n",
                         cells, cells, East, North, 1000.0 / cells);
            for (int row = 0; row < cells; ++row)
                for (int column = 0; column < cells; ++column)
                    std::fprintf(f, "%.2f%c", 300 + 20.0 * (row + column) / cells, column == cells - 1 ? '\n' : ' ');
            std::fclose(f);
        }
        const std::string problem = Marivolt::convertAsciiGridsToDGM({grid}, (into + "/DGM.f5").toStdString(), {});
        QFile::remove(QString::fromStdString(grid));
        return problem;
    }

    // Squares of 6 m in rows 10 m apart, 8 to 20 m high.
    std::string buildings(int count) const
    {
        if (count == 0)
            return std::string();
        const int side = int(std::ceil(std::sqrt(double(count))));
        std::vector<qtarn::TestShape> shapes;
        for (int i = 0; i < count; ++i)
            shapes.push_back(
                {{qtarn::rectangle(East + 10.0 * (i % side), North + 10.0 * (i / side), 6, 6)}, 8.0 + i % 13});
        ConversionArgs args;
        args.inputFile = qtarn::writeShapefile((folder.path() + "/haeuser").toStdString(), SHPT_POLYGON, shapes);
        args.outputFile = file("LOD_temp00000000.f5");
        args.gridName = "Buildings";
        const std::string problem = ShapefileToF5(args, {});
        if (!problem.empty())
            return problem;
        Kelbo::StringListPtr files(new Kelbo::StringList);
        files->append(args.outputFile);
        return Tornwick::convertLOD1toTIN(files, file("LOD.f5"), {}, "BuildingsLOD") == 0
                   ? std::string()
                   : "the buildings could not be triangulated";
    }
};

// The project of the terrain of n points, made once per process for each size.
const Project& projectOf(std::size_t n, const ProjectSize& size = ProjectSize())
{
    static std::map<std::tuple<std::size_t, int, int>, std::unique_ptr<Project>> made;
    std::unique_ptr<Project>& project = made[{n, size.terrainCells, size.buildings}];
    if (!project)
        project = std::make_unique<Project>(pointsOf(n), size);
    return *project;
}

// The project of the users: 1000 x 1000 terrain cells and 10 000 buildings.
const ProjectSize BigProject{1000, 10000};

// Counts the frames a widget paints.
struct FrameCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The program's window with its import page in front, as a user has it before the hand-off.
struct Program {
    Wizt::MainWindowPtr window;
    QPointer<QuonImporter> page;
    Wizt::MonoViewer* viewer = nullptr;
    QPushButton* proceed = nullptr;
    FrameCounter frames;

    explicit Program(const Project& project, const QString& current = "Nord")
    {
        QCoreApplication::setOrganizationName("OQX");
        QCoreApplication::setApplicationName("QuonTarn");
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, project.folder.path() + "/cfg");
        QSettings().setValue("CurrentProjectRegion", current);
        window = Wizt::MainWindowPtr(new Wizt::VMainWindow(false, false, false, createProgramViewers));
        window->createMetaViewers();
        page = new QuonImporter(Wizt::MainWindowRef(window), QDir(project.root()), nullptr);
        QStackedWidget* stack = window->getWidget()->getStack();
        stack->addWidget(new QWidget);
        stack->addWidget(page);
        stack->setCurrentIndex(2);
        window->getWidget()->resize(1000, 800);
        window->show();
        QApplication::processEvents();
        page->updateDataReadyness();
        viewer = dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
        if (viewer)
            viewer->getWidget()->installEventFilter(&frames);
        for (QPushButton* button : page->findChildren<QPushButton*>())
            if (button->text() == "Zur 3D Anzeige")
                proceed = button;
    }
    ~Program()
    {
        Wizt::VNetwork::releaseAll();
        window->remove();
        QApplication::processEvents();
    }

    // Whether the measuring tools take clicks: their buttons are on the tool bar and their rows in
    // the panel.
    bool toolsShown() const
    {
        Wizt::qVMainWindow* widget = window->getWidget();
        const QPointer<QToolBar> bar = widget->getToolBar("Buttons");
        bool button = false;
        for (QAction* action : bar ? bar->actions() : QList<QAction*>())
            button = button || action->objectName() == "Linienmessung.setP0";
        return button && bar->isVisible() && widget->getImportancePanel()->isVisible() &&
               widget->getImportancePanel()->findChild<QWidget*>("Linienmessung.snap");
    }

    // From the first frame until the tools take clicks, a click on the line tool's first button
    // taken (the frame it asks for is drawn after); false when that takes a minute.
    bool untilToolsTakeClicks() const
    {
        const Clock::time_point until = Clock::now() + std::chrono::minutes(1);
        while (!toolsShown()) {
            if (Clock::now() > until)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (QAction* action : window->getWidget()->getToolBar("Buttons")->actions())
            if (action->objectName() == "Linienmessung.setP0")
                action->trigger();
        return true;
    }
};

// What the cloud's display shows after the frame: its point count and box; empty when it shows none.
std::string shownCloud(const Program& program, uint64_t& points, Eagle::BoundingBox& box)
{
    const Wizt::VObjectPtr display = Wizt::VObject::find(CloudDisplay);
    const auto* drawn = dynamic_cast<const Wizt::VRenderObject*>(display.rawptr());
    if (!drawn)
        return "the hand-off made no display of the point cloud";
    const Wizt::ValuePoolPtr& pool = program.viewer->getValuePool();
    Fiber::GridSelector selector;
    const Wizt::ParameterPtr output = display->getOutput("VisibleGrid");
    const Wizt::ValueBasePtr value = output ? output->getValueBase(pool, std::string(), false) : Wizt::ValueBasePtr();
    const auto* typed = dynamic_cast<const Wizt::VTypedValueBase<Fiber::GridSelector>*>(value.rawptr());
    if (!typed || !typed->getValue(selector) || !selector.bundle)
        return "the point cloud's display shows no grid";
    const Fiber::Grid::Ref grid = selector.bundle->findMostRecentGrid(0, selector.gridname);
    points = Fiber::countElements(grid ? grid->CartesianPositions() : Fiber::Field::Ref());
    if (!drawn->getBoundingBox(pool, box))
        return "the point cloud's display has no box";
    return std::string();
}

// The vertices of a grid as the converter wrote them, every fragment of its positions in the order
// they were written, read with HDF5 alone and appended; false when they cannot be read.
bool readPositions(const std::string& file, const std::string& grid, std::vector<point>& points)
{
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0)
        return false;
    const std::string path = "/T=0/" + grid + "/Skeleton_0_0/Cartesian/Positions";
    const hid_t group = H5Gopen2(f, path.c_str(), H5P_DEFAULT);
    struct Fragments {
        std::vector<hid_t> sets;
        hsize_t points = 0;
    } fragments;
    if (group >= 0)
        H5Literate(
            group, H5_INDEX_CRT_ORDER, H5_ITER_INC, nullptr,
            [](hid_t g, const char* name, const H5L_info_t*, void* data) -> herr_t {
                auto& found = *static_cast<Fragments*>(data);
                const hid_t set = H5Dopen2(g, name, H5P_DEFAULT);
                const hid_t space = set >= 0 ? H5Dget_space(set) : -1;
                const hssize_t n = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
                if (space >= 0)
                    H5Sclose(space);
                if (n < 0)
                    return -1;
                found.sets.push_back(set);
                found.points += hsize_t(n);
                return 0;
            },
            &fragments);
    const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(point));
    H5Tinsert(memory, "x", 0, H5T_NATIVE_DOUBLE);
    H5Tinsert(memory, "y", sizeof(double), H5T_NATIVE_DOUBLE);
    H5Tinsert(memory, "z", 2 * sizeof(double), H5T_NATIVE_DOUBLE);
    std::size_t at = points.size();
    points.resize(at + fragments.points);
    bool ok = group >= 0;
    for (const hid_t set : fragments.sets) {
        const hid_t space = H5Dget_space(set);
        const hssize_t n = H5Sget_simple_extent_npoints(space);
        ok = ok && H5Dread(set, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, points.data() + at) >= 0;
        at += std::size_t(n);
        H5Sclose(space);
        H5Dclose(set);
    }
    H5Tclose(memory);
    if (group >= 0)
        H5Gclose(group);
    H5Fclose(f);
    return ok;
}

// The points of "myGrid" of the cloud; none when they cannot be read.
std::vector<point> readCloud(const std::string& file)
{
    std::vector<point> points;
    if (!readPositions(file, "myGrid", points))
        points.clear();
    return points;
}

void boxOf(const std::vector<point>& points, Eagle::BoundingBox& box)
{
    for (const point& p : points)
        box.include(p);
}

bool sameBox(const Eagle::BoundingBox& a, const Eagle::BoundingBox& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.lower()[k] != b.lower()[k] || a.upper()[k] != b.upper()[k])
            return false;
    return true;
}

// Pixels of the frame that are not the background.
int drawnPixels(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != background ? 1 : 0;
    return n;
}

// The program staged and the project of the benchmark's point count made; null when either failed.
const Project* prepare(benchmark::State& state, const ProjectSize& size = ProjectSize())
{
    app();
    if (!stageProgram()) {
        fail(state, "the staged modules or start-up script are missing in " QTARN_STAGE_BIN);
        return nullptr;
    }
    const Project& project = projectOf(std::size_t(state.range(0)), size);
    if (!project.error.empty()) {
        fail(state, project.error);
        return nullptr;
    }
    return &project;
}

void HandOffToFirstFrame(benchmark::State& state)
{
    const Project* made = prepare(state);
    if (!made)
        return;
    const Project& project = *made;
    const std::vector<point>& cloud = pointsOf(std::size_t(state.range(0)));
    Eagle::BoundingBox expected;
    boxOf(readCloud(project.cloudFile()), expected);
    qtarn::DialogAnswerer answers;
    answers.startAnswering();
    for (auto _ : state) {
        Program program(project);
        if (!program.viewer || !program.proceed)
            return fail(state, "the window has no 3D view or no button \"Zur 3D Anzeige\"");
        const Clock::time_point start = Clock::now();
        program.proceed->click();
        const QImage frame = program.viewer->grabFrame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

        uint64_t points = 0;
        Eagle::BoundingBox box;
        const std::string problem = shownCloud(program, points, box);
        if (!problem.empty())
            return fail(state, problem);
        if (points != cloud.size() || !sameBox(box, expected))
            return fail(state, "the 3D view shows " + std::to_string(points) + " points, not the cloud's");
        if (!answers.seen.empty())
            return fail(state, "the hand-off showed a message box");
        state.counters["pixels drawn"] = double(drawnPixels(frame));
        state.counters["pixels"] = double(frame.width() * frame.height());
    }
    state.counters["points"] = double(cloud.size());
}

// The peer's widget, shown and drawn once, with the view and size of the 3D view after a hand-off,
// which also reads the files once; null after a failure.
std::unique_ptr<BareView> bareView(benchmark::State& state, const Project& project)
{
    std::unique_ptr<BareView> view;
    {
        Program program(project);
        if (!program.viewer || !program.proceed) {
            fail(state, "the window has no 3D view or no button \"Zur 3D Anzeige\"");
            return view;
        }
        program.proceed->click();
        program.viewer->grabFrame();
        view = std::make_unique<BareView>(nullptr, program.viewer->currentView());
        view->resize(program.viewer->getWidget()->size());
    }
    view->show();
    QApplication::processEvents();
    view->grabFramebuffer();
    return view;
}

void BareReadAndFirstFrame(benchmark::State& state)
{
    const Project* made = prepare(state);
    if (!made)
        return;
    const Project& project = *made;
    const std::vector<point>& cloud = pointsOf(std::size_t(state.range(0)));
    const std::unique_ptr<BareView> view = bareView(state, project);
    if (!view)
        return;
    Eagle::BoundingBox expected;
    boxOf(readCloud(project.cloudFile()), expected);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::vector<point> points = readCloud(project.cloudFile());
        const std::vector<float> rgba = coloursByHeight(points);
        view->setData(&points, &rgba);
        const QImage frame = view->grabFramebuffer();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        Eagle::BoundingBox box;
        boxOf(points, box);
        if (points.size() != cloud.size() || !sameBox(box, expected))
            return fail(state, "HDF5 read " + std::to_string(points.size()) + " points, not the cloud's");
        state.counters["pixels drawn"] = double(drawnPixels(frame));
        state.counters["pixels"] = double(frame.width() * frame.height());
        view->setData(nullptr, nullptr);
    }
    state.counters["points"] = double(cloud.size());
}

// The grids of the big project's files that its 3D view shows.
const char* const ShownGrids[][2] = {
    {"DGM.f5", "DigitalElevationModel_Pointcloud"}, {"LOD.f5", "BuildingsLOD"}, {"PointCloud.f5", "myGrid"}};

// Times the hand-off of the program, whose page shows the big project, up to a view whose tools take
// clicks; the first frame's time as a counter. The view as the tools took the click is kept in the
// file `picture`, for a person to look at. False after a failure.
bool handOffToTools(benchmark::State& state, const Program& program, const Eagle::BoundingBox& expected,
                    const qtarn::DialogAnswerer& answers, const QString& picture)
{
    if (!program.viewer || !program.proceed) {
        fail(state, "the window has no 3D view or no button \"Zur 3D Anzeige\"");
        return false;
    }
    const Clock::time_point start = Clock::now();
    program.proceed->click();
    // The window goes on as the program's event loop takes it on. (The status bar, which shows each
    // statement, has the view drawn once while the scripts begin, before there are data.)
    const int framesBefore = program.frames.count;
    while (program.frames.count == framesBefore && Clock::now() - start < std::chrono::minutes(1))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const Clock::time_point first = Clock::now();
    if (!program.untilToolsTakeClicks()) {
        fail(state, "the measuring tools took no clicks within a minute");
        return false;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["first frame s"] = std::chrono::duration<double>(first - start).count();
    QApplication::processEvents();
    const QImage frame = program.viewer->grabFrame();
    uint64_t points = 0;
    Eagle::BoundingBox box;
    const std::string problem = shownCloud(program, points, box);
    if (!problem.empty()) {
        fail(state, problem);
        return false;
    }
    if (points != pointsOf(std::size_t(state.range(0))).size() || !sameBox(box, expected)) {
        fail(state, "the 3D view shows " + std::to_string(points) + " points, not the cloud's");
        return false;
    }
    if (!answers.seen.empty()) {
        fail(state, "the hand-off showed a message box");
        return false;
    }
    state.counters["pixels drawn"] = double(drawnPixels(frame));
    frame.save(picture);
    return true;
}

// The big project opened from the import page of a fresh window, or, switching, chosen on the
// import page while the 3D view shows a small one and then opened.
void openBigProject(benchmark::State& state, bool switching)
{
    const Project* made = prepare(state, BigProject);
    if (!made)
        return;
    const Project& project = *made;
    Eagle::BoundingBox expected;
    boxOf(readCloud(project.cloudFile()), expected);
    qtarn::DialogAnswerer answers;
    answers.startAnswering();
    const QString picture = QString::fromStdString(Kelbo::getExecutableDir()) +
                            (switching ? "/SwitchToTools-" : "/HandOffToTools-") + QString::number(state.range(0)) +
                            ".png";
    for (auto _ : state) {
        Program program(project, switching ? "Klein" : "Nord");
        if (switching) {
            auto* projects = program.page ? program.page->findChild<QComboBox*>("QuonImporter") : nullptr;
            if (!program.proceed || !projects || projects->findText("Nord") < 0)
                return fail(state, "the import page offers no project \"Nord\"");
            program.proceed->click();
            program.viewer->grabFrame();
            if (!program.untilToolsTakeClicks())
                return fail(state, "the small project's tools took no clicks within a minute");
            program.page->ViewDataImporter();
            projects->setCurrentIndex(projects->findText("Nord"));
            emit projects->textActivated("Nord");
            QApplication::processEvents();
        }
        if (!handOffToTools(state, program, expected, answers, picture))
            return;
    }
}

void HandOffToTools(benchmark::State& state)
{
    openBigProject(state, false);
}

void SwitchToTools(benchmark::State& state)
{
    openBigProject(state, true);
}

// The peer of both: the positions of the three files read with HDF5 alone, coloured by height,
// uploaded and drawn in one frame.
void BareReadAllAndFirstFrame(benchmark::State& state)
{
    const Project* made = prepare(state, BigProject);
    if (!made)
        return;
    const Project& project = *made;
    const std::unique_ptr<BareView> view = bareView(state, project);
    if (!view)
        return;
    std::size_t expected = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::vector<point> points;
        bool ok = true;
        for (const auto& [file, grid] : ShownGrids)
            ok = readPositions(project.file(file), grid, points) && ok;
        const std::vector<float> rgba = coloursByHeight(points);
        view->setData(&points, &rgba);
        const QImage frame = view->grabFramebuffer();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok || (expected && points.size() != expected))
            return fail(state, "HDF5 read " + std::to_string(points.size()) + " points, not the files'");
        expected = points.size();
        state.counters["pixels drawn"] = double(drawnPixels(frame));
        view->setData(nullptr, nullptr);
    }
    state.counters["points"] = double(expected);
}

} // namespace

// Each side's run is one hand-off or read; the sides take turns, round by round.
int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
    };
    const std::initializer_list<int64_t> points = {1000000, 10000000};
    bench::pairs("HandOffToTools", {{"hand-off", HandOffToTools}, {"bare", BareReadAllAndFirstFrame}}, points, once);
    bench::pairs("SwitchToTools", {{"switch", SwitchToTools}, {"bare", BareReadAllAndFirstFrame}}, points, once);
    bench::pairs("HandOffToFirstFrame", {{"hand-off", HandOffToFirstFrame}, {"bare", BareReadAndFirstFrame}}, points,
                 once);
    return bench::run();
}
