#include <Kelbo/Functor.hpp>

namespace Kelbo {

Functor::~Functor() = default;

} // namespace Kelbo
