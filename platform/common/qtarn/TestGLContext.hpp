#pragma once
// An OpenGL context of a test's own (compatibility profile, Mesa under the Xvfb of scripts/test),
// drawing into a framebuffer object of the test's own: pixel checks read that, never the screen,
// which other tests share.
#include <qtarn/TestApplication.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <dlfcn.h>

#include <memory>

namespace qtarn {

class TestGLContext {
public:
    TestGLContext(int width, int height)
    {
        if (!QGuiApplication::instance())
            testApplication<QGuiApplication>("TestGLContext");
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(24);
        // Made once the application is there: a surface takes the application's screen.
        surface_ = std::make_unique<QOffscreenSurface>();
        context_ = std::make_unique<QOpenGLContext>();
        surface_->setFormat(format);
        surface_->create();
        context_->setFormat(format);
        if (!context_->create() || !context_->makeCurrent(surface_.get()))
            return;
        // Mesa's driver stays loaded, so its allocations are matched by the leak check's list.
        static void* keep = dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        (void)keep;
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
        fbo_->bind();
        glViewport(0, 0, width, height);
    }

    ~TestGLContext()
    {
        if (fbo_) {
            context_->makeCurrent(surface_.get());
            fbo_.reset();
        }
        context_->doneCurrent();
    }

    TestGLContext(const TestGLContext&) = delete;
    TestGLContext& operator=(const TestGLContext&) = delete;

    bool valid() const { return fbo_ && fbo_->isValid(); }
    // What the framebuffer holds, top row first.
    QImage image() const { return fbo_ ? fbo_->toImage() : QImage(); }

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};

} // namespace qtarn
