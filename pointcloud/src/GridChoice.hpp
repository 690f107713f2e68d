#pragma once
// The grid a file-level entry of the library works on.
#include <Garbix/Bundle.hpp>
#include <Kelbo/Console.hpp>

#include <string>

namespace Scanforge {

// The identifier of the bundle's grid of that name (the last equal one), or with an empty name of
// its only grid; otherwise chosen stays as it was and the answer is the message why there is none,
// after a console line "Have grids: " with the name of each grid when a name was needed.
inline std::string chooseGrid(const Fiber::Bundle& bundle, const std::string& name, Fiber::GridIDRef& chosen)
{
    const Fiber::GridIdentifiers ids = bundle.getGridIdentifiers();
    if (!name.empty()) {
        bool matched = false;
        for (const auto& id : ids)
            if (id.first && id.first->equal(name)) {
                chosen = id.first;
                matched = true;
            }
        return matched ? std::string() : "Grid" + name + " does not exist";
    }
    const Fiber::GridListRef list = bundle.getGridList();
    if (!list || list->getNumberOfGrids() != 1 || ids.size() != 1) {
        for (const auto& id : ids)
            Kelbo::Console() << "Have grids: " << (id.first ? id.first->name() : std::string());
        return "need to have a grid name. There is more than one grid available";
    }
    chosen = ids.begin()->first;
    return std::string();
}

} // namespace Scanforge
