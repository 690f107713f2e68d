/*
 * Writes points, bivectors, colours and boxes as bracketed number lists and reads them back. The
 * two templates serve the single-list types, which differ only in their brackets and component
 * count; a box is two point lists in a row, lower corner first. Readers collect the numbers in
 * local arrays and touch the target only after the scanner has reached the end of the text.
 */
#include <Kravo/GeometryTraits.hpp>

#include "TextForms.hpp"

namespace Wizt {

namespace {

template <class V> std::string listText(const V& v, char open, char close)
{
    std::string out;
    TextForms::appendList(out, v.ptr(), V::size(), open, close);
    return out;
}

template <class V> bool readWhole(V& v, const std::string& text, char open, char close)
{
    ValueText::Scanner s(text);
    // Holds the components in the value's own number type until the list and the end check have
    // both passed; reading straight into v would leave it half changed when a later component
    // fails.
    typename V::value_type c[V::SIZE];
    if (!TextForms::readList(s, c, V::size(), open, close) || !s.atEnd())
        return false;
    for (int i = 0; i < V::size(); ++i)
        v[i] = c[i];
    return true;
}

} // namespace

std::string VValueTrait<Eagle::PhysicalSpace::point>::Text(const Eagle::PhysicalSpace::point& v)
{
    return listText(v, '{', '}');
}

bool VValueTrait<Eagle::PhysicalSpace::point>::setValueFromText(Eagle::PhysicalSpace::point& v, const std::string& text)
{
    return readWhole(v, text, '{', '}');
}

std::string VValueTrait<Eagle::PhysicalSpace::bivector>::Text(const Eagle::PhysicalSpace::bivector& v)
{
    return listText(v, '<', '>');
}

bool VValueTrait<Eagle::PhysicalSpace::bivector>::setValueFromText(Eagle::PhysicalSpace::bivector& v,
                                                                   const std::string& text)
{
    return readWhole(v, text, '<', '>');
}

std::string VValueTrait<Eagle::rgba_float_t>::Text(const Eagle::rgba_float_t& v)
{
    return listText(v, '(', ')');
}

bool VValueTrait<Eagle::rgba_float_t>::setValueFromText(Eagle::rgba_float_t& v, const std::string& text)
{
    return readWhole(v, text, '(', ')');
}

using BoxPtr = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

std::string VValueTrait<BoxPtr>::Text(const BoxPtr& v)
{
    // The raw pointer is tested before either corner is read, since an empty pointer has no box to
    // ask.
    const Eagle::BoundingBox* box = v.rawptr();
    if (!box)
        return "(null)";
    return listText(box->lower(), '{', '}') + listText(box->upper(), '{', '}');
}

bool VValueTrait<BoxPtr>::setValueFromText(BoxPtr& v, const std::string& text)
{
    // "[?;?]" is a box whose corners are not known yet: none.
    if (TextForms::isNullText(text) || text == "[?;?]") {
        v.reset();
        return true;
    }
    // One scanner serves both lists, so the upper corner is read from where the lower one ended:
    // "{0,0,0}{1,2,3}" gives lo 0,0,0 and hi 1,2,3. A single corner or trailing text is rejected.
    ValueText::Scanner s(text);
    double lo[3], hi[3];
    if (!TextForms::readList(s, lo, 3, '{', '}') || !TextForms::readList(s, hi, 3, '{', '}') || !s.atEnd())
        return false;
    v = BoxPtr(new Eagle::BoundingBox(Eagle::PhysicalSpace::point(lo[0], lo[1], lo[2]),
                                      Eagle::PhysicalSpace::point(hi[0], hi[1], hi[2])));
    return true;
}

} // namespace Wizt
