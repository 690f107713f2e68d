// The data objects of the view scripts: "Fiber/Grid" names a grid of a loaded bundle,
// "Fiber/Bivectorfield" a field of such a grid, "Create/GlobalTime" holds the time every display
// takes its slice at, and "Fiber/ChartSelector" (the object "ChartSelector") the chart they draw in.
#include "FieldObjects.hpp"

#include "../common/Diagnostic.hpp"
#include "../common/DisplayValues.hpp"

#include <Garbix/Bundle.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Lattix/Grid.hpp>
#include <Kravo/ChoiceValues.hpp>
#include <Gratling/Fish.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VChart.hpp>
#include <Driftel/VObject.hpp>
#include <Kravo/VTime.hpp>

#include <exception>
#include <limits>

namespace QuonTarnModules {

namespace {

using namespace Wizt;

// The name before "@" of a "name@choice|choice" text: the selected one.
std::string selectedName(const std::string& text)
{
    return text.substr(0, text.find('@'));
}

// Why the bundle has no grid of the name; empty when it has one.
std::string missingGrid(const Fiber::BundlePtr& bundle, const std::string& name)
{
    try {
        if (bundle->findMostRecentGrid(std::numeric_limits<double>::max(), name))
            return std::string();
        return "the bundle has no grid \"" + name + "\"";
    } catch (const std::exception& e) {
        return "the bundle cannot be read: " + std::string(e.what());
    }
}

// "Fiber/Grid": the bundle of "spacetime" and the grid named by "gridname" on "grid".
class GridObject : public VObject {
public:
    GridObject(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), spacetime(this, "spacetime", Fiber::BundlePtr(), 0),
          gridname(this, "gridname", std::string(), 0),
          grid(this, "grid", Fiber::GridSelector(), CreationPreferencesPtr())
    {
    }

    bool update(VRequest& request, double) override
    {
        const ValuePoolPtr& pool = request.getValuePool();
        const Fiber::BundlePtr bundle = spacetime.getValue(pool, Fiber::BundlePtr());
        const std::string name = selectedName(gridname.getValue(pool, std::string()));
        Fiber::GridSelector selected;
        if (bundle && !name.empty()) {
            const std::string problem = missingGrid(bundle, name);
            diagnostic_.tell(Name(), problem);
            if (problem.empty())
                selected = Fiber::GridSelector(bundle, name);
        }
        publish(grid, selected);
        return true;
    }

    TypedSlot<Fiber::BundlePtr> spacetime;
    TypedSlot<std::string> gridname;
    VOutput<Fiber::Grid> grid;

private:
    Diagnostic diagnostic_;
};

// "Fiber/Bivectorfield": the field "fieldname" of the grid on "grid", on "field".
class BivectorfieldObject : public VObject, public Fish<Fiber::Grid> {
public:
    BivectorfieldObject(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), Fish<Fiber::Grid>("grid", 0), time(this, "time", VTime(0.0), 3),
          timescale(this, "timescale", Range(0, 1), 3), chart(this, "chart", VChart(), 4),
          fieldname(this, "fieldname", std::string(), 0),
          skeleton(this, "skeleton", Enum{"Vertices", {"Vertices", "Edges", "Faces", "Cells"}}, 2),
          field(this, "field", FieldSelector(), CreationPreferencesPtr())
    {
    }

    bool update(VRequest& request, double) override
    {
        const ValuePoolPtr& pool = request.getValuePool();
        FieldSelector selected;
        selected.grid = getGridSelector(pool);
        selected.fieldname = selectedName(fieldname.getValue(pool, std::string()));
        if (!selected.grid.bundle || selected.fieldname.empty())
            selected = FieldSelector();
        else {
            const std::string problem = missingField(selected, time.getValue(pool, VTime(0.0)).time);
            diagnostic_.tell(Name(), problem);
            if (!problem.empty())
                selected = FieldSelector();
        }
        publish(field, selected);
        return true;
    }

    TypedSlot<VTime> time;
    TypedSlot<Range> timescale;
    TypedSlot<VChart> chart;
    TypedSlot<std::string> fieldname;
    TypedSlot<Enum> skeleton;
    VOutput<FieldSelector> field;

private:
    // Why the grid's vertices have no such field; empty when they have.
    static std::string missingField(const FieldSelector& selected, double time)
    {
        try {
            const Fiber::Grid::Ref grid = selected.grid.bundle->findMostRecentGrid(time, selected.grid.gridname);
            const Fiber::RepresentationRef vertices =
                grid ? grid->getCartesianRepresentation("") : Fiber::RepresentationRef();
            if (vertices && vertices->findField(selected.fieldname))
                return std::string();
            return "the grid \"" + selected.grid.gridname + "\" has no field \"" + selected.fieldname + "\"";
        } catch (const std::exception& e) {
            return "the bundle cannot be read: " + std::string(e.what());
        }
    }

    Diagnostic diagnostic_;
};

// "Create/GlobalTime": the time, on its slot "value", which the displays' "time" inputs take.
class GlobalTimeObject : public VObject {
public:
    GlobalTimeObject(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), value(this, "value", VTime(0.0), 0)
    {
    }

    TypedSlot<VTime> value;
};

// "Fiber/ChartSelector": the chart named by "chartname" (the Cartesian one when empty) on
// "CurrentChart".
class ChartSelectorObject : public VObject {
public:
    ChartSelectorObject(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), chartname(this, "chartname", std::string(), 0),
          currentChart(this, "CurrentChart", VChart(Fiber::Chart::defaultName(std::string())), CreationPreferencesPtr())
    {
    }

    bool update(VRequest& request, double) override
    {
        const VChart chart(Fiber::Chart::defaultName(chartname.getValue(request.getValuePool(), std::string())));
        publish(currentChart, chart);
        return true;
    }

    TypedSlot<std::string> chartname;
    VOutput<VChart> currentChart;
};

} // namespace

void registerFieldObjects(Creators& creators)
{
    registerSlotCreators<Fiber::BundlePtr, std::string, Fiber::GridSelector, double, VTime, Range, VChart, Enum,
                         FieldSelector>();
    registerValueCreators<Fiber::BundlePtr, std::string, Fiber::GridSelector, double, VTime, Range, VChart, Enum,
                          FieldSelector>();
    const char* source = "platform/view/modules/fields/FieldObjects.cpp";
    creators.add<GridObject>("Fiber", "Grid", source);
    creators.add<BivectorfieldObject>("Fiber", "Bivectorfield", source);
    creators.add<GlobalTimeObject>("Create", "GlobalTime", source);
    creators.add<ChartSelectorObject>("Fiber", "ChartSelector", source);
}

} // namespace QuonTarnModules
