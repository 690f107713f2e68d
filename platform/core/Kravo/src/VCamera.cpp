/*
 * Holds a camera as two points, an up bivector and a field of view, and writes it as three braced
 * triples followed by a bare number. Reading gathers all ten numbers in locals before assigning,
 * so a camera is replaced whole or not at all.
 */
#include <Kravo/VCamera.hpp>

#include "TextForms.hpp"

namespace Wizt {

VCamera::VCamera() : position(0, 1, 0), lookAt(0, 0, 0), up(0, 0, 1), fieldOfView(45) {}

VCamera::VCamera(const Eagle::PhysicalSpace::point& position_, const Eagle::PhysicalSpace::point& lookAt_,
                 const Eagle::PhysicalSpace::bivector& up_, double fieldOfView_)
    : position(position_), lookAt(lookAt_), up(up_), fieldOfView(fieldOfView_)
{
}

// Numbers the components in text order: 0 to 2 position, 3 to 5 lookAt, 6 to 8 up, so member(7) is
// up[1]. An index from 9 up gives fieldOfView; a negative one must not be passed, since it would
// index position.
double VCamera::member(int i) const
{
    if (i < 3)
        return position[i];
    if (i < 6)
        return lookAt[i - 3];
    if (i < 9)
        return up[i - 6];
    return fieldOfView;
}

std::string VValueTrait<VCamera>::Text(const VCamera& v)
{
    std::string out;
    TextForms::appendList(out, v.position.ptr(), 3, '{', '}');
    TextForms::appendList(out, v.lookAt.ptr(), 3, '{', '}');
    TextForms::appendList(out, v.up.ptr(), 3, '{', '}');
    out += ValueText::number(v.fieldOfView);
    return out;
}

bool VValueTrait<VCamera>::setValueFromText(VCamera& v, const std::string& text)
{
    ValueText::Scanner s(text);
    double p[3], l[3], u[3], fov = 0;
    if (!TextForms::readList(s, p, 3, '{', '}') || !TextForms::readList(s, l, 3, '{', '}') ||
        !TextForms::readList(s, u, 3, '{', '}') || !s.number(fov) || !s.atEnd())
        return false;
    v.position = Eagle::PhysicalSpace::point(p[0], p[1], p[2]);
    v.lookAt = Eagle::PhysicalSpace::point(l[0], l[1], l[2]);
    v.up = Eagle::PhysicalSpace::bivector(u[0], u[1], u[2]);
    v.fieldOfView = fov;
    return true;
}

} // namespace Wizt
