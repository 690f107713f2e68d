#pragma once
// The frame the relative heights and belows share: check the arguments, index the points with a
// quadtree over the box, then give each point the points of its window, in parallel, each point
// writing only its own entry. The points are taken in the tree's order, so that neighbouring points
// share the work of finding their surroundings; the few the tree could not take (outside the box, a
// coordinate not a number) are searched one by one afterwards.
#include <Scanforge/OcTree.hpp>
#include <Scanforge/IndexTrees.hpp>
#include <fiberarrays/MultiArray.hpp>
#include <Kelbo/Console.hpp>
#include <Scanforge/OcTreeStdImpl.hpp> // the window walk, a member template

#include <vector>

namespace Fiber {
namespace RelativeWindow {

using Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
using Tree = Eagle::QuadTree<unsigned long long>;

// A view that can be indexed: it has storage or a source of elements.
template <class T> bool indexable(MultiArray<1, T> const& a)
{
    return a.data || a.creator;
}

// Measure(positions) gathers one point's entry: start(p), take(j) for each index j in its window (in
// the order found), then entry().
template <class Measure, class T>
bool compute(MultiArray<1, T>& result, MultiArray<1, point> const& positions, BoxRef const& box, double radius)
{
    const unsigned long long n = positions.Size()[0];
    if (!box) {
        Kelbo::Console() << "ERROR, no bounding box";
        return false;
    }
    if (n && !indexable(positions)) {
        Kelbo::Console() << "ERROR, no positions";
        return false;
    }
    if (result.Size()[0] < n || (n && !indexable(result))) {
        Kelbo::Console() << "ERROR, result array shorter than the positions";
        return false;
    }
    if (!(radius >= 0)) {
        Kelbo::Console() << "ERROR, wrong radius";
        return false;
    }
    const double h = static_cast<float>(radius);

    const auto tree = createQuadTree<unsigned long long>(positions, n, box);
    const Tree::ElementWalk walk(*tree);
    std::vector<unsigned char> done(n);
#pragma omp parallel
    {
        Tree::ElementWalk::Cursor cursor(walk);
        Measure measure(positions);
#pragma omp for schedule(dynamic, 15000)
        for (unsigned long long e = 0; e < walk.size(); ++e) {
            const unsigned long long i = cursor.valueOf(e);
            measure.start(positions[i]);
            cursor.window(e, h, [&measure](unsigned long long j) { measure.take(j); });
            *result.elementPtr(i) = measure.entry();
            done[i] = 1;
        }
    }
    if (walk.size() == n)
        return true;
#pragma omp parallel
    {
        Measure measure(positions);
        std::vector<unsigned long long> found;
#pragma omp for schedule(dynamic, 15000)
        for (unsigned long long i = 0; i < n; ++i) {
            if (done[i])
                continue;
            const point p = positions[i];
            found.clear();
            tree->getManhattenRangeFine(point(p[0] - h, p[1] - h, p[2]), point(p[0] + h, p[1] + h, p[2]), radius,
                                        found);
            measure.start(p);
            for (unsigned long long j : found)
                measure.take(j);
            *result.elementPtr(i) = measure.entry();
        }
    }
    return true;
}

} // namespace RelativeWindow
} // namespace Fiber
