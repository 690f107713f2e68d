#pragma once
// The floating origin of a render object: world coordinates far from zero are drawn relative to a
// translation near the camera, so that single-precision graphics keep their accuracy.
#include <Wumbel/VRenderContext.hpp>
#include <qtarn/Export.hpp>

namespace Wizt {

class QTARN_API FloatOrigin {
public:
    FloatOrigin();
    virtual ~FloatOrigin();

    // Sets `translation` to the frame's origin and loads the matrix that draws relative to it
    // until the answer goes.
    VRenderContext::ModelViewMatrixState getCoordinateTranslation(const VRenderContext& context,
                                                                  Eagle::PhysicalSpace::point& translation) const;
    VRenderContext::ModelViewMatrixState getTranslationVector(const VRenderContext& context,
                                                              Eagle::PhysicalSpace::point& translation) const;
};

} // namespace Wizt
