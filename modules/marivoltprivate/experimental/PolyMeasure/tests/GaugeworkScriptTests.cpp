// The tools as the program's tool script sets them up: created by name, every kind of statement
// the script uses, and statements the tools cannot take reported once without a change.
#include "GaugeworkModule.hpp"

#include <Scrivel/Scrivel.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace gaugework;

namespace {

// Reads the slot's global value, the one without a value pool, as text. An unknown object or slot
// gives "(no slot)", which a case can expect like any other text.
std::string globalText(const char* object, const char* slot)
{
    const Wizt::VObjectPtr o = Wizt::VObject::find(object);
    if (!o || !o->getSlot(slot))
        return "(no slot)";
    return o->getSlot(slot)->getValueBase(Wizt::ValuePoolPtr())->Text();
}

// The object and its slot must exist, as both are used without a check. Only a slot without
// properties, or without this one, gives "(none)".
std::string propertyText(const char* object, const char* slot, const char* property)
{
    const Wizt::ValueMap* properties = Wizt::VObject::find(object)->getSlot(slot)->getParameter()->getProperties();
    const Wizt::ValueBasePtr value = properties ? properties->getValue(property) : Wizt::ValueBasePtr();
    return value ? value->Text() : "(none)";
}

class GaugeworkScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(plugin.opened, 1);
        // Has to be in place before the script runs, since a statement that is refused is reported
        // by printing and not by a return value.
        Wizt::VprintfCapture diagnostics(0);
        Wizt::ScrivelInterface::execScript("Utility/MeasureLine Linienmessung\r\n"
                                           "Utility/MeasurePolygon Flächenmessung\r\n",
                                           "Tools.vis");
        // The streamed text is evaluated only when the check fails, and then there is a first line
        // to show.
        EXPECT_TRUE(diagnostics.lines.empty()) << diagnostics.lines.front().second;
        line = Wizt::VObject::find("Linienmessung");
        polygon = Wizt::VObject::find("Flächenmessung");
    }

    // Declared before the two tool pointers, so it is destroyed after them and the library closes
    // when the fixture no longer refers to its tools.
    OpenPlugin plugin;
    Wizt::VObjectPtr line, polygon;
};

TEST_F(GaugeworkScript, ScriptLinesCreateTheToolsAndSetTheirInputs)
{
    ASSERT_TRUE(line);
    ASSERT_TRUE(polygon);
    // Comparing with the registered creators shows that the names lead to tools of the right kind
    // and not merely to some object.
    EXPECT_EQ(line->getCreator().rawptr(), Wizt::VCreatorBase::find("Utility/MeasureLine").rawptr());
    EXPECT_EQ(polygon->getCreator().rawptr(), Wizt::VCreatorBase::find("Utility/MeasurePolygon").rawptr());

    Wizt::VprintfCapture diagnostics(0);
    // Three kinds of statement are mixed here: a property of an input with its type in brackets,
    // the value of an input, and a connection written with =>. Lines end in CR LF, as in the setup
    // script.
    Wizt::ScrivelInterface::execScript(
        "Linienmessung.setP0.DisplayName(\"std::string\")=\"Linienmessung Anfangspunkt\"\r\n"
        "Linienmessung.setP0.shortcut(\"std::string\")=\"1\"\r\n"
        "Linienmessung.connectionColor=\"(0.796078,1,0.803922,1)\"\r\n"
        "Linienmessung.borderWidth=\"15.0\"\r\n"
        "Linienmessung.lineWidth=\"3.0000001999999801\"\r\n"
        "Linienmessung.measureUnit=\"m\"\r\n"
        "Linienmessung.visibility=\"true\"\r\n"
        "Flächenmessung.polygon.shortcut(\"std::string\")=\"l\"\r\n"
        "Flächenmessung.remove.DisplayName(\"std::string\")=\"Messung zurücksetzen\"\r\n"
        "Linienmessung.clear=>Flächenmessung.remove\r\n",
        "Tools.vis");
    EXPECT_TRUE(diagnostics.lines.empty()) << diagnostics.lines.front().second;

    EXPECT_EQ(propertyText("Linienmessung", "setP0", "DisplayName"), "Linienmessung Anfangspunkt");
    EXPECT_EQ(propertyText("Linienmessung", "setP0", "shortcut"), "1");
    EXPECT_EQ(globalText("Linienmessung", "connectionColor"), "(0.796078,1,0.803922,1)");
    // Values are compared after a round trip through their type: "15.0" comes back as "15", while
    // lineWidth needs all 17 digits to come back as the same double.
    EXPECT_EQ(globalText("Linienmessung", "borderWidth"), "15");
    EXPECT_EQ(globalText("Linienmessung", "lineWidth"), "3.0000001999999801");
    EXPECT_EQ(globalText("Linienmessung", "visibility"), "true");
    EXPECT_EQ(propertyText("Flächenmessung", "polygon", "shortcut"), "l");
    EXPECT_EQ(propertyText("Flächenmessung", "remove", "DisplayName"), "Messung zurücksetzen");
    // The two-point tool's "clear" takes the polygon tool's "remove", which that tool publishes.
    EXPECT_EQ(line->getSlot("clear")->getConnection().rawptr(), polygon->getOutput("remove").rawptr());
}

TEST_F(GaugeworkScript, WhatTheToolsCannotTakeIsReportedOnceAndChangesNothing)
{
    struct Case {
        const char* statement;
        const char* object;
        const char* slot;
        const char* unchanged;
    };
    // The object and slot columns name what is read afterwards, which is not always what the
    // statement addresses. For the forceRadius rows the statement uses the other tool's spelling,
    // and the tool's own slot must stay false. In the first four rows the slot exists but the text
    // does not suit it, so its former value stays. The last row addresses a slot the tool does not
    // have.
    const Case cases[] = {
        {"Linienmessung.snap=\"yes\"", "Linienmessung", "snap", "false"},
        {"Linienmessung.snapRadius=\"two\"", "Linienmessung", "snapRadius", "2"},
        {"Linienmessung.horizon=\"<0,0>\"", "Linienmessung", "horizon", "<0,0,1>"},
        {"Flächenmessung.closed=\"1\"", "Flächenmessung", "closed", "false"},
        // Each tool spells its flag its own way.
        {"Linienmessung.forceRadius=\"true\"", "Linienmessung", "forceRaius", "false"},
        {"Flächenmessung.forceRaius=\"true\"", "Flächenmessung", "forceRadius", "false"},
        {"Flächenmessung.loop.shortcut(\"std::string\")=\"p\"", "Flächenmessung", "loop", "(no slot)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // A new capture for each case, so the count of 1 belongs to this statement alone.
        Wizt::VprintfCapture diagnostics(0);
        Wizt::ScrivelInterface::execScript(c.statement, "Tools.vis");
        EXPECT_EQ(diagnostics.lines.size(), 1u);
        EXPECT_EQ(globalText(c.object, c.slot), c.unchanged);
    }
}

} // namespace
