// Frames of the 3D view (update pass, camera, render objects drawing from vertex buffers) against
// the same points drawn from one vertex buffer by a bare OpenGL widget of the same size, each frame
// finished and read back alike. The real terrain display ("Display/HeightDots" of the staged
// display module, its points coloured by height) against the bare draw of the same points with
// the same colours. Every side draws the same untimed frames first: Mesa's software renderer
// makes its binning memory over the first frames of a context, which is not a frame's cost.
#define GL_GLEXT_PROTOTYPES
#include <Hoxel/BoundingBox.hpp>
#include <Garbix/Bundle.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Lattix/Grid.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Scrivel/Scrivel.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/GLVertexBuffer.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Nerith/ViewCamera.hpp>
#include <Nerith/qVMainWindow.hpp>
// After the array headers, which Qt's keyword macros would spoil.
#include "FrameData.hpp"

#include <QStackedWidget>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

using namespace Wizt;
using Eagle::PhysicalSpace::point;

namespace {

using namespace framebench;

// Frames drawn untimed after the one that uploads the points, on every side alike.
constexpr int WarmUpFrames = 3;

template <class Frame> void warmUp(Frame frame)
{
    for (int i = 0; i < WarmUpFrames; ++i)
        frame();
}

class Dots : public VRenderObject {
public:
    explicit Dots(const std::vector<point>* points)
        : VRenderObject("Dots", 100, CreationPreferencesPtr()), points_(points)
    {
    }
    void environment_render(VRenderContext& context) const override
    {
        if (buffer_.uploads() == 0)
            buffer_.upload(points_->data(), points_->size());
        glColor3f(0.8f, 0.6f, 0.2f);
        buffer_.draw(context, GLVertexBuffer::Points);
    }
    bool getBoundingBox(const ValuePoolPtr&, Eagle::BoundingBox& box) const override
    {
        box.include(point(East, North, 300));
        box.include(point(East + 1000, North + 1000, 400));
        return true;
    }

private:
    const std::vector<point>* points_;
    mutable GLVertexBuffer buffer_;
};

// The view's window with the points, framed by "ViewAll".
struct Scene {
    explicit Scene(const std::vector<point>& points)
        : window(new VMainWindow(false, false, false, VMainWindow::ViewerCreationHook())),
          dots(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Dots(&points)))
    {
        window->createMetaViewers();
        window->getWidget()->getStack()->setCurrentIndex(0);
        window->getWidget()->resize(1000, 800);
        window->show();
        QApplication::processEvents();
        viewer = dynamic_cast<MonoViewer*>(VObject::find("MonoViewer").rawptr());
        viewer->viewAll();
        viewer->grabFrame(); // the upload
    }
    ~Scene() { window->remove(); }

    MainWindowPtr window;
    VObjectPtr dots;
    MonoViewer* viewer = nullptr;
};

void ViewerFrame(benchmark::State& state)
{
    app();
    const std::vector<point>& points = pointsOf(std::size_t(state.range(0)));
    Scene scene(points);
    warmUp([&] { scene.viewer->grabFrame(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.viewer->grabFrame());
    state.counters["points"] = double(points.size());
    state.counters["pixels"] = double(scene.viewer->getWidget()->width() * scene.viewer->getWidget()->height());
}

void BareFrame(benchmark::State& state)
{
    app();
    const std::vector<point>& points = pointsOf(std::size_t(state.range(0)));
    std::unique_ptr<BareView> view;
    {
        // The size and the view the viewer has.
        Scene scene(points);
        view = std::make_unique<BareView>(&points, scene.viewer->currentView());
        view->resize(scene.viewer->getWidget()->size());
    }
    view->show();
    QApplication::processEvents();
    view->grabFramebuffer(); // the upload
    warmUp([&] { view->grabFramebuffer(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(view->grabFramebuffer());
    state.counters["points"] = double(points.size());
    state.counters["pixels"] = double(view->width() * view->height());
}

// Offers a bundle on "spacetime", as a loaded bundle file does.
class BundleSource : public VObject {
public:
    BundleSource(const std::string& name, const Fiber::BundlePtr& bundle)
        : VObject(name, 0, CreationPreferencesPtr()), spacetime(this, "spacetime", bundle, CreationPreferencesPtr())
    {
    }
    VOutput<Fiber::BundlePtr> spacetime;
};

// The staged data and display modules, opened once for the process.
void openDisplayModules()
{
    static const int opened = [] {
        const std::string folder = QTARN_MODULE_FOLDER;
        return openModules(folder,
                           [folder](const char* file, bool isFolder) {
                               const std::string path = file;
                               return !isFolder && (path == folder + "/QuonTarnFields.so" ||
                                                    path == folder + "/QuonTarnDisplays.so");
                           },
                           false, {"QuonTarn"});
    }();
    if (opened != 2)
        std::fprintf(stderr, "FrameBench: the display modules of %s did not open\n", QTARN_MODULE_FOLDER);
}

// The points as the one fragment of the grid "myGrid" of a bundle.
Fiber::BundlePtr bundleOf(const std::vector<point>& points)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    const Fiber::Grid::Ref grid = (*bundle)[0.0]->newGrid("myGrid");
    const Fiber::Field::Ref positions((*grid->makeCartesianRepresentation(3, ""))[Fiber::FIBER_POSITIONS]);
    Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> array(
        static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
            new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(points.size()), Fiber::CreatorLink())));
    std::copy(points.begin(), points.end(), static_cast<point*>(array->getPtr()));
    positions->setPersistentData(Fiber::MemBase::ArrayRef(array), Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
    return bundle;
}

// The view's window with the points drawn by the terrain display, framed by "ViewAll".
struct DisplayScene {
    explicit DisplayScene(const std::vector<point>& points)
        : window(new VMainWindow(false, false, false, VMainWindow::ViewerCreationHook()))
    {
        openDisplayModules();
        window->createMetaViewers();
        window->getWidget()->getStack()->setCurrentIndex(0);
        window->getWidget()->resize(1000, 800);
        window->show();
        QApplication::processEvents();
        const VObjectPtr data(
            static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new BundleSource("Data", bundleOf(points))));
        data->enableRequestProcessing();
        VActionNotifier::VObjectCreation(data, Kelbo::Intercube(), CreatorRef());
        VNetwork::keep(data);
        // One-pixel dots, as the bare draw's.
        ScrivelInterface::execScript("Fiber/Grid GridOfData\nGridOfData.gridname=\"myGrid@myGrid\"\n"
                                     "GridOfData.spacetime=>Data.spacetime\nColormaps/Topographic TopographicColors\n"
                                     "Display/HeightDots Dots\nDots.sizescale=\"0.25\"\nDots.grid=>GridOfData.grid\n"
                                     "Dots.heightcolors=>TopographicColors\nGridOfData()\nDots()\n",
                                     "FrameBench");
        viewer = dynamic_cast<MonoViewer*>(VObject::find("MonoViewer").rawptr());
        viewer->viewAll();
        viewer->grabFrame(); // the upload
    }
    ~DisplayScene()
    {
        VNetwork::releaseAll();
        window->remove();
    }

    MainWindowPtr window;
    MonoViewer* viewer = nullptr;
};

void HeightDotsFrame(benchmark::State& state)
{
    app();
    const std::vector<point>& points = pointsOf(std::size_t(state.range(0)));
    DisplayScene scene(points);
    warmUp([&] { scene.viewer->grabFrame(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.viewer->grabFrame());
    state.counters["points"] = double(points.size());
    state.counters["pixels"] = double(scene.viewer->getWidget()->width() * scene.viewer->getWidget()->height());
}

// The peer of the display: the same points in colours by height, from two bare vertex buffers.
void BareColouredFrame(benchmark::State& state)
{
    app();
    const std::vector<point>& points = pointsOf(std::size_t(state.range(0)));
    const std::vector<float> rgba = coloursByHeight(points);
    std::unique_ptr<BareView> view;
    {
        DisplayScene scene(points);
        view = std::make_unique<BareView>(&points, scene.viewer->currentView(), &rgba);
        view->resize(scene.viewer->getWidget()->size());
    }
    view->show();
    QApplication::processEvents();
    view->grabFramebuffer(); // the upload
    warmUp([&] { view->grabFramebuffer(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(view->grabFramebuffer());
    state.counters["points"] = double(points.size());
    state.counters["pixels"] = double(view->width() * view->height());
}

} // namespace

// A fixed number of timed frames per run, the same on every side: each run makes its scene and uploads
// anew, so no run is spent only on guessing the count. The sides take turns.
int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    for (const int64_t points : {1000000, 10000000}) {
        const auto frames = [=](benchmark::internal::Benchmark* b) {
            b->Arg(points)->Iterations(points > 1000000 ? 3 : 8)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        const std::string n = "/" + std::to_string(points);
        bench::pair("HeightDots" + n, {{"display", HeightDotsFrame}, {"bare", BareColouredFrame}}, frames);
        bench::pair("Viewer" + n, {{"viewer", ViewerFrame}, {"bare", BareFrame}}, frames);
    }
    return bench::run();
}
