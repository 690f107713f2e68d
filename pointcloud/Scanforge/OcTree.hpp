#pragma once
// The shared index trees of the data model: the point index joined with a counted object base,
// built over a bounding box whose two corners they copy.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <objectmodel/Reference.hpp>
#include <Scanforge/OcTreeStd.hpp>
#include <qtarn/Export.hpp>

#include <stdexcept>

namespace Eagle {

namespace IndexTreeDetail {
inline BoundingBox const& boxOf(Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase> const& box)
{
    BoundingBox const* b = box.rawptr();
    if (!b)
        throw std::invalid_argument("index tree: the bounding box reference holds no box");
    return *b;
}
} // namespace IndexTreeDetail

// Quadtree over x and y; z is kept with nothing.
template <class T> class QuadTree : public OcTreeStd<T, PhysicalSpace::point, 2>,
                                    public Kelbo::ReferenceBase<QuadTree<T>> {
public:
    using reference_domain_t = QuadTree<T>;

    QuadTree(Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase> box, unsigned int capacity)
        : OcTreeStd<T, PhysicalSpace::point, 2>(IndexTreeDetail::boxOf(box).lower(),
                                                IndexTreeDetail::boxOf(box).upper(), capacity),
          Kelbo::ReferenceBase<QuadTree<T>>(this)
    {
    }

    ~QuadTree() override {}
};

// Octree over x, y and z.
template <class T> class OcTree : public OcTreeStd<T, PhysicalSpace::point, 3>, public Kelbo::ReferenceBase<OcTree<T>> {
public:
    using reference_domain_t = OcTree<T>;

    OcTree(Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase> box, unsigned int capacity)
        : OcTreeStd<T, PhysicalSpace::point, 3>(IndexTreeDetail::boxOf(box).lower(),
                                                IndexTreeDetail::boxOf(box).upper(), capacity),
          Kelbo::ReferenceBase<OcTree<T>>(this)
    {
    }

    ~OcTree() override {}
};

} // namespace Eagle

#ifdef QTARN_WITH_SCANFORGE
// Scanforge compiles and exports the trees of the library; its users share them.
extern template class QTARN_API OcTreeStd<unsigned int, Eagle::PhysicalSpace::point, 2>;
extern template class QTARN_API OcTreeStd<unsigned long long, Eagle::PhysicalSpace::point, 2>;
extern template class QTARN_API OcTreeStd<unsigned long long, Eagle::PhysicalSpace::point, 3>;
extern template class QTARN_API OcTreeStd<Eagle::PhysicalSpace::point, Eagle::PhysicalSpace::point, 3>;
extern template class QTARN_API Eagle::QuadTree<unsigned int>;
extern template class QTARN_API Eagle::QuadTree<unsigned long long>;
extern template class QTARN_API Eagle::OcTree<unsigned long long>;
extern template class QTARN_API Eagle::OcTree<Eagle::PhysicalSpace::point>;
#else
// Without Scanforge a user compiles the trees it uses itself.
#include <Scanforge/OcTreeStdImpl.hpp>
#endif
