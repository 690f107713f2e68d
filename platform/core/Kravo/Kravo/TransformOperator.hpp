#pragma once
// A linear transformation of space, as a 4x4 matrix acting on homogeneous coordinates, and the
// size of a viewer in pixels ("1312x963").
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <array>
#include <string>

namespace Wizt {

struct QTARN_API TransformOperator {
    // Row by row; the identity by default.
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// "{m00,m01,...,m33}", sixteen numbers row by row; "" reads as the identity.
template <> struct QTARN_API VValueTrait<TransformOperator> {
    static std::string Text(const TransformOperator& v);
    static bool setValueFromText(TransformOperator& v, const std::string& text);
};

template <> struct ValueRules<TransformOperator>
    : TraitText<TransformOperator>, PlainCopy<TransformOperator>, ValueInitial<TransformOperator> {
    static bool equal(const TransformOperator& a, const TransformOperator& b) noexcept
    {
        for (int i = 0; i < 16; ++i)
            if (!floatingEqual(a.matrix[i], b.matrix[i]))
                return false;
        return true;
    }
};

struct QTARN_API ViewerSize {
    int width = 0;
    int height = 0;
};

// "1312x963": width and height, neither negative.
template <> struct QTARN_API VValueTrait<ViewerSize> {
    static std::string Text(const ViewerSize& v);
    static bool setValueFromText(ViewerSize& v, const std::string& text);
};

template <> struct ValueRules<ViewerSize> : TraitText<ViewerSize>, PlainCopy<ViewerSize>, ValueInitial<ViewerSize> {
    static bool equal(const ViewerSize& a, const ViewerSize& b) noexcept
    {
        return a.width == b.width && a.height == b.height;
    }
};

} // namespace Wizt
