// The array handles the library makes: fragment identifiers and cell indices per point.
#include <fiberarrays/ArrayRef.hpp>

template class Fiber::ArrayRef<Fiber::FragmentIDRef, 1>;
template class Fiber::ArrayRef<Fiber::MultiIndex<3>, 1>;
