/*
 * Lists a device's pointers as text, one "(id,x,y)" group after another with nothing between.
 * Reading collects the groups in a separate vector and moves it over the old list at the end, so
 * the device keeps its old pointers even when only the last group is bad.
 */
#include <Kravo/VMultiPointerDevice.hpp>
#include <Driftel/ValueText.hpp>

#include "TextForms.hpp"

#include <cstdint>

namespace Wizt {

VMultiPointerDevice::VMultiPointerDevice() = default;
VMultiPointerDevice::~VMultiPointerDevice() = default;

bool VMultiPointerDevice::operator==(const VMultiPointerDevice& other) const
{
    return pointers == other.pointers;
}

std::string VValueTrait<VMultiPointerDevice>::Text(const VMultiPointerDevice& v)
{
    std::string out;
    for (const VMultiPointerDevice::Point& p : v.pointers) {
        out += '(';
        out += ValueText::number(static_cast<long long>(p.id));
        out += ',';
        out += ValueText::number(p.x);
        out += ',';
        out += ValueText::number(p.y);
        out += ')';
    }
    return out;
}

bool VValueTrait<VMultiPointerDevice>::setValueFromText(VMultiPointerDevice& v, const std::string& text)
{
    ValueText::Scanner s(text);
    std::vector<VMultiPointerDevice::Point> read;
    // Empty text skips the loop and yields an empty list.
    while (!s.atEnd()) {
        long long id = 0;
        double x = 0, y = 0;
        if (!s.literal('(') || !s.integer(id) || !s.literal(',') || !s.number(x) || !s.literal(',') || !s.number(y) ||
            !s.literal(')'))
            return false;
        // Ids are read as 64-bit values and must fit the int32_t they are cast to.
        if (id < INT32_MIN || id > INT32_MAX)
            return false;
        read.push_back(VMultiPointerDevice::Point{int32_t(id), x, y});
    }
    v.pointers = std::move(read);
    return true;
}

} // namespace Wizt
