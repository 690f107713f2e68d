#pragma once
// What the frame benchmarks share: the Qt application, a terrain of random points over 1 km² at
// Gauss-Krueger magnitudes, and the peer of every measurement, a bare OpenGL widget that draws
// points from one vertex buffer (and a colour per point from a second) with a fixed view. It brings
// Qt's keyword macros, so it comes after the array headers.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/View.hpp>

#include <QApplication>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glext.h>

#include <clocale>
#include <map>
#include <random>
#include <vector>

namespace framebench {

using Eagle::PhysicalSpace::point;

// The terrain's south-west corner; it spans 1000 m east and north, heights 300 to 400.
constexpr double East = 4512000, North = 5612000;

inline QApplication& app()
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("FrameBench"), nullptr};
    static QApplication* application = [] {
        auto* made = new QApplication(argc, argv);
        // Qt takes the user's locale; the program sets numbers back to "C" at start, and so do the
        // benchmarks that stand in for it, whose input files are written with printf.
        std::setlocale(LC_NUMERIC, "C");
        return made;
    }();
    return *application;
}

inline std::vector<point> terrain(std::size_t n)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> across(0, 1000), up(300, 400);
    std::vector<point> points(n);
    for (point& p : points)
        p = point(East + across(random), North + across(random), up(random));
    return points;
}

// The terrain of n points, made once per process.
inline const std::vector<point>& pointsOf(std::size_t n)
{
    static std::map<std::size_t, std::vector<point>> made;
    auto& points = made[n];
    if (points.empty())
        points = terrain(n);
    return points;
}

// One colour per point by height, as RGBA floats.
inline std::vector<float> coloursByHeight(const std::vector<point>& points)
{
    std::vector<float> rgba(points.size() * 4);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float t = float((points[i][2] - 300) / 100);
        const float c[4] = {0.2f + 0.7f * t, 0.6f, 0.3f * (1 - t), 1};
        std::copy(c, c + 4, rgba.begin() + std::ptrdiff_t(i * 4));
    }
    return rgba;
}

// The peer: the points as floats relative to the terrain's middle in one buffer, made at the first
// frame after `setData`, drawn with the view's matrices.
class BareView : public QOpenGLWidget {
public:
    BareView(const std::vector<point>* points, const Wizt::View& view, const std::vector<float>* rgba = nullptr)
        : points_(points), rgba_(rgba), view_(view)
    {
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(24);
        setFormat(format);
    }
    ~BareView() override
    {
        makeCurrent();
        release();
        doneCurrent();
    }

    // New points (and colours) for the next frame, which uploads them.
    void setData(const std::vector<point>* points, const std::vector<float>* rgba)
    {
        makeCurrent();
        release();
        doneCurrent();
        points_ = points;
        rgba_ = rgba;
    }

    void paintGL() override
    {
        if (!buffer_)
            upload();
        glClearColor(0.18f, 0.2f, 0.24f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The depth test the viewer draws with.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(view_.getProjection().data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(
            Wizt::multiply(view_.getModelView(), Wizt::translationMatrix(East + 500, North + 500, 350)).data());
        glColor3f(0.8f, 0.6f, 0.2f);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        if (colours_) {
            glBindBuffer(GL_ARRAY_BUFFER, colours_);
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_FLOAT, 0, nullptr);
        }
        glDrawArrays(GL_POINTS, 0, GLsizei(points_ ? points_->size() : 0));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

private:
    void upload()
    {
        std::vector<float> relative;
        if (points_) {
            relative.reserve(points_->size() * 3);
            for (const point& p : *points_) {
                relative.push_back(float(p[0] - East - 500));
                relative.push_back(float(p[1] - North - 500));
                relative.push_back(float(p[2] - 350));
            }
        }
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(relative.size() * sizeof(float)), relative.data(), GL_STATIC_DRAW);
        if (rgba_) {
            glGenBuffers(1, &colours_);
            glBindBuffer(GL_ARRAY_BUFFER, colours_);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rgba_->size() * sizeof(float)), rgba_->data(), GL_STATIC_DRAW);
        }
    }
    void release()
    {
        if (buffer_)
            glDeleteBuffers(1, &buffer_);
        if (colours_)
            glDeleteBuffers(1, &colours_);
        buffer_ = colours_ = 0;
    }

    const std::vector<point>* points_;
    const std::vector<float>* rgba_;
    Wizt::View view_;
    GLuint buffer_ = 0;
    GLuint colours_ = 0;
};

} // namespace framebench
