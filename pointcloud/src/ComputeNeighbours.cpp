#include <Scanforge/ComputeNeighbours.hpp>

#include <Scanforge/OcTree.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Scanforge/IndexTrees.hpp>
#include <fiberarrays/ArrayRef.hpp>
#include <Kelbo/Console.hpp>

#include "FragmentWork.hpp"

#include <algorithm>
#include <cmath>

namespace Scanforge {

using Eagle::PhysicalSpace::point;

namespace {

// Counts the points within radius of each point the tree holds into counts at its index, itself not
// counted; the loop runs over the points in the tree's order, so that neighbouring points share the
// work of finding their surroundings. A point the tree could not take (a coordinate not a number)
// keeps the count 0.
template <class Tree> void countNeighbours(Tree const& tree, double radius, unsigned short* counts)
{
    const typename Tree::ElementWalk walk(tree);
    const unsigned long long held = walk.size();
#pragma omp parallel
    {
        typename Tree::ElementWalk::Cursor cursor(walk);
#pragma omp for schedule(dynamic, 50000)
        for (unsigned long long e = 0; e < held; ++e) {
            unsigned long long found = 0;
            const unsigned long long i = cursor.countWithin(e, radius, found);
            // A point is its own neighbour unless a coordinate is infinite: then it is at no distance
            // from anything, itself included, and has none.
            counts[i] = static_cast<unsigned short>(std::min<unsigned long long>(found ? found - 1 : 0, 65535));
        }
    }
}

} // namespace

void ComputeNeighboursParameterBox::print() const
{
    Kelbo::Console() << "radius: " << radius;
    Kelbo::Console() << "dimension: " << dimension;
}

bool ComputeNeighboursParameterBox::different(ComputeNeighboursParameterBox const& other) const
{
    return std::fabs(radius - other.radius) > 0.001 || dimension != other.dimension;
}

ComputeNeighboursFragmentIterator::~ComputeNeighboursFragmentIterator() {}

bool ComputeNeighboursFragmentIterator::apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator)
{
    if (!m_coordinates) {
        Kelbo::Console() << "ERROR, no m_coordinates";
        return false;
    }
    if (!m_neighbours) {
        Kelbo::Console() << "ERROR, no m_neighbours";
        return false;
    }
    FragmentWork::line(static_cast<uint32_t>(fragmentCounter), " / ", m_coordinates->getNumberOfFragments());
    ++fragmentCounter;

    const FragmentWork::PositionArray positions =
        creator ? FragmentWork::PositionArray(creator->create(false)) : FragmentWork::PositionArray();
    if (!positions) {
        Kelbo::Console() << "ERROR, no m_coordinates";
        return false;
    }
    const unsigned long long n = positions->Size()[0];
    FragmentWork::line("size: ", n);

    Fiber::BoundingBoxRef box;
    if (!Fiber::ExpandBBox(box, *creator, 0)) {
        Kelbo::Console() << "ERROR, no fragment_bbox found";
        return false;
    }
    parameters.print();
    if (parameters.dimension != 2 && parameters.dimension != 3) {
        Kelbo::Console() << "ERROR, wrong dimension";
        return false;
    }
    if (!(parameters.radius >= 0)) {
        Kelbo::Console() << "ERROR, wrong radius";
        return false;
    }

    const Fiber::ArrayRef<unsigned short, 1> counts{Fiber::MultiIndex<1>(n)};
    unsigned short* out = counts.elements().data();
    if (parameters.dimension == 2)
        countNeighbours(*Fiber::createQuadTree<unsigned long long>(*positions, n, box), parameters.radius, out);
    else
        countNeighbours(*Fiber::createOcTree<unsigned long long>(*positions, n, box), parameters.radius, out);

    m_neighbours->setPersistentData(Fiber::MemBase::ArrayRef(counts.getArray()), fragment, Kelbo::Cache::MemCache());
    return true;
}

} // namespace Scanforge
