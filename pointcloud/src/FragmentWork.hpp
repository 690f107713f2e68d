#pragma once
// What the per-fragment workers of the library share: their lines on standard output, and the
// one-dimensional class and position arrays of a fragment.
#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/Field.hpp>
#include <fiberarrays/MemArray.hpp>

#include <cstdint>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>

namespace Scanforge::FragmentWork {

using ClassArray = Kelbo::StrongPtr<Fiber::MemArray<1, unsigned char>, Kelbo::Cacheable>;
using PositionArray = Kelbo::StrongPtr<Fiber::MemArray<1, Eagle::PhysicalSpace::point>, Kelbo::Cacheable>;

// Writes the pieces as one line on standard output, numbers in the C locale, and flushes it.
template <class... Pieces> void line(const Pieces&... pieces)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    (text << ... << pieces) << '\n';
    std::cout << text.str() << std::flush;
}

// The creator's data (made when not there yet) as classes; null when there are none or they are
// not a one-dimensional array of 8-bit classes.
inline ClassArray classesOf(const Fiber::CreatorRef& creator)
{
    return creator ? ClassArray(creator->create(false)) : ClassArray();
}

// The fragment's data of a field as positions; null when the field is unset or has none.
inline PositionArray positionsOf(const Fiber::Field::Ref& field, const Fiber::FragmentIDRef& fragment)
{
    return field ? PositionArray(field->getData(fragment)) : PositionArray();
}

} // namespace Scanforge::FragmentWork
