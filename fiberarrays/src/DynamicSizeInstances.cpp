// Run-time sizes to multi-indices, for the ranks of the array layer.
#include <Fiber/MultiArray.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

template QTARN_API MultiIndex<1> DynamicSize::getSize<1>() const;
template QTARN_API MultiIndex<2> DynamicSize::getSize<2>() const;
template QTARN_API MultiIndex<3> DynamicSize::getSize<3>() const;
template QTARN_API MultiIndex<4> DynamicSize::getSize<4>() const;

} // namespace Fiber
