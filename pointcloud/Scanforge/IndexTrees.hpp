#pragma once
// Index trees over the first n positions of a positions array: each position is stored with its
// index in the array, so queries answer array indices. Leaf capacity 64; a position outside the box
// is reported by the insertion and left out.
#include <Scanforge/OcTree.hpp>
#include <fiberarrays/MemArray.hpp> // with the array types Scanforge shares
#include <qtarn/Export.hpp>

#include <algorithm>

namespace Fiber {

namespace IndexTreeDetail {
// Inserts (positions[i], i) for i < n in array order. n is held to the array's element count.
template <class Tree>
void insertPositions(Tree& tree, MultiArray<1, Eagle::PhysicalSpace::point> const& positions, unsigned long long n)
{
    using V = typename Tree::value_type;
    n = std::min<unsigned long long>(n, positions.Size()[0]);
    if (!positions.creator && positions.data) {
        // Straight from the strided storage.
        Eagle::PhysicalSpace::point const* p = positions.runElement(0);
        const uint64_t stride = positions.stride;
        for (unsigned long long i = 0; i < n; ++i, p += stride)
            tree.insert(*p, V(i));
        return;
    }
    for (unsigned long long i = 0; i < n; ++i)
        tree.insert(positions[i], V(i));
}

// A tree of leaf capacity 64 over the box, holding the first n positions.
template <class Tree> Kelbo::StrongPtr<Tree, typename Tree::reference_domain_t>
createTree(MultiArray<1, Eagle::PhysicalSpace::point> const& positions, unsigned long long n,
           Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box)
{
    Kelbo::StrongPtr<Tree, typename Tree::reference_domain_t> tree(new Tree(box, 64));
    insertPositions(*tree, positions, n);
    return tree;
}
} // namespace IndexTreeDetail

template <class T> Kelbo::StrongPtr<Eagle::QuadTree<T>, typename Eagle::QuadTree<T>::reference_domain_t>
createQuadTree(MultiArray<1, Eagle::PhysicalSpace::point> const& positions, unsigned long long n,
               Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box)
{
    return IndexTreeDetail::createTree<Eagle::QuadTree<T>>(positions, n, box);
}

template <class T> Kelbo::StrongPtr<Eagle::OcTree<T>, typename Eagle::OcTree<T>::reference_domain_t>
createOcTree(MultiArray<1, Eagle::PhysicalSpace::point> const& positions, unsigned long long n,
             Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const& box)
{
    return IndexTreeDetail::createTree<Eagle::OcTree<T>>(positions, n, box);
}

} // namespace Fiber

#ifdef QTARN_WITH_SCANFORGE
extern template QTARN_API Kelbo::StrongPtr<Eagle::QuadTree<unsigned long long>, Eagle::QuadTree<unsigned long long>>
Fiber::createQuadTree<unsigned long long>(Fiber::MultiArray<1, Eagle::PhysicalSpace::point> const&, unsigned long long,
                                          Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const&);
extern template QTARN_API Kelbo::StrongPtr<Eagle::OcTree<unsigned long long>, Eagle::OcTree<unsigned long long>>
Fiber::createOcTree<unsigned long long>(Fiber::MultiArray<1, Eagle::PhysicalSpace::point> const&, unsigned long long,
                                        Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> const&);
#endif
