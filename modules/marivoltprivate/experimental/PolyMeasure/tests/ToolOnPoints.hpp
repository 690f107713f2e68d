#pragma once
// A measuring tool's test on data points: the plug-in open, the points as the grid "Punkte" of a
// bundle, published by the object "Punktwolke" as a display does, and tools made on them.
#include "GaugeworkModule.hpp"
#include "measureline/PointGrid.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gaugework {

// `Tool` is a ToolDriver made from a name.
template <class Tool> class ToolOnPoints : public ::testing::Test {
protected:
    using GridSource = measureline::GridSource;

    // The tools are named `toolName` and their number.
    ToolOnPoints(std::string toolName, std::vector<std::vector<measureline::point>> fragments)
        : toolName_(std::move(toolName)), fragments_(std::move(fragments))
    {
    }

    void SetUp() override
    {
        ASSERT_EQ(plugin.opened, 1);
        bundle = Fiber::BundlePtr(new Fiber::Bundle);
        measureline::addPointGrid(bundle, 0.0, "Punkte", fragments_);
        source = held(new GridSource("Punktwolke", Fiber::GridSelector(bundle, "Punkte")));
    }

    static Wizt::VObjectPtr held(GridSource* object)
    {
        return Wizt::VObjectPtr(static_cast<const Kelbo::ReferenceBase<Wizt::VManagedObjectBase>*>(object));
    }

    const GridSource& grids() const { return *dynamic_cast<const GridSource*>(source.rawptr()); }

    // A tool on the data (or on the grid of another GridSource) with snapping as given, updated once.
    std::unique_ptr<Tool> makeTool(bool snap) { return makeTool(snap, source); }
    std::unique_ptr<Tool> makeTool(bool snap, const Wizt::VObjectPtr& on)
    {
        auto tool = std::make_unique<Tool>(toolName_ + std::to_string(++made));
        tool->connect(*dynamic_cast<const GridSource*>(on.rawptr()));
        tool->set("snap", snap ? "true" : "false");
        tool->update();
        return tool;
    }

    OpenPlugin plugin;
    Fiber::BundlePtr bundle;
    Wizt::VObjectPtr source;
    int made = 0;

private:
    std::string toolName_;
    std::vector<std::vector<measureline::point>> fragments_;
};

} // namespace gaugework
