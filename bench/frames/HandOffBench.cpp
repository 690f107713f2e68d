// The time from "Zur 3D Anzeige" to the first frame of the 3D view with an imported point cloud of
// 1e6 and 1e7 points, in the program's own window and import page: the hand-off runs the staged
// start-up script and the view scripts with the staged modules and measuring tools, the cloud's
// bundle file is read, its display colours the points by height and uploads them, and the frame is
// drawn and read back. The peer reads the same points from the same file with HDF5 alone, colours
// them by height and draws them from two bare vertex buffers, drawn and read back alike. Both read
// the file from the page cache: a hand-off before the measurement has read it once.
#include "FrameData.hpp"
#include "QuonImporter.hpp"
#include "ViewerCreation.hpp"

#include <Eagle/BoundingBox.hpp>
#include <Fiber/BoundingBoxes.hpp>
#include <Fiber/GridSelector.hpp>
#include <Kelbo/Environment.hpp>
#include <Marivolt/AsciiGrid.hpp>
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Wizt/ModuleLoader.hpp>
#include <Wizt/MonoViewer.hpp>
#include <Wizt/VMainWindow.hpp>
#include <Wizt/VNetwork.hpp>
#include <Wizt/VRenderObject.hpp>
#include <Wizt/VTypedValueBase.hpp>
#include <Wizt/qVMainWindow.hpp>
#include <qtarn/DialogAnswers.hpp>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

using namespace framebench;

namespace {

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

// A project "Nord" in a folder of its own: a terrain model of 10 x 10 cells under the cloud and the
// cloud imported from column text as the import page imports it. The program's settings lie there
// too.
struct Project {
    QTemporaryDir folder;
    std::string error;

    explicit Project(const std::vector<point>& cloud)
    {
        QDir().mkpath(directory());
        const std::string grid = (folder.path() + "/gelaende.asc").toStdString();
        if (std::FILE* f = std::fopen(grid.c_str(), "w")) {
            std::fprintf(f, "ncols 10\nnrows 10\nxllcorner %.0f\nyllcorner %.0f\ncellsize 100\nNODATA_value -9999\n",
                         East, North);
            for (int row = 0; row < 10; ++row)
                for (int column = 0; column < 10; ++column)
                    std::fprintf(f, "%d%c", 300 + row + column, column == 9 ? '\n' : ' ');
            std::fclose(f);
        }
        error = Marivolt::convertAsciiGridsToDGM({grid}, (directory() + "/DGM.f5").toStdString(), {});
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
};

// The project of the terrain of n points, made once per process.
const Project& projectOf(std::size_t n)
{
    static std::map<std::size_t, std::unique_ptr<Project>> made;
    std::unique_ptr<Project>& project = made[n];
    if (!project)
        project = std::make_unique<Project>(pointsOf(n));
    return *project;
}

// The program's window with its import page in front, as a user has it before the hand-off.
struct Program {
    Wizt::MainWindowPtr window;
    QPointer<QuonImporter> page;
    Wizt::MonoViewer* viewer = nullptr;
    QPushButton* proceed = nullptr;

    explicit Program(const Project& project)
    {
        QCoreApplication::setOrganizationName("OQX");
        QCoreApplication::setApplicationName("QuonTarn");
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, project.folder.path() + "/cfg");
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

// The points of "myGrid" as the import wrote them, every fragment of its positions in the order
// they were written, read with HDF5 alone.
std::vector<point> readCloud(const std::string& file)
{
    std::vector<point> points;
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0)
        return points;
    const hid_t group = H5Gopen2(f, "/T=0/myGrid/Skeleton_0_0/Cartesian/Positions", H5P_DEFAULT);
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
    points.resize(fragments.points);
    std::size_t at = 0;
    bool ok = true;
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
    if (!ok)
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

using Clock = std::chrono::steady_clock;

// The program staged and the project of the benchmark's point count made; null when either failed.
const Project* prepare(benchmark::State& state)
{
    app();
    if (!stageProgram()) {
        fail(state, "the staged modules or start-up script are missing in " QTARN_STAGE_BIN);
        return nullptr;
    }
    const Project& project = projectOf(std::size_t(state.range(0)));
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

void BareReadAndFirstFrame(benchmark::State& state)
{
    const Project* made = prepare(state);
    if (!made)
        return;
    const Project& project = *made;
    const std::vector<point>& cloud = pointsOf(std::size_t(state.range(0)));
    // The view and size of the 3D view after a hand-off, which also reads the file once.
    std::unique_ptr<BareView> view;
    {
        Program program(project);
        if (!program.viewer || !program.proceed)
            return fail(state, "the window has no 3D view or no button \"Zur 3D Anzeige\"");
        program.proceed->click();
        program.viewer->grabFrame();
        view = std::make_unique<BareView>(nullptr, program.viewer->currentView());
        view->resize(program.viewer->getWidget()->size());
    }
    view->show();
    QApplication::processEvents();
    view->grabFramebuffer();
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

} // namespace

BENCHMARK(HandOffToFirstFrame)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BareReadAndFirstFrame)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
