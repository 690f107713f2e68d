/*
 * Defines the constructor and destructor of CreativeArrayBase out of line.
 */
#include <Fiber/CreativeArrayBase.hpp>

namespace Fiber {

CreativeArrayBase::CreativeArrayBase() = default;
CreativeArrayBase::~CreativeArrayBase() = default;

} // namespace Fiber
