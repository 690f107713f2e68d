#pragma once
// What a render object draws with: the viewer's value pool, the view of the frame, the origin
// the frame is drawn relative to and the render basin of the viewer's GL context. Objects load
// `ModelViewMatrixState` and draw coordinates minus the origin in float; the matrix carrying the
// origin is computed in double.
#include <objectmodel/Reference.hpp>
#include <Driftel/ValuePool.hpp>
#include <Wumbel/View.hpp>
#include <qtarn/Export.hpp>

namespace Wizt {

class RenderBasin;

class QTARN_API VRenderContext {
public:
    // A context without a basin draws what needs none (its basin reference is empty).
    VRenderContext(const ValuePoolPtr& pool, const View& view);
    VRenderContext(const ValuePoolPtr& pool, const View& view, const Kelbo::StrongPtr<RenderBasin, RenderBasin>& basin);
    ~VRenderContext();
    VRenderContext(const VRenderContext&) = delete;
    VRenderContext& operator=(const VRenderContext&) = delete;

    // Text as render objects draw it in GL: in the current matrices, through the bound program,
    // one text unit about the cap height at size 2.
    class QTARN_API Font : public Kelbo::ReferenceBase<Font> {
    public:
        Font();
        ~Font() override;
        virtual void render(const char* text) = 0;
        // The box of the drawn text: the lower corner, then the upper one.
        virtual void getBBox(const char* text, float& llx, float& lly, float& llz, float& urx, float& ury,
                             float& urz) = 0;
        virtual void setSize(int size) = 0;
        virtual void setDepth(float depth) = 0;
    };

    const ValuePoolPtr& getValuePool() const { return pool_; }
    const View& getView() const { return view_; }
    const Kelbo::StrongPtr<RenderBasin, RenderBasin>& getRenderBasin() const;
    // The point the frame is drawn relative to: the look-at rounded to a coarse grid, so it stays
    // put while the camera moves a little.
    const Eagle::PhysicalSpace::point& getOrigin() const { return origin_; }

    static Eagle::PhysicalSpace::point originNear(const Eagle::PhysicalSpace::point& p);
    static constexpr double OriginGrid = 256.0;

    // While it lives, GL's projection is the view's and its modelview maps coordinates relative to
    // `translation` (the view's modelview times a translation by it); both come back after.
    class QTARN_API ModelViewMatrixState {
    public:
        ModelViewMatrixState(const VRenderContext& context, const Eagle::PhysicalSpace::point& translation);
        ~ModelViewMatrixState();
        ModelViewMatrixState(ModelViewMatrixState&& other) noexcept;
        ModelViewMatrixState(const ModelViewMatrixState&) = delete;
        ModelViewMatrixState& operator=(const ModelViewMatrixState&) = delete;
        ModelViewMatrixState& operator=(ModelViewMatrixState&&) = delete;

    private:
        bool active_;
    };

private:
    ValuePoolPtr pool_;
    View view_;
    Eagle::PhysicalSpace::point origin_;
    Kelbo::StrongPtr<RenderBasin, RenderBasin> basin_;
};

} // namespace Wizt
