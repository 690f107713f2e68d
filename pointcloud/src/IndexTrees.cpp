// The library's point indices, compiled and exported once here.
#include <Eagle/OcTree.hpp>
#include <qtarn/Export.hpp>

using Eagle::PhysicalSpace::point;

template class QTARN_API OcTreeStd<unsigned int, point, 2>;
template class QTARN_API OcTreeStd<unsigned long long, point, 2>;
template class QTARN_API OcTreeStd<unsigned long long, point, 3>;
template class QTARN_API OcTreeStd<point, point, 3>;

template class QTARN_API Eagle::QuadTree<unsigned int>;
template class QTARN_API Eagle::QuadTree<unsigned long long>;
template class QTARN_API Eagle::OcTree<unsigned long long>;
template class QTARN_API Eagle::OcTree<point>;
