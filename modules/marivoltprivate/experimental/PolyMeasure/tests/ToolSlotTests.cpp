// The two tools as the scripts see them: every input with its type, initial value and expert
// level, the ranges, the outputs, the notifiers, and which inputs count as changed at the first
// update.
#include "GaugeworkModule.hpp"

#include <Gratling/Fish.hpp>
#include <Driftel/VConnectable.hpp>
#include <Kravo/VChart.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/VTime.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace gaugework;

namespace {

using Action = Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>;
using Eagle::rgba_float_t;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

// Expected texts are built from values rather than typed by hand, so a table can give a colour as
// a colour. They are later compared with what a value's own Text() returns, which makes the
// comparison as strict as the precision of that text.
template <class T> std::string text(const T& value)
{
    return Wizt::ValueRules<T>::Text(value);
}

// A colour channel from 0 to 255 as a fraction of one: 164 gives about 0.643 and 255 gives 1. The
// division is done in float, the precision of the colour's channels, because the resulting text
// must match the tool's to the last digit.
float byte(int k)
{
    return float(k) / 255.0f;
}

// One expected input. The type is a pointer because a reference member would make the struct
// unassignable; typeid objects live as long as the program, so the pointer stays valid however
// often a case is copied between the vectors.
struct SlotCase {
    std::string name;
    const std::type_info* type;
    std::string initial; // text form of the initial value
    int expertLevel;
};

// The snapping inputs both tools share, in the order the tools must list them: grids 1 to 8 first,
// then the nine visibility flags 0 to 8, 17 in all. Grid 0 is left to the callers, whose tables
// open with it, so the position of these rows matters to the order check in expectSlots.
std::vector<SlotCase> snapGridCases(int expertLevel)
{
    std::vector<SlotCase> cases;
    for (int i = 1; i <= 8; ++i)
        cases.push_back({"snapGrid0" + std::to_string(i), &typeid(Fiber::GridSelector), "", expertLevel});
    // Counts from 0, unlike the loop above: the flag of grid 0 stands here with the other flags
    // although the grid itself heads the caller's table.
    for (int i = 0; i <= 8; ++i)
        cases.push_back({"snapGrid0" + std::to_string(i) + "Visibility", &typeid(bool), "true", expertLevel});
    return cases;
}

// The rows must stay in the order in which the tool lists its slots, since expectSlots compares
// the sequence as well as the content. The 24 rows here and the 17 snapping rows make 41. Names
// are looked up letter for letter.
std::vector<SlotCase> measureLineSlots()
{
    // The text of an empty action reference: the actions of this tool start without an action
    // object, unlike those in polyMeasureSlots.
    const std::string noAction = text(Action());
    std::vector<SlotCase> cases = {
        {"snapGrid00", &typeid(Fiber::GridSelector), "", 4},
        {"setP0", &typeid(Action), noAction, 0},
        {"setP1", &typeid(Action), noAction, 0},
        {"swap", &typeid(Action), noAction, 0},
        {"clear", &typeid(Action), noAction, 0},
        {"backAlpha", &typeid(double), "0.5", 1},
        {"connectionColor", &typeid(rgba_float_t), text(rgba_float_t(byte(164), 1, byte(148), 1)), 1},
        {"connectionVisible", &typeid(bool), "true", 1},
        {"heightColor", &typeid(rgba_float_t), text(rgba_float_t(1, byte(167), byte(123), 1)), 1},
        {"heightVisible", &typeid(bool), "true", 1},
        {"distanceColor", &typeid(rgba_float_t), text(rgba_float_t(byte(106), byte(173), 1, 1)), 1},
        {"distanceVisible", &typeid(bool), "true", 1},
        {"ticksVisible", &typeid(bool), "true", 1},
        {"lineWidth", &typeid(double), "3", 2},
        {"borderColor", &typeid(rgba_float_t), text(rgba_float_t(0, 0, 0, 1)), 2},
        {"borderWidth", &typeid(double), "3.5", 2},
        {"measureUnit", &typeid(std::string), "m", 2},
        {"horizon", &typeid(bivector), "<0,0,1>", 2},
        {"p0", &typeid(point), text(point(0, 0, 0)), 3},
        {"p1", &typeid(point), text(point(0, 0, 0)), 3},
        {"snap", &typeid(bool), "false", 0},
        {"snapRadius", &typeid(double), "2", 1},
        {"forceRaius", &typeid(bool), "false", 1},
        {"snapColor", &typeid(rgba_float_t), text(rgba_float_t(1, 1, 0.5f, 1)), 1},
    };
    // Appended last because the tool lists these inputs after its own.
    for (const SlotCase& c : snapGridCases(4))
        cases.push_back(c);
    return cases;
}

// As in measureLineSlots the order of the rows is part of the expectation. There are 26 rows and
// 17 snapping rows, 43 in all, and the expert level passed for the snapping rows is 3 here instead
// of 4.
std::vector<SlotCase> polyMeasureSlots()
{
    // The actions of this tool start with an action object. Just its text is compared, so an
    // action made here can stand for the tool's; that the tool's actions are distinct objects is
    // checked by pointer in the polygon test.
    const std::string newAction = text(Action(new Wizt::VAction(1.0)));
    std::vector<SlotCase> cases = {
        {"snapGrid00", &typeid(Fiber::GridSelector), "", 3},
        {"lines", &typeid(Action), newAction, 0},
        {"polygon", &typeid(Action), newAction, 0},
        {"remove", &typeid(Action), newAction, 0},
        {"closed", &typeid(bool), "false", 0},
        {"height", &typeid(double), "1", 0},
        {"area", &typeid(bool), "true", 1},
        {"lengths", &typeid(bool), "true", 1},
        {"totalLength", &typeid(bool), "false", 1},
        {"positions", &typeid(bool), "false", 1},
        {"angles", &typeid(bool), "false", 1},
        {"fill", &typeid(bool), "true", 1},
        {"snap", &typeid(bool), "false", 0},
        {"snapRadius", &typeid(double), "2", 1},
        {"forceRadius", &typeid(bool), "false", 3},
        {"mesaureUnit", &typeid(std::string), "m", 2},
        {"pointColor", &typeid(rgba_float_t), text(rgba_float_t(1, 1, 1, 1)), 2},
        {"clickColor", &typeid(rgba_float_t), text(rgba_float_t(1, 1, 0.5f, 1)), 2},
        {"snapColor", &typeid(rgba_float_t), text(rgba_float_t(0, 0.12f, 0, 1)), 2},
        {"heightColor", &typeid(rgba_float_t), text(rgba_float_t(1, 0, 0, 1)), 2},
        {"edgeColor", &typeid(rgba_float_t), text(rgba_float_t(0.2f, 0.8f, 1, 1)), 2},
        {"borderColor", &typeid(rgba_float_t), text(rgba_float_t(0, 0, 1, 1)), 2},
        {"fillcolor", &typeid(rgba_float_t), text(rgba_float_t(0, 0, 0, 0.2f)), 2},
        {"outlineColor", &typeid(rgba_float_t), text(rgba_float_t(0, 0, 0, 1)), 2},
        {"camera", &typeid(Wizt::VCamera), text(Wizt::VCamera(point(5, 0, 0), point(0, 0, 0), bivector(0, 0, 1), 45)),
         3},
        {"multipointerdevice", &typeid(Wizt::VMultiPointerDevice), text(Wizt::VMultiPointerDevice()), 4},
    };
    for (const SlotCase& c : snapGridCases(3))
        cases.push_back(c);
    return cases;
}

// The inputs every tool has from its framework bases.
const std::vector<SlotCase> baseSlots = {
    {"visibility", &typeid(bool), "true", 1},
    {"chart", &typeid(Wizt::VChart), "Cartesian", 4},
    {"InputDevice", &typeid(Wizt::VInteractionEvent), text(Wizt::VInteractionEvent()), 4},
    {"time", &typeid(Wizt::VTime), text(Wizt::VTime(0.0)), 3},
    {"timescale", &typeid(double), "1", 3},
    {"refinement", &typeid(double), "0", 4},
};

// Every test gets a fixture of its own. The plug-in is a member, so it is there before the test
// body asks for a tool and goes after the body's local references to the tools are gone.
class ToolSlots : public ::testing::Test {
protected:
    OpenPlugin plugin;

    // Finds the creator by its key name. The result may be empty, so callers assert it before they
    // use the tool.
    Wizt::VObjectPtr make(const char* keyname, const char* name)
    {
        return Wizt::VCreatorBase::createObject(keyname, name);
    }

    // Compares a tool with its own table and baseSlots in three steps: the sequence of its own
    // slots, the total number, then type, text and level slot by slot. A failed ASSERT leaves just
    // this helper; the calling test goes on with the failure recorded.
    static void expectSlots(const Wizt::VObjectPtr& tool, const std::vector<SlotCase>& own)
    {
        std::vector<std::string> expectedOrder, ownOrder;
        std::set<std::string> ownNames;
        for (const SlotCase& c : own) {
            expectedOrder.push_back(c.name);
            ownNames.insert(c.name);
        }
        // Slots outside the tool's own table are skipped, so the framework's inputs may stand
        // anywhere between them. An own slot that is absent or listed twice still shows, because
        // the filtered sequence then differs in length.
        for (const Wizt::SlotPtr& slot : tool->getSlots())
            if (ownNames.count(slot->getSlotName()))
                ownOrder.push_back(slot->getSlotName());
        EXPECT_EQ(ownOrder, expectedOrder);
        // Catches a slot that neither table knows, which the filter above drops silently. For the
        // two-point tool 41 + 6 = 47 slots are expected, for the polygon tool 43 + 6 = 49.
        EXPECT_EQ(tool->getSlots().size(), own.size() + baseSlots.size());

        std::vector<SlotCase> all = own;
        all.insert(all.end(), baseSlots.begin(), baseSlots.end());
        for (const SlotCase& c : all) {
            SCOPED_TRACE(c.name);
            const Wizt::SlotPtr slot = tool->getSlot(c.name);
            ASSERT_TRUE(slot);
            // Asked with an empty pool pointer, so the value read is the one the slot has outside
            // any pool.
            const Wizt::ValueBasePtr value = slot->getValueBase(Wizt::ValuePoolPtr());
            ASSERT_TRUE(value);
            // Compares the type_info objects, not their addresses: a type used in both the plug-in
            // and the test program may have a type_info object in each.
            EXPECT_EQ(value->getType(), *c.type);
            EXPECT_EQ(value->Text(), c.initial);
            EXPECT_EQ(slot->getExpertLevel(), c.expertLevel);
        }
    }
};

// The table carries the bulk of the check; name, order and the absence of the other tool's flag
// are tested on their own.
TEST_F(ToolSlots, TheTwoPointToolHasItsInputsWithTheirInitialValues)
{
    const Wizt::VObjectPtr tool = make("Utility/MeasureLine", "Linienmessung");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Name(), "Linienmessung");
    EXPECT_EQ(tool->getOrder(), 399998);
    expectSlots(tool, measureLineSlots());
    // Only the polygon tool's flag is spelt right.
    EXPECT_FALSE(tool->getSlot("forceRadius"));
}

TEST_F(ToolSlots, ThePolygonToolHasItsInputsWithTheirInitialValues)
{
    const Wizt::VObjectPtr tool = make("Utility/MeasurePolygon", "Flächenmessung");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Name(), "Flächenmessung");
    // The same number as for the two-point tool, so changing the order of just one of them fails
    // here.
    EXPECT_EQ(tool->getOrder(), 399998);
    expectSlots(tool, polyMeasureSlots());
    // The first name belongs to the two-point tool and the second to neither table. The slot count
    // would fail on them too, but this names the culprit.
    EXPECT_FALSE(tool->getSlot("forceRaius"));
    EXPECT_FALSE(tool->getSlot("loop"));
    // Each initial action is an action of its own.
    EXPECT_NE(tool->getSlot("lines")->getValueBase({}).rawptr(), tool->getSlot("polygon")->getValueBase({}).rawptr());
    // A cast across to another base of the object, which gives null when the tool lacks it; hence
    // the assertion before the pointer is used.
    auto* connectable = dynamic_cast<Wizt::VConnectable*>(tool.rawptr());
    ASSERT_NE(connectable, nullptr);
    EXPECT_EQ(connectable->uniqueObjectInputs(), std::set<std::string>{"multipointerdevice"});
}

TEST_F(ToolSlots, OutputsRangesAndNotifiers)
{
    const Wizt::VObjectPtr line = make("Utility/MeasureLine", "Linienmessung");
    const Wizt::VObjectPtr polygon = make("Utility/MeasurePolygon", "Flächenmessung");
    ASSERT_TRUE(line && polygon);

    // The names are compared as a sequence. In both lists they stand in byte order, where capitals
    // precede small letters, so "SelectionShape" comes before "outpoint0".
    EXPECT_EQ(line->getOutputNames(), (std::vector<std::string>{"height", "p0", "p1"}));
    EXPECT_EQ(polygon->getOutputNames(),
              (std::vector<std::string>{"SelectionShape", "outpoint0", "outpoint1", "remove"}));
    // "p0", "p1" and "remove" publish the inputs themselves.
    for (const char* name : {"p0", "p1"})
        EXPECT_EQ(line->getOutput(name).rawptr(), line->getSlot(name)->getParameter().rawptr()) << name;
    // Equal pointers mean that input and output are one parameter: what is set on the input is at
    // once what the output shows, with no step that copies it.
    EXPECT_EQ(polygon->getOutput("remove").rawptr(), polygon->getSlot("remove")->getParameter().rawptr());

    // The tool is held by reference, here and in the tables below. That works because `line` and
    // `polygon` are locals that outlive the tables; a temporary put into a row would dangle.
    struct OutputCase {
        const Wizt::VObjectPtr& tool;
        const char* name;
        const std::type_info& type;
        std::string initial;
    };
    const OutputCase outputs[] = {
        {line, "height", typeid(double), "0"},
        {polygon, "outpoint0", typeid(point), text(point(0, 0, 0))},
        {polygon, "outpoint1", typeid(point), text(point(0, 0, 0))},
        {polygon, "SelectionShape", typeid(Fiber::GridSelector), ""},
    };
    for (const OutputCase& c : outputs) {
        SCOPED_TRACE(c.name);
        const Wizt::ParameterPtr output = c.tool->getOutput(c.name);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->Name(), c.name);
        EXPECT_EQ(output->getGlobalValue()->getType(), c.type);
        EXPECT_EQ(output->getGlobalValue()->Text(), c.initial);
        // The cast yields the address of the slot container within the tool. With several bases it
        // can differ from the address of the object itself.
        EXPECT_EQ(output->getSource().rawptr(), static_cast<Wizt::VSlotContainer*>(c.tool.rawptr()));
        EXPECT_FALSE(output->getCreationPreferences());
    }

    // With `ranged` false the two numbers are not read and stand as 0.
    struct RangeCase {
        const Wizt::VObjectPtr& tool;
        const char* slot;
        bool ranged;
        double min, max;
    };
    const RangeCase ranges[] = {
        {line, "backAlpha", true, 0, 1},   {line, "lineWidth", true, 1, 5}, {line, "borderWidth", true, 0, 10},
        {line, "snapRadius", false, 0, 0}, {polygon, "height", true, 0, 1}, {polygon, "snapRadius", true, 0, 10},
        {polygon, "closed", false, 0, 0},
    };
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.slot);
        const Wizt::ValueMap* properties = c.tool->getSlot(c.slot)->getParameter()->getProperties();
        // A slot without a range may have no properties at all or a map without "min"; both are
        // accepted, and the rest of the row is skipped.
        if (!c.ranged) {
            EXPECT_TRUE(!properties || !properties->getValue("min"));
            continue;
        }
        ASSERT_NE(properties, nullptr);
        // make_pair turns both literals into const char*, so the two pairs have one type, as the
        // braced list requires. The bounds must be stored as doubles whatever the text looks like:
        // a maximum of 5 is a double, not an integer.
        for (const auto& [name, expected] : {std::make_pair("min", c.min), std::make_pair("max", c.max)}) {
            const Wizt::ValueBasePtr v = properties->getValue(name);
            ASSERT_TRUE(v) << name;
            EXPECT_EQ(v->getType(), typeid(double));
            EXPECT_EQ(v->Text(), text(expected)) << name;
        }
    }

    struct NotifierCase {
        const Wizt::VObjectPtr& tool;
        const char* slot;
        std::size_t notifiers;
    };
    // All four actions of the two-point tool have a notifier, while "lines" of the polygon tool
    // has none although it is an action too. Whether that one counts as changed is the subject of
    // the next test.
    const NotifierCase notified[] = {
        {line, "setP0", 1},       {line, "setP1", 1}, {line, "swap", 1},           {line, "clear", 1},
        {line, "InputDevice", 1}, {line, "snap", 0},  {polygon, "InputDevice", 1}, {polygon, "multipointerdevice", 1},
        {polygon, "lines", 0},
    };
    for (const NotifierCase& c : notified) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(c.tool->getSlot(c.slot)->notifierCount(), c.notifiers);
    }
}

TEST_F(ToolSlots, AtTheFirstUpdateThePolygonActionsAreUnchangedAndTheVisibilityFlagsChanged)
{
    const Wizt::VObjectPtr line = make("Utility/MeasureLine", "Linienmessung");
    const Wizt::VObjectPtr polygon = make("Utility/MeasurePolygon", "Flächenmessung");
    ASSERT_TRUE(line && polygon);
    // A new pool in which neither tool has been updated, so hasChanged answers as it would at a
    // first update.
    const Wizt::ValuePoolPtr pool(new Wizt::ValuePool);

    // The slot name is a std::string because the loop below builds names on the fly; a pointer
    // into such a temporary would dangle.
    struct Case {
        const Wizt::VObjectPtr& tool;
        std::string slot;
        bool changed;
    };
    std::vector<Case> cases = {
        {polygon, "lines", false}, {polygon, "polygon", false}, {polygon, "remove", false},
        {polygon, "snap", true},   {line, "setP0", true},       {line, "snap", true},
    };
    // Adds 18 rows, nine flags for two tools, to the six above.
    for (int i = 0; i <= 8; ++i) {
        cases.push_back({line, "snapGrid0" + std::to_string(i) + "Visibility", true});
        cases.push_back({polygon, "snapGrid0" + std::to_string(i) + "Visibility", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool->Name() + "." + c.slot);
        EXPECT_EQ(c.tool->hasChanged(c.tool->getSlot(c.slot), pool), c.changed);
    }

    // Triggered, an action counts.
    const Wizt::SlotPtr remove = polygon->getSlot("remove");
    // The new action is set as the global value, not in the pool, and must still be seen through
    // the pool. "remove" was unchanged in the table above, so the answer below is due to this
    // step.
    ASSERT_TRUE(remove->getParameter()->setGlobalValue(
        Wizt::ValueBasePtr(new Wizt::VValue<Action>(Action(new Wizt::VAction(2.0)))), ""));
    EXPECT_TRUE(polygon->hasChanged(remove, pool));
}

// Each row writes a text into a slot and says whether it is accepted and what the slot holds
// afterwards. A refused text must leave the value as it was.
TEST_F(ToolSlots, SlotsTakeWhatTheirTypeReadsAndKeepTheirValueOtherwise)
{
    const Wizt::VObjectPtr line = make("Utility/MeasureLine", "Linienmessung");
    ASSERT_TRUE(line);
    struct Case {
        const char* slot;
        const char* text;
        bool taken;
        const char* after;
    };
    // The order of the rows matters. "snap" is set to "true" before "yes" is refused, so a refusal
    // that fell back to the initial "false" would be noticed.
    const Case cases[] = {
        // The scripts set the border above its "max": ranges are not enforced.
        {"borderWidth", "15.0", true, "15"}, {"lineWidth", "3.0000001999999801", true, "3.0000001999999801"},
        {"snap", "true", true, "true"},      {"snap", "yes", false, "true"},
        {"snapRadius", "two", false, "2"},   {"horizon", "<0,0>", false, "<0,0,1>"},
        {"measureUnit", "ft", true, "ft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " " + c.text);
        // Fetched anew for every row. The second "snap" row finds what the first one wrote because
        // the slot hands out its own value, not a copy.
        const Wizt::ValueBasePtr value = line->getSlot(c.slot)->getValueBase({});
        EXPECT_EQ(value->setValueFromText(c.text), c.taken);
        EXPECT_EQ(value->Text(), c.after);
    }
}

} // namespace
