/*
 * Turns a frame buffer's renderer reference into text and back. A set renderer prints its object
 * count ID in tags, a missing one prints "(null)".
 */
#include <Wumbel/VFrameBuffer.hpp>
#include <Driftel/ValueText.hpp>

namespace Wizt {

VFrameBuffer::Renderer::Renderer() : Kelbo::ReferenceBase<Renderer>(this) {}
VFrameBuffer::Renderer::~Renderer() = default;

VFrameBuffer::VFrameBuffer() = default;
VFrameBuffer::VFrameBuffer(const RendererPtr& renderer) : myRenderer(renderer) {}
VFrameBuffer::~VFrameBuffer() = default;

std::string VValueTrait<VFrameBuffer>::Text(const VFrameBuffer& v)
{
    const VFrameBuffer::Renderer* r = v.renderer().rawptr();
    if (!r)
        return "(null)";
    return "<Renderer>" + ValueText::number(static_cast<long long>(r->getObjectCountID())) + "</Renderer>";
}

bool VValueTrait<VFrameBuffer>::setValueFromText(VFrameBuffer& v, const std::string& text)
{
    // The text of a set renderer is refused and leaves v unchanged; empty text or "(null)" drops
    // the renderer.
    if (!text.empty() && text != "(null)")
        return false;
    v.setRenderer(VFrameBuffer::RendererPtr());
    return true;
}

} // namespace Wizt
