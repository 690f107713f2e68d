// Frames of the 3D view (update pass, camera, render objects drawing from vertex buffers) against
// the same points drawn from one vertex buffer by a bare OpenGL widget of the same size, each frame
// finished and read back alike.
#define GL_GLEXT_PROTOTYPES
#include <Eagle/BoundingBox.hpp>
#include <Wizt/GLVertexBuffer.hpp>
#include <Wizt/MonoViewer.hpp>
#include <Wizt/VMainWindow.hpp>
#include <Wizt/VRenderObject.hpp>
#include <Wizt/ViewCamera.hpp>
#include <Wizt/qVMainWindow.hpp>

#include <QApplication>
#include <QOpenGLWidget>
#include <QStackedWidget>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glext.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

using namespace Wizt;
using Eagle::PhysicalSpace::point;

namespace {

constexpr double East = 4512000, North = 5612000;

std::vector<point> terrain(std::size_t n)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> across(0, 1000), up(300, 400);
    std::vector<point> points(n);
    for (point& p : points)
        p = point(East + across(random), North + across(random), up(random));
    return points;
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

// The peer: one buffer of floats relative to the data's middle, drawn with a fixed matrix.
class BareView : public QOpenGLWidget {
public:
    BareView(const std::vector<point>* points, const View& view) : points_(points), view_(view)
    {
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(24);
        setFormat(format);
    }
    void paintGL() override
    {
        if (!buffer_) {
            std::vector<float> relative;
            relative.reserve(points_->size() * 3);
            for (const point& p : *points_) {
                relative.push_back(float(p[0] - East - 500));
                relative.push_back(float(p[1] - North - 500));
                relative.push_back(float(p[2] - 350));
            }
            glGenBuffers(1, &buffer_);
            glBindBuffer(GL_ARRAY_BUFFER, buffer_);
            glBufferData(GL_ARRAY_BUFFER, relative.size() * sizeof(float), relative.data(), GL_STATIC_DRAW);
        }
        glClearColor(0.18f, 0.2f, 0.24f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(view_.getProjection().data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(multiply(view_.getModelView(), translationMatrix(East + 500, North + 500, 350)).data());
        glColor3f(0.8f, 0.6f, 0.2f);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawArrays(GL_POINTS, 0, GLsizei(points_->size()));
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

private:
    const std::vector<point>* points_;
    View view_;
    GLuint buffer_ = 0;
};

QApplication& app()
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("FrameBench"), nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

const std::vector<point>& pointsOf(std::size_t n)
{
    static std::map<std::size_t, std::vector<point>> made;
    auto& points = made[n];
    if (points.empty())
        points = terrain(n);
    return points;
}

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
    view->grabFramebuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(view->grabFramebuffer());
    state.counters["points"] = double(points.size());
    state.counters["pixels"] = double(view->width() * view->height());
}

} // namespace

BENCHMARK(ViewerFrame)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareFrame)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
