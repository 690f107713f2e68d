#pragma once
// The polygon tool driven without a window, data for it to snap to, and what it published on
// "SelectionShape", read back as the points and the index list of the line set "myLines".
#include "../ToolDriver.hpp"
#include "../measureline/PointGrid.hpp"

#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <Garbix/GridSelector.hpp>
#include <fiberarrays/MemArray.hpp>

#include <string>
#include <vector>

namespace polymeasure {

using gaugework::ToolDriver;
using point = ToolDriver::point;

struct PolyResult {
    Fiber::GridSelector shape;
    bool hasGrid = false;    // the bundle has the grid "myLines" at time 0
    bool hasLineSet = false; // and the grid has a line set
    std::vector<ToolDriver::point> positions;
    std::vector<std::vector<unsigned int>> lines;
};

inline PolyResult readResult(const Wizt::VObject& tool, const Wizt::ValuePoolPtr& pool)
{
    PolyResult result;
    const auto* typed = dynamic_cast<const Wizt::VTypedValueBase<Fiber::GridSelector>*>(
        gaugework::valueOf(tool, pool, "SelectionShape").rawptr());
    if (!typed || !typed->getValue(result.shape) || !result.shape.bundle)
        return result;
    const Fiber::Grid::Ref grid = result.shape.bundle->findMostRecentGrid(0.0, result.shape.gridname);
    result.hasGrid = grid && (*result.shape.bundle)[0.0]->getNumberOfGrids() == 1;
    const Fiber::Field::Ref lines = Fiber::LineSet::getLines(grid);
    if (!lines)
        return result;
    result.hasLineSet = true;
    using IndexLists = Fiber::MemArray<1, std::vector<unsigned int>>;
    using Points = Fiber::MemArray<1, ToolDriver::point>;
    const Kelbo::StrongPtr<IndexLists, Kelbo::Cacheable> l(lines->getData(Fiber::FragmentIDRef()));
    const Kelbo::StrongPtr<Points, Kelbo::Cacheable> p(grid->CartesianPositions()->getData(Fiber::FragmentIDRef()));
    if (l)
        for (uint64_t i = 0; i < l->nElements(); ++i)
            result.lines.push_back((*l)[Fiber::MultiIndex<1>(i)]);
    if (p)
        for (uint64_t i = 0; i < p->nElements(); ++i)
            result.positions.push_back((*p)[Fiber::MultiIndex<1>(i)]);
    return result;
}

constexpr float Hit = 0.5f; // a depth with a surface under the pointer
constexpr uint64_t Left = Wizt::VInteractionEvent::LeftButton;
constexpr uint64_t Right = Wizt::VInteractionEvent::RightButton;

// The data: 10 x 10 points two metres apart, rising 0.2 per metre eastwards, in two fragments, with
// nothing within the snap radius of the middle of the eastern half.
inline const point Hole(14, 9, 2.8);
inline const point Outside(40, 40, 8);

inline std::vector<std::vector<point>> field()
{
    std::vector<std::vector<point>> halves(2);
    for (int k = 0; k < 100; ++k) {
        const point p(2.0 * (k % 10), 2.0 * (k / 10), 0.4 * (k % 10));
        const double dx = p[0] - Hole[0], dy = p[1] - Hole[1];
        if (dx * dx + dy * dy >= 16)
            halves[k % 10 < 5 ? 0 : 1].push_back(p);
    }
    return halves;
}

// Data points, and pointer positions that snap to them.
inline const point A(2, 2, 0.4), B(16, 2, 3.2), C(16, 16, 3.2), D(2, 16, 0.4);
// One metre from the data point, closer to it than to any other.
inline point near(const point& p)
{
    return point(p[0] + 0.6, p[1] - 0.8, p[2]);
}

using Indices = std::vector<unsigned int>;

class PolyTool : public ToolDriver {
public:
    explicit PolyTool(const std::string& name) : ToolDriver("Utility/MeasurePolygon", name) {}

    // The viewer's pointer is in the pool, then the action starts a measurement.
    void start(const char* action)
    {
        send(0);
        trigger(action);
        update();
    }

    // A point as the user places it: the pointer over it, a press there and the release.
    void place(const point& p, float depth = Hit)
    {
        pointer(p, depth, 0);
        pointer(p, depth, Left);
        pointer(p, depth, 0);
    }

    // The second button ends the measurement; the next update publishes it.
    void finish()
    {
        send(Right);
        send(0);
        update();
    }

    bool closed() const
    {
        bool on = false;
        const auto* typed = dynamic_cast<const Wizt::VTypedValueBase<bool>*>(valueOf("closed").rawptr());
        return typed && typed->getValue(on) && on;
    }

    std::string status() const { return render->getStatusInfo(pool); }
    PolyResult result() const { return readResult(*object, pool); }
};

} // namespace polymeasure
