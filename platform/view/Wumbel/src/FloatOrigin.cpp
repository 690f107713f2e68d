/*
 * Hands out the frame's origin together with a matrix state that maps coordinates relative to it;
 * the caller subtracts `translation` from its points and keeps the returned state alive until it
 * has drawn.
 */
#include <Wumbel/FloatOrigin.hpp>

namespace Wizt {

FloatOrigin::FloatOrigin() = default;
FloatOrigin::~FloatOrigin() = default;

VRenderContext::ModelViewMatrixState
FloatOrigin::getCoordinateTranslation(const VRenderContext& context, Eagle::PhysicalSpace::point& translation) const
{
    translation = context.getOrigin();
    return VRenderContext::ModelViewMatrixState(context, translation);
}

VRenderContext::ModelViewMatrixState FloatOrigin::getTranslationVector(const VRenderContext& context,
                                                                       Eagle::PhysicalSpace::point& translation) const
{
    return getCoordinateTranslation(context, translation);
}

} // namespace Wizt
