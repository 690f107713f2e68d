/*
 * Gives a viewer its slots and their starting values; state carries the viewer's own name, and
 * renderer gets a newly allocated Renderer, so no two viewers start with the same one.
 */
#include <Nerith/VViewer.hpp>

namespace Wizt {

VViewer::VViewer(const std::string& name)
    : VObject(name, 0, CreationPreferencesPtr()), scene(this, "scene", std::string(), 1),
      size(this, "size", ViewerSize(), 2), maxGlobalRenderTime(this, "maxGlobalRenderTime", 0.2, 3),
      maxLocalRenderTime(this, "maxLocalRenderTime", 0.1, 3),
      state(this, "state", ViewerState{name}, CreationPreferencesPtr()),
      renderer(this, "renderer", VFrameBuffer(VFrameBuffer::RendererPtr(new VFrameBuffer::Renderer)),
               CreationPreferencesPtr())
{
}

VViewer::~VViewer() = default;

} // namespace Wizt
