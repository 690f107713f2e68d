// What the arrays share per rank, whatever their element type.
#include <fiberarrays/MemArrayImpl.hpp>

namespace Fiber {

template QTARN_API MultiIndex<1> DynamicSize::getSize<1>() const;
template QTARN_API MultiIndex<2> DynamicSize::getSize<2>() const;
template QTARN_API MultiIndex<3> DynamicSize::getSize<3>() const;
template QTARN_API MultiIndex<4> DynamicSize::getSize<4>() const;

template class MemArrayBase<1>;
template class MemArrayBase<2>;
template class MemArrayBase<3>;
template class MemArrayBase<4>;

} // namespace Fiber
