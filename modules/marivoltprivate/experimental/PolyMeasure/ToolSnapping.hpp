#pragma once
// What both measuring tools do alike with the pointer and their snap grids: whether the viewer saw a
// surface under the pointer, which grids their snap finder searches, and the two circles of the snap
// marker.
#include "SnapFinder.hpp"
#include "ToolSlots.hpp"

#include <Wumbel/RenderAble.hpp>
#include <objectmodel/TypedSlot.hpp>

#include <cmath>
#include <mutex>
#include <vector>

namespace Gaugework {

// Something was drawn under the pointer and the viewer could say where. A depth or a position that
// is not a finite number is no surface.
inline bool surfaceUnderPointer(const Wizt::RenderAble::SensorView& view)
{
    const Eagle::PhysicalSpace::point& w = view.world;
    return view.depth < 1.0f && std::isfinite(view.depth) && std::isfinite(w[0]) && std::isfinite(w[1]) &&
           std::isfinite(w[2]);
}

// Feeds grid slot `index` of the tool into the snap finder when another object's output feeds the
// slot and it changed in the pool, or when the finder's slot is not initialised yet. The grid is
// taken at the tool's time in its chart; without a bundle, grid or chart the finder's slot stays as
// it was. The tool is a render object with the time input (Wizt::Fish<Fiber::Slice>).
template <class Tool> void feedSnapGrid(const Tool& tool, const Wizt::ValuePoolPtr& pool,
                                        const Wizt::TypedSlot<Fiber::GridSelector>& slot, int index,
                                        Snap::SnapFinder& finder, std::recursive_mutex& treeMutex)
{
    // Only a grid that another object publishes is searched.
    if (!slot || !slot->getParameter())
        return;
    const Wizt::ParameterPtr feeding = slot->getConnection();
    if (!feeding || !Wizt::lockHeld(feeding->getSource()))
        return;
    if (!tool.hasChanged(slot, pool) && finder.isInited(index))
        return;
    const Fiber::GridSelector selector = slot.getValue(pool, slot.getDefault());
    if (!selector.bundle)
        return;
    const double t = tool.getTime(pool, selector.bundle);
    const Fiber::Grid::Ref found = selector.bundle->findMostRecentGrid(t, selector.gridname);
    if (!found)
        return;
    const Fiber::ChartRef chart = found->findChart(typeid(Fiber::CartesianChart3D), tool.getChart(pool).name);
    if (!chart)
        return;
    finder.initFromGrid(selector.gridname, found, index, *chart, treeMutex);
}

// Hands a reported change of a visibility slot to the snap finder.
template <class Tool> void feedSnapVisibility(const Tool& tool, const Wizt::ValuePoolPtr& pool,
                                              const Wizt::TypedSlot<bool>& slot, int index, Snap::SnapFinder& finder)
{
    if (tool.hasChanged(slot, pool))
        finder.visible[index] = slot.getValue(pool, slot.getDefault());
}

// Feeds all of the tool's grids into the snap finder: grid 0 from its grid input, 1 to 8 from
// `snapGrids`, and the visibility of each.
template <class Tool> void feedSnapGrids(const Tool& tool, const Wizt::ValuePoolPtr& pool, Snap::SnapFinder& finder,
                                         std::recursive_mutex& treeMutex)
{
    feedSnapGrid(tool, pool, tool.grid, 0, finder, treeMutex);
    for (int i = 1; i < SnapGrids; ++i)
        feedSnapGrid(tool, pool, tool.snapGrids[i - 1], i, finder, treeMutex);
    for (int i = 0; i < SnapGrids; ++i)
        feedSnapVisibility(tool, pool, tool.snapGridVisibility[i], i, finder);
}

// Two circles of 40 points through (0, 0, 1), in the x-z and the y-z plane, a step of pi/20.
inline std::vector<Eagle::PhysicalSpace::point> snapCircles()
{
    std::vector<Eagle::PhysicalSpace::point> circles;
    circles.reserve(80);
    const long double fourPi = 4 * 3.14159265358979323846264338327950288L;
    auto angle = [fourPi](int k) { return double(static_cast<long double>(float(k) * 0.0125f) * fourPi); };
    for (int k = 0; k < 40; ++k)
        circles.emplace_back(std::sin(angle(k)), 0.0, std::cos(angle(k)));
    for (int k = 0; k < 40; ++k)
        circles.emplace_back(0.0, std::sin(angle(k)), std::cos(angle(k)));
    return circles;
}

} // namespace Gaugework
