#pragma once
// The render-state containers of the measuring tools: the creator that makes one container on
// demand and holds it, typed insertion of tentacles, and the render basin's two shortcuts.
//
// A tool keeps a creator per container in its per-viewer state: create(false) makes the container
// the first time and hands out the same one (marked as used) later, until take() or release()
// lets it go.
#include <Wumbel/Anemone.hpp>
#include <Wumbel/RenderBasin.hpp>

namespace Gaugework {
class FacingFontTentacle;
}

namespace Wizt {

template <class Initializer> class AnemoneCreator : public AnemoneBasicCreator {
public:
    AnemoneCreator(const Seagrass& seagrass, const AnemonePtr& first) : AnemoneBasicCreator(seagrass, first) {}
    ~AnemoneCreator() override = default;

    // A new container of this creator, held in place of the old one (which goes unless someone
    // else holds it); caching is switched off.
    data_ref_t produce() override
    {
        AnemonePtr made(new Anemone(Kelbo::WeakPtrImpl<Kelbo::Creature, Kelbo::Creature>(
            static_cast<const Kelbo::ReferenceBase<Kelbo::Creature>*>(this))));
        Initializer::initialize(*made);
        const data_ref_t previous = hold(made); // released when this returns, outside the hold's lock
        enableCaching(false);
        return made;
    }
};

extern template class AnemoneCreator<DefaultAnemoneInitializer>;

template <class T>
Kelbo::WeakPtrImpl<T, Anemone::Tentacle> Anemone::insert(const Kelbo::WeakPtrImpl<T, Tentacle>& tentacle)
{
    if (!tentacle)
        return Kelbo::WeakPtrImpl<T, Tentacle>();
    const TentaclePtr strong(tentacle);
    if (!strong || !insertTentacle(strong->kind(), strong))
        return Kelbo::WeakPtrImpl<T, Tentacle>();
    return tentacle;
}

extern template Kelbo::WeakPtrImpl<RenderBasin::RenderFlag, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::RenderFlag, Anemone::Tentacle>&);
extern template Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Anemone::Tentacle>&);
extern template Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Anemone::Tentacle>&);
extern template Kelbo::WeakPtrImpl<RenderBasin::Painter, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::Painter, Anemone::Tentacle>&);
extern template Kelbo::WeakPtrImpl<RenderBasin::Program, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<RenderBasin::Program, Anemone::Tentacle>&);
extern template Kelbo::WeakPtrImpl<Gaugework::FacingFontTentacle, Anemone::Tentacle>
Anemone::insert(const Kelbo::WeakPtrImpl<Gaugework::FacingFontTentacle, Anemone::Tentacle>&);

// The shader names are the framework's, kept as they are written.
inline RenderBasin::ProgramPtr RenderBasin::createProgram(const std::string& vertexText,
                                                          const std::string& fragmentText, const ProgramPtr& previous)
{
    return createProgram(vertexText, fragmentText, "* Internal Vertex Shader", "*Internal Fragment Shader*", previous);
}

inline RenderBasin::VertexAttributePtr
RenderBasin::createCoordinates(const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& chunk)
{
    return createVertexAttribute(chunk, AttributeNames(0));
}

} // namespace Wizt

namespace Gaugework {

// A parameter that sets the depth test's function while its container waves and leaves the depth
// buffer as the scene drew it; undone to GL_LESS with depth writes on, as every other drawing
// expects. The measuring tools draw each line where it is seen and, fainter, where it is hidden:
// only the scene may decide which, never a line of the tool drawn a moment before at the same depth
// (a border would otherwise refuse the coloured line drawn over it).
Wizt::RenderBasin::RenderParameterPtr depthPass(unsigned function);

} // namespace Gaugework
