#pragma once
// A frame buffer as a value: a shared reference to the renderer that draws into it.
#include <objectmodel/Reference.hpp>
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

class QTARN_API VFrameBuffer {
public:
    class QTARN_API Renderer : public Kelbo::ReferenceBase<Renderer> {
    public:
        Renderer();
        ~Renderer() override;
    };
    using RendererPtr = Kelbo::StrongPtr<Renderer, Renderer>;

    VFrameBuffer();
    explicit VFrameBuffer(const RendererPtr& renderer);
    ~VFrameBuffer();

    // Copies share the renderer; compiled into each deliverable.
    VFrameBuffer(const VFrameBuffer&) = default;
    VFrameBuffer& operator=(const VFrameBuffer&) = default;

    const RendererPtr& renderer() const noexcept { return myRenderer; }
    void setRenderer(const RendererPtr& r) { myRenderer = r; }

private:
    RendererPtr myRenderer;
};

// "(null)" without a renderer, else "<Renderer>n</Renderer>" with the renderer's serial number.
// A renderer cannot be made from text: only "" and "(null)" read, and drop the renderer.
template <> struct QTARN_API VValueTrait<VFrameBuffer> {
    static std::string Text(const VFrameBuffer& v);
    static bool setValueFromText(VFrameBuffer& v, const std::string& text);
};

// Frame buffers are alike when they share the renderer.
template <> struct ValueRules<VFrameBuffer>
    : TraitText<VFrameBuffer>, PlainCopy<VFrameBuffer>, ValueInitial<VFrameBuffer> {
    static bool equal(const VFrameBuffer& a, const VFrameBuffer& b) noexcept
    {
        return a.renderer().getReferer() == b.renderer().getReferer();
    }
};

} // namespace Wizt
