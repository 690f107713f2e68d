/*
 * Reads a grid's points and triangles out of a bundle into plain arrays. Both entry functions go
 * through one wrapper that finds the grid and turns an exception into a problem text. Positions
 * are read fragment by fragment; points that are not finite are left out, and a table notes where
 * each point read went. Triangles are read after the positions, because their corners count within
 * a fragment and are translated through that table into indices of the kept points.
 */
#include "GridData.hpp"

#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <fiberarrays/ElementRun.hpp>
#include <Ackra/Field.hpp>
#include <Lattix/Grid.hpp>
#include <fiberarrays/SimplexCell.hpp>

#include <cmath>
#include <exception>
#include <map>

namespace QuonTarnModules {

using Eagle::PhysicalSpace::point;

namespace {

bool finite(const point& p)
{
    // One NaN or infinite coordinate is enough to drop a point: orderByCells turns coordinates
    // into cell numbers and needs finite ones.
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The grid of the selector at the time, or a problem.
Fiber::Grid::Ref findGrid(const Fiber::GridSelector& selector, double time, std::string& problem)
{
    // Nothing chosen is not a problem: the result stays empty and no message is set, unlike a name
    // the bundle does not have.
    if (!selector.bundle || selector.gridname.empty())
        return Fiber::Grid::Ref();
    Fiber::Grid::Ref grid = selector.bundle->findMostRecentGrid(time, selector.gridname);
    if (!grid)
        problem = "the bundle has no grid \"" + selector.gridname + "\"";
    return grid;
}

// What read(grid, result) makes of the selector's grid at the time; a missing grid or a failed read
// leaves only the problem.
template <class Result, class Read> Result readGrid(const Fiber::GridSelector& selector, double time, const Read& read)
{
    Result result;
    try {
        const Fiber::Grid::Ref grid = findGrid(selector, time, result.problem);
        if (grid)
            read(grid, result);
    } catch (const std::exception& e) {
        // Whatever was filled in before the exception is dropped, so that a caller gets no
        // half-read grid.
        result = Result();
        result.problem = "the grid cannot be read: " + std::string(e.what());
    }
    return result;
}

// The positions of every fragment in order: for each fragment (null: the unfragmented data) where
// its points begin in `all` and how many it has (counting those left out).
struct Positions {
    std::vector<point> all;
    std::vector<std::int64_t> place; // per point read: its index in `all`, -1 when left out
    std::map<const void*, std::pair<std::uint64_t, std::uint64_t>> fragments; // first read, count
    std::vector<FragmentSpacing> spacing;
    std::string problem;
};

// The first value of a "CellSize" chunk of doubles; 0 for none, an empty one or another type.
double cellSizeOf(const Fiber::CreatorRef& creator)
{
    const Kelbo::Attributes::chunk_ref_t cell = creator ? creator->getAttribute("CellSize") : nullptr;
    if (!cell || cell->getType() != typeid(double) || cell->elements() == 0 || !cell->const_data_ptr())
        return 0;
    return *static_cast<const double*>(cell->const_data_ptr());
}

Positions readPositions(const Fiber::Grid& grid)
{
    Positions read;
    const Fiber::Field::Ref field = grid.CartesianPositions();
    if (!field) {
        read.problem = "the grid \"" + grid.name() + "\" has no positions";
        return read;
    }
    struct Collect : Fiber::FragmentIterator {
        const Fiber::Field* field;
        Positions* read;
        bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override
        {
            const Fiber::Field::data_ref_t data = field->getData(fragment);
            const Fiber::ElementRun<point> run(data.rawptr());
            if (!run.ok()) {
                read->problem = "the positions of the grid are no list of points";
                return false;
            }
            // The start is counted in `place`, which has an entry for every point read, but the
            // spacing's start is counted in `all`, which has only the kept ones. With three points
            // of which the second is not finite, then a fragment of two, `place` is 0, -1, 1, 2,
            // 3: the second fragment starts at 3 here and at 2 in its spacing.
            read->fragments[fragment.rawptr()] = {read->place.size(), run.n};
            read->spacing.push_back(FragmentSpacing{read->all.size(), cellSizeOf(creator)});
            for (std::uint64_t i = 0; i < run.n; ++i) {
                const point& p = run[i];
                if (finite(p)) {
                    read->place.push_back(std::int64_t(read->all.size()));
                    read->all.push_back(p);
                } else
                    read->place.push_back(-1);
            }
            return true;
        }
    } collect;
    collect.field = field.rawptr();
    collect.read = &read;
    field->iterate(collect);
    // A problem met in a fragment is kept rather than replaced by this one. Points of earlier
    // fragments may then still be in `all`; the callers take them only when there is no problem.
    if (read.problem.empty() && read.all.empty())
        read.problem = "the grid \"" + grid.name() + "\" has no points";
    return read;
}

// The surface of a grid: its triangles over its finite points.
void readTriangles(const Fiber::Grid::Ref& grid, GridSurface& result)
{
    // Looked up before the positions, so that a grid without triangles is turned down without
    // reading its points.
    const Fiber::Field::Ref triangles = Fiber::TriangularSurface::getTriangles(grid);
    if (!triangles) {
        result.problem = "the grid \"" + grid->name() + "\" has no triangles";
        return;
    }
    Positions read = readPositions(*grid);
    if (!read.problem.empty()) {
        result.problem = read.problem;
        return;
    }
    struct Collect : Fiber::FragmentIterator {
        const Fiber::Field* field;
        const Positions* read;
        GridSurface* result;
        std::uint64_t skipped = 0;
        bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override
        {
            const Fiber::Field::data_ref_t data = field->getData(fragment);
            const Fiber::ElementRun<Fiber::TriangleCell> run(data.rawptr());
            // The triangles' fragments are matched to those of the positions by pointer; for
            // unfragmented data the null pointer is the key on both sides.
            const auto points = read->fragments.find(fragment.rawptr());
            if (!run.ok() || points == read->fragments.end()) {
                result->problem = "the triangles of the grid are no list of triangles over its points";
                return false;
            }
            const auto [first, count] = points->second;
            for (std::uint64_t i = 0; i < run.n; ++i) {
                const Fiber::TriangleCell& cell = run[i];
                std::int64_t corner[3];
                bool usable = true;
                for (int k = 0; k < 3; ++k) {
                    const std::uint64_t index = cell[k];
                    // The range is checked first, since an index past this fragment's points would
                    // otherwise land in the next fragment's entries. In a second fragment that
                    // starts at 3, index 1 reads place[4]; an index not below `count`, or a point
                    // left out, gives -1 and drops the whole triangle.
                    corner[k] = index < count ? read->place[first + index] : -1;
                    usable = usable && corner[k] >= 0;
                }
                if (!usable) {
                    ++skipped;
                    continue;
                }
                for (const std::int64_t c : corner)
                    result->triangles.push_back(std::uint32_t(c));
            }
            return true;
        }
    } collect;
    collect.field = triangles.rawptr();
    collect.read = &read;
    collect.result = &result;
    triangles->iterate(collect);
    // Triangles gathered before the failing fragment are dropped and the points are not handed
    // over, so a failure here leaves an empty surface with its problem.
    if (!result.problem.empty()) {
        result.triangles.clear();
        return;
    }
    // Skipped triangles set a problem but do not empty the result: the remaining triangles are
    // still delivered, so a problem alone does not mean that there is nothing to draw.
    if (collect.skipped)
        result.problem = std::to_string(collect.skipped) +
                         " triangles name a point the grid lacks or one that is not finite; they are left out";
    else if (result.triangles.empty())
        result.problem = "the grid \"" + grid->name() + "\" has no triangles";
    // All finite points go along, also those that no triangle names, because the indices count
    // over the whole list.
    result.points = std::move(read.all);
}

} // namespace

GridPoints readPoints(const Fiber::GridSelector& selector, double time)
{
    return readGrid<GridPoints>(selector, time, [](const Fiber::Grid::Ref& grid, GridPoints& result) {
        Positions read = readPositions(*grid);
        result.problem = read.problem;
        // Points and spacing are handed over together, as each spacing entry starts at an index
        // into these very points; reordering or removing points would break that link.
        if (read.problem.empty()) {
            result.points = std::move(read.all);
            result.spacing = std::move(read.spacing);
        }
    });
}

GridSurface readSurface(const Fiber::GridSelector& selector, double time)
{
    return readGrid<GridSurface>(selector, time, readTriangles);
}

} // namespace QuonTarnModules
