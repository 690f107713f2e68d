/*
 * Makes the snap grid slots of a tool, each named by its index, so a grid's name and its flag's
 * name come from one place.
 */
#include "ToolSlots.hpp"

#include <cstdio>

namespace Gaugework {

std::string snapGridName(int i)
{
    // Eight letters, two digits and the null take 11 of the 16 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "snapGrid%02d", i);
    return name;
}

std::string snapGridVisibilityName(int i)
{
    return snapGridName(i) + "Visibility";
}

std::vector<Wizt::TypedSlot<Fiber::GridSelector>> moreSnapGrids(Wizt::VSlotContainer* tool, int expertLevel)
{
    std::vector<Wizt::TypedSlot<Fiber::GridSelector>> grids;
    // Element i - 1 holds grid i, the offset feedSnapGrids reads with.
    for (int i = 1; i < SnapGrids; ++i)
        grids.emplace_back(tool, snapGridName(i), Fiber::GridSelector(), expertLevel);
    return grids;
}

std::vector<Wizt::TypedSlot<bool>> snapGridVisibilities(Wizt::VSlotContainer* tool, int expertLevel)
{
    std::vector<Wizt::TypedSlot<bool>> flags;
    for (int i = 0; i < SnapGrids; ++i)
        flags.emplace_back(tool, snapGridVisibilityName(i), true, expertLevel);
    return flags;
}

} // namespace Gaugework
