/*
 * Holds what one rendering pass needs (value pool, view, optional basin) and derives from the
 * view's look-at point an origin snapped to a grid. ModelViewMatrixState loads the view's matrices
 * into OpenGL for as long as it lives, so the GL context must be current when it is made and when
 * it is destroyed.
 */
#include <Wumbel/VRenderContext.hpp>

#include <Wumbel/RenderBasin.hpp>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cmath>

namespace Wizt {

using Eagle::PhysicalSpace::point;

VRenderContext::VRenderContext(const ValuePoolPtr& pool, const View& view)
    : pool_(pool), view_(view), origin_(originNear(view.getCamera().lookAt))
{
}

VRenderContext::VRenderContext(const ValuePoolPtr& pool, const View& view, const RenderBasinPtr& basin)
    : pool_(pool), view_(view), origin_(originNear(view.getCamera().lookAt)), basin_(basin)
{
}

VRenderContext::~VRenderContext() = default;

const RenderBasinPtr& VRenderContext::getRenderBasin() const
{
    return basin_;
}

VRenderContext::Font::Font() : Kelbo::ReferenceBase<Font>(this) {}
VRenderContext::Font::~Font() = default;

point VRenderContext::originNear(const point& p)
{
    // Non-finite coordinates become 0. Others go to the nearest multiple of OriginGrid, so small
    // look-at movements usually keep the same origin.
    auto snap = [](double v) { return std::isfinite(v) ? std::round(v / OriginGrid) * OriginGrid : 0.0; };
    return point(snap(p[0]), snap(p[1]), snap(p[2]));
}

VRenderContext::ModelViewMatrixState::ModelViewMatrixState(const VRenderContext& context, const point& translation)
    : active_(true)
{
    // The translation is the right factor, so it moves the vertices before the view transforms
    // them.
    const Matrix4 modelView =
        multiply(context.getView().getModelView(), translationMatrix(translation[0], translation[1], translation[2]));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixd(context.getView().getProjection().data());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(modelView.data());
}

VRenderContext::ModelViewMatrixState::ModelViewMatrixState(ModelViewMatrixState&& other) noexcept
    : active_(other.active_)
{
    // The moved-from state must not pop, or the stacks would lose one matrix too many.
    other.active_ = false;
}

VRenderContext::ModelViewMatrixState::~ModelViewMatrixState()
{
    if (!active_)
        return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace Wizt
