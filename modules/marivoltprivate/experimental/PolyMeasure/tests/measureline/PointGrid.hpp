#pragma once
// Data points for the two-point tool's tests: a grid of a bundle whose positions are fragments of
// points, and an object that publishes it as "VisibleGrid", as a display does.
#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>
#include <Gratling/Fish.hpp>
#include <Driftel/VObject.hpp>

#include <string>
#include <vector>

namespace measureline {

using Eagle::PhysicalSpace::point;

// Adds grid `name` to the bundle's slice at `time`, its positions in the Cartesian chart made of the
// fragments; each fragment carries "CellSize" when cellSize is positive.
inline Fiber::Grid::Ref addPointGrid(const Fiber::BundlePtr& bundle, double time, const std::string& name,
                                     const std::vector<std::vector<point>>& fragments, double cellSize = 0)
{
    const Fiber::Grid::Ref grid = (*(*bundle)[time])[name];
    const Fiber::RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
    const Fiber::Field::Ref positions(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
    for (std::size_t f = 0; f < fragments.size(); ++f) {
        auto* array = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(fragments[f].size()), Fiber::CreatorLink());
        const Fiber::MemBase::ArrayRef data(array);
        for (std::size_t i = 0; i < fragments[f].size(); ++i)
            (*array)[Fiber::MultiIndex<1>(i)] = fragments[f][i];
        const Fiber::CreatorRef creator =
            positions->createCreator(data, "f" + std::to_string(f), 0, Kelbo::Cache::MemCache());
        if (cellSize > 0)
            creator->setAttribute(
                "CellSize", Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, cellSize)));
    }
    return grid;
}

// A network object that publishes a grid as "VisibleGrid".
class GridSource : public Wizt::VObject {
public:
    GridSource(const std::string& name, const Fiber::GridSelector& selector)
        : Wizt::VObject(name, 0, Wizt::CreationPreferencesPtr()),
          visibleGrid(this, "VisibleGrid", selector, Wizt::CreationPreferencesPtr())
    {
    }

    // Publishes the grid anew, as a display does when its data change.
    void publish(const Fiber::GridSelector& selector) const { visibleGrid << Wizt::ValuePoolPtr() << selector; }

    Wizt::VOutput<Fiber::Grid> visibleGrid;
};

// A level car park published by "Parkplatz" as the grid "Ebene": n x n points a metre apart from
// the origin, all at one height, in a western and an eastern fragment with a cell size of 1 m.
inline Wizt::VObjectPtr levelCarPark(int n, double height)
{
    std::vector<std::vector<point>> halves(2);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            halves[2 * i < n ? 0 : 1].push_back(point(i, j, height));
    const Fiber::BundlePtr level(new Fiber::Bundle);
    addPointGrid(level, 0.0, "Ebene", halves, 1.0);
    return Wizt::VObjectPtr(static_cast<const Kelbo::ReferenceBase<Wizt::VManagedObjectBase>*>(
        new GridSource("Parkplatz", Fiber::GridSelector(level, "Ebene"))));
}

} // namespace measureline
