/*
 * Holds the one compiled copy of the templates that the header declares extern, and the depth-test
 * parameter of the measuring tools. A tentacle type inserted elsewhere needs its line both here
 * and in the header.
 */
#include "AnemoneCreator.hpp"

#include "LabelFonts.hpp"

#include <GL/gl.h>

namespace Wizt {

template class AnemoneCreator<DefaultAnemoneInitializer>;

template Kelbo::WeakPtrImpl<RenderBasin::RenderFlag, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::RenderFlag, Anemone::Tentacle>&);
template Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Anemone::Tentacle>&);
template Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Anemone::Tentacle>&);
template Kelbo::WeakPtrImpl<RenderBasin::Painter, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::Painter, Anemone::Tentacle>&);
template Kelbo::WeakPtrImpl<RenderBasin::Program, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::Program, Anemone::Tentacle>&);
// Needs the complete type, which LabelFonts.hpp brings in; the header only declares it.
template Kelbo::WeakPtrImpl<Gaugework::FacingFontTentacle, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<Gaugework::FacingFontTentacle, Anemone::Tentacle>&);

} // namespace Wizt

namespace Gaugework {

Wizt::RenderBasin::RenderParameterPtr depthPass(unsigned function)
{
    // The first function sets the state, the second undoes it; the depth function is captured by
    // value.
    return Wizt::RenderBasin::RenderParameterPtr(new Wizt::LambdaRenderParameter(
        [function] {
            glDepthFunc(function);
            glDepthMask(GL_FALSE);
        },
        [] {
            // Sets fixed values, not those found before, so one such pass inside another would
            // also end the outer one's state.
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
        }));
}

} // namespace Gaugework
