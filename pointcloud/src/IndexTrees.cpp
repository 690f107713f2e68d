// The library's point indices and their builders, compiled and exported once here.
#include <Scanforge/OcTree.hpp>
#include <Scanforge/IndexTrees.hpp>
#include <Scanforge/OcTreeStdImpl.hpp>
#include <qtarn/Export.hpp>

using Eagle::PhysicalSpace::point;

// An explicit instantiation compiles all members defined for the class by then, used or not, so an
// edit to the templates has to be valid for all the argument lists below, including the one with
// point as its first argument.
template class OcTreeStd<unsigned int, point, 2>;
template class OcTreeStd<unsigned long long, point, 2>;
template class OcTreeStd<unsigned long long, point, 3>;
template class OcTreeStd<point, point, 3>;

template class Eagle::QuadTree<unsigned int>;
// MapHeightOnPositions numbers its source points with this type, in this tree for Modus 0 and in
// the octree below for Modus 1.
template class Eagle::QuadTree<unsigned long long>;
template class Eagle::OcTree<unsigned long long>;
template class Eagle::OcTree<point>;

template QTARN_API Kelbo::StrongPtr<Eagle::QuadTree<unsigned long long>, Eagle::QuadTree<unsigned long long>>
Fiber::createQuadTree<unsigned long long>(Fiber::MultiArray<1, point> const&, unsigned long long,
                                          Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const&);
template QTARN_API Kelbo::StrongPtr<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>>
Fiber::createOcTree<unsigned long long>(Fiber::MultiArray<1, point> const&, unsigned long long,
                                        Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const&);
