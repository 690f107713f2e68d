/*
 * Defines FloatOrigin's defaulted constructor and virtual destructor out of line.
 */
#include <Wizt/FloatOrigin.hpp>

namespace Wizt {

FloatOrigin::FloatOrigin() = default;
FloatOrigin::~FloatOrigin() = default;

} // namespace Wizt
