// The utilities of the view scripts. "Utility/Orientation" offers the axis chosen on
// "orientation" as a bivector on "bivector" (the camera's horizon). "Utility/DisplayInOpenStreetMap",
// "Selection/SelectionByShapePrivate" and "Utility/Bookmarks" (the object "Bookmarks") hold what
// the scripts give them (the map action; the export's choices and inputs; the bookmarks) and do
// nothing with it.
#include "UtilityObjects.hpp"

#include "../common/DisplayValues.hpp"

#include <Garbix/BundleValueRules.hpp>
#include <Garbix/GridSelector.hpp>
#include <Kravo/ChoiceValues.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <Driftel/VObject.hpp>
#include <Kravo/VTime.hpp>

namespace QuonTarnModules {

namespace {

using namespace Wizt;
using Eagle::PhysicalSpace::bivector;
using ActionPtr = Kelbo::StrongPtr<VAction, VAction>;

// Keeps no state between updates: the bivector is worked out anew from the slot at each one.
class Orientation : public VObject {
public:
    // The slot starts at "Z" and the output at (0, 0, 1), so the two agree before the first
    // update. Change one default and the other has to follow.
    Orientation(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), orientation(this, "orientation", Enum{"Z", {"X", "Y", "Z"}}, 0),
          axis(this, "bivector", bivector(0, 0, 1), CreationPreferencesPtr())
    {
    }

    bool update(VRequest& request, double) override
    {
        // Read through the value pool of the request, with the slot's default passed along, so the
        // answer belongs to the request being served.
        const std::string chosen = orientation.getValue(request.getValuePool(), orientation.getDefault()).value;
        // "X" gives (1, 0, 0) and "Y" gives (0, 1, 0). Anything else, not just "Z", falls through
        // to (0, 0, 1), so there is no error path.
        publish(axis, chosen == "X" ? bivector(1, 0, 0) : chosen == "Y" ? bivector(0, 1, 0) : bivector(0, 0, 1));
        return true;
    }

    TypedSlot<Enum> orientation;
    VOutput<bivector> axis;
};

// Has no update of its own; the slot starts with a null action until a script gives it one.
class DisplayInOpenStreetMap : public VObject {
public:
    DisplayInOpenStreetMap(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), OpenStreetMap(this, "OpenStreetMap", ActionPtr(), 0)
    {
    }

    TypedSlot<ActionPtr> OpenStreetMap;
};

// Scripts reach these slots by the quoted names in the constructor, so renaming one breaks scripts
// that set it.
class SelectionByShape : public VObject {
public:
    SelectionByShape(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), Export(this, "Export", ActionPtr(), 0),
          ExportAs(this, "ExportAs", FlagList{{"f5"}}, 0), mode(this, "mode", Enum{"inside", {"inside", "outside"}}, 0),
          Fields(this, "Fields", Enum{"All", {"All", "OnlyXYZ"}}, 0), ExportThisTime(this, "ExportThisTime", 0.0, 1),
          SaveName(this, "SaveName", std::string("Save"), 0), time(this, "time", VTime(0.0), 2),
          timescale(this, "timescale", Range(0, 1), 2), pointcloud(this, "pointcloud", Fiber::GridSelector(), 0),
          polygon(this, "polygon", Fiber::GridSelector(), 0)
    {
    }

    TypedSlot<ActionPtr> Export;
    TypedSlot<FlagList> ExportAs;
    TypedSlot<Enum> mode;
    TypedSlot<Enum> Fields;
    TypedSlot<double> ExportThisTime;
    TypedSlot<std::string> SaveName;
    TypedSlot<VTime> time;
    TypedSlot<Range> timescale;
    // Both grid inputs start as default-made selectors; a script connects them, as in
    // Export.pointcloud=>GridOfData.grid.
    TypedSlot<Fiber::GridSelector> pointcloud;
    TypedSlot<Fiber::GridSelector> polygon;
};

// The list is held as one string, empty at the start, and is not parsed here.
class Bookmarks : public VObject {
public:
    Bookmarks(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), ImportantOnly(this, "ImportantOnly", false, 1),
          time(this, "time", VTime(0.0), 2), bookmarks(this, "bookmarks", std::string(), 1)
    {
    }

    TypedSlot<bool> ImportantOnly;
    TypedSlot<VTime> time;
    TypedSlot<std::string> bookmarks;
};

} // namespace

void registerUtilityObjects(Creators& creators)
{
    // The list covers the value type of each slot above, plus bivector for the output of
    // Orientation. A slot of a new type needs its type added here and in the value list below,
    // which also has int although no slot here holds one.
    registerSlotCreators<Enum, bivector, ActionPtr, FlagList, double, std::string, VTime, Range, Fiber::GridSelector,
                         bool>();
    // The integers are the importance levels the scripts give the export's action.
    registerValueCreators<Enum, bivector, ActionPtr, FlagList, double, std::string, VTime, Range, Fiber::GridSelector,
                          bool, int>();
    const char* source = "platform/view/modules/utilities/UtilityObjects.cpp";
    // Category and name together form what scripts write, such as "Utility/Orientation". The
    // module test compares these names in the order of the calls.
    creators.add<Orientation>("Utility", "Orientation", source);
    creators.add<DisplayInOpenStreetMap>("Utility", "DisplayInOpenStreetMap", source);
    // The registered name differs from the class name; scripts use
    // "Selection/SelectionByShapePrivate".
    creators.add<SelectionByShape>("Selection", "SelectionByShapePrivate", source);
    creators.add<Bookmarks>("Utility", "Bookmarks", source);
}

} // namespace QuonTarnModules
