/*
 * Writes and reads the texts of transforms and viewer sizes. Both readers parse into local arrays
 * and copy to the target only once the whole text has matched, so a rejected text leaves the old
 * value in place.
 */
#include <Kravo/TransformOperator.hpp>
#include <Driftel/ValueText.hpp>

#include "TextForms.hpp"

#include <charconv>

namespace Wizt {

std::string VValueTrait<TransformOperator>::Text(const TransformOperator& v)
{
    std::string out;
    TextForms::appendList(out, v.matrix.data(), 16, '{', '}');
    return out;
}

bool VValueTrait<TransformOperator>::setValueFromText(TransformOperator& v, const std::string& text)
{
    // Empty text counts as valid and gives the default-constructed transform.
    if (text.empty()) {
        v = TransformOperator();
        return true;
    }
    ValueText::Scanner s(text);
    // Sixteen elements exceed the eight that readList can hold, hence a separate loop.
    double m[16];
    for (int i = 0; i < 16; ++i) {
        if (!s.literal(i == 0 ? '{' : ',') || !s.number(m[i]))
            return false;
    }
    if (!s.literal('}') || !s.atEnd())
        return false;
    for (int i = 0; i < 16; ++i)
        v.matrix[i] = m[i];
    return true;
}

std::string VValueTrait<ViewerSize>::Text(const ViewerSize& v)
{
    return std::to_string(v.width) + 'x' + std::to_string(v.height);
}

bool VValueTrait<ViewerSize>::setValueFromText(ViewerSize& v, const std::string& text)
{
    int size[2] = {0, 0};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 2; ++i) {
        if (i && (at == end || *at++ != 'x'))
            return false;
        const auto [next, error] = std::from_chars(at, end, size[i]);
        // from_chars reports overflow as an error, so 99999999999x1 stops here.
        if (error != std::errc() || size[i] < 0)
            return false;
        at = next;
    }
    if (at != end)
        return false;
    v.width = size[0];
    v.height = size[1];
    return true;
}

} // namespace Wizt
