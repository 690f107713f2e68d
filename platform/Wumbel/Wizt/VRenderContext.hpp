#pragma once
// What a render object draws with: the viewer's value pool, the view of the frame and the origin
// the frame is drawn relative to. Objects load `ModelViewMatrixState` and draw coordinates minus
// the origin in float; the matrix carrying the origin is computed in double.
#include <Wizt/ValuePool.hpp>
#include <Wizt/View.hpp>
#include <qtarn/Export.hpp>

namespace Wizt {

class QTARN_API VRenderContext {
public:
    VRenderContext(const ValuePoolPtr& pool, const View& view);

    const ValuePoolPtr& getValuePool() const { return pool_; }
    const View& getView() const { return view_; }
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
};

} // namespace Wizt
