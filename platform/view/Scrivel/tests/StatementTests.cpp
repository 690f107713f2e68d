// The statement forms of the view scripts, each checked in the network afterwards.
#include "ScrivelTestNetwork.hpp"

#include <Driftel/VCreatorBase.hpp>

#include <functional>

using namespace scriveltest;

namespace {

// Looks up a property of a slot's parameter. The slot has to exist. A parameter without a property
// map gives a null value, which valueOf then reports as a failure.
ValueBasePtr slotProperty(const VObjectPtr& object, const std::string& slot, const std::string& name)
{
    const ValueMap* properties = object->getSlot(slot)->getParameter()->getProperties();
    return properties ? properties->getValue(name) : ValueBasePtr();
}

ParameterPtr connectionOf(const VObjectPtr& object, const std::string& slot)
{
    return object->getSlot(slot)->getConnection();
}

} // namespace

// Each row starts from fresh objects A and B, so a row's check relies on the constructor's values
// (number 1, text empty, flag false) and on nothing an earlier row did.
TEST_F(ScrivelTest, EveryStatementFormActsOnTheNetwork)
{
    struct Case {
        const char* statement;
        std::function<void(ScrivelTest&)> check;
    };
    const Case cases[] = {
        {"#Options  -TarnVersion=TARN_API_SEP_2015_01", [](auto&) {}},
        {"", [](auto&) {}},
        {"<>B", [](auto&) { EXPECT_FALSE(VObject::find("B")); }},
        {"<>NotThere", [](auto&) {}},
        {"Test/Object GridOfDGM", [](auto&) { EXPECT_TRUE(VObject::find("GridOfDGM")); }},
        {"A.number=\"4.9999994988780827e-007\"",
         [](auto& t) { EXPECT_EQ(globalOf<double>(t.A, "number"), 4.9999994988780827e-007); }},
        {"=>A.number=\"45.000000799999917\"",
         [](auto& t) { EXPECT_EQ(globalOf<double>(t.A, "number"), 45.000000799999917); }},
        {"A.text=\" -Frozen -Prefetch\"",
         [](auto& t) { EXPECT_EQ(globalOf<std::string>(t.A, "text"), " -Frozen -Prefetch"); }},
        {"A.text=\"\"", [](auto& t) { EXPECT_EQ(globalOf<std::string>(t.A, "text"), ""); }},
        {"A.number{MonoViewer}=\"3\"",
         [](auto& t) {
             // The statement gives the value to one viewer's pool. Another viewer still sees the 1
             // the slot was made with, and so does a reader of the global value.
             const SlotPtr slot = t.A->getSlot("number");
             EXPECT_EQ(valueOf<double>(slot->getValueBase(VNetwork::viewerPool("MonoViewer"))), 3);
             EXPECT_EQ(valueOf<double>(slot->getValueBase(VNetwork::viewerPool("Viewer1"))), 1) << "other viewers";
             EXPECT_EQ(globalOf<double>(t.A, "number"), 1) << "the global value";
         }},
        {"A.flag(\"bool\")=\"true\"", [](auto& t) { EXPECT_TRUE(globalOf<bool>(t.A, "flag")); }},
        {"A.SwapMouseButtons(\"bool\")=\"true\"",
         [](auto& t) { EXPECT_TRUE(globalOf<bool>(t.A, "SwapMouseButtons")); }},
        {"A.Export(\"[Action]\")=\"\"", [](auto& t) { EXPECT_TRUE(t.A->getSlot("Export")); }},
        {"A.ExportAs(\"Wizt::FlagList\")=\" -f5 -laz -txt\"",
         [](auto& t) {
             EXPECT_EQ(t.A->getSlot("ExportAs")->getParameter()->getGlobalValue()->Text(), " -f5 -laz -txt");
         }},
        {"A.timescale(\"Floating Point Range\")=\"0:1\"",
         [](auto& t) { EXPECT_EQ(t.A->getSlot("timescale")->getParameter()->getGlobalValue()->Text(), "0:1"); }},
        {"A.action.std::string(icon)=\"icons:/Topview.png\"",
         [](auto& t) { EXPECT_EQ(valueOf<std::string>(slotProperty(t.A, "action", "icon")), "icons:/Topview.png"); }},
        {"A.action.shortcut(\"std::string\")=\"'\"",
         [](auto& t) { EXPECT_EQ(valueOf<std::string>(slotProperty(t.A, "action", "shortcut")), "'"); }},
        {"A.number.double(max)=\"140\"",
         [](auto& t) { EXPECT_EQ(valueOf<double>(slotProperty(t.A, "number", "max")), 140); }},
        {"A.number.ImportanceLevel(\"int32_t\")=\"1\"",
         [](auto& t) { EXPECT_EQ(valueOf<int>(slotProperty(t.A, "number", "ImportanceLevel")), 1); }},
        {"A.qTarn::Important(bool)=\"false\"",
         [](auto& t) {
             // This property belongs to the object and not to a slot, and setting it on A leaves B
             // without it.
             const ValueBasePtr p = VNetwork::getObjectProperty(*t.A, "qTarn::Important");
             ASSERT_TRUE(p);
             EXPECT_FALSE(valueOf<bool>(p));
             EXPECT_FALSE(VNetwork::getObjectProperty(*t.B, "qTarn::Important"));
         }},
        {"A.number=>B.out", [](auto& t) { EXPECT_EQ(connectionOf(t.A, "number"), t.B->getOutput("out")); }},
        {"A.number=>B", [](auto& t) { EXPECT_EQ(connectionOf(t.A, "number"), t.B->getOutput("out")); }},
        {"A.action=>B.action",
         [](auto& t) { EXPECT_EQ(connectionOf(t.A, "action"), t.B->getSlot("action")->getParameter()); }},
        {"A.qTarn First SplitViewer.state=>B.out",
         [](auto& t) { EXPECT_EQ(connectionOf(t.A, "qTarn First SplitViewer.state"), t.B->getOutput("out")); }},
        {"A.number Querschnitt",
         [](auto& t) {
             // Extraction makes an object whose input and output are both A's own parameter, not a
             // copy, as the pointer comparisons show.
             const VObjectPtr q = VObject::find("Querschnitt");
             ASSERT_TRUE(q);
             EXPECT_EQ(q->getSlot("number")->getParameter(), t.A->getSlot("number")->getParameter());
             EXPECT_EQ(q->getOutput("number"), t.A->getSlot("number")->getParameter());
         }},
        {"A()", [](auto& t) { EXPECT_EQ(object(t.A).updates, 1); }},
        {"<A>", [](auto& t) { EXPECT_EQ(object(t.A).updates, 1); }},
        {"!A.action", [](auto& t) { EXPECT_TRUE(globalOf<ActionPtr>(t.A, "action")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // The framework has already set up one network, so it is taken down before a fresh one is
        // made; the framework's own TearDown then clears that of the last row.
        TearDown();
        SetUp();
        // Capturing starts after the set-up, so that the statement's own messages alone are
        // counted.
        VprintfCapture diagnostics(0);
        EXPECT_TRUE(run(c.statement));
        // The streamed front() is evaluated when the check fails and not otherwise, so it is not
        // called on an empty list.
        EXPECT_TRUE(diagnostics.lines.empty()) << diagnostics.lines.front().second;
        c.check(*this);
    }
}

TEST_F(ScrivelTest, NamesKeepTheirSeparatorBytesAndTheirBlanks)
{
    // A hex escape takes in the hex digits that follow it. G and g are none, so these literals can
    // go on directly; further down the F of "First" is one, which is why those literals are split
    // before it.
    const std::string derived = "Bivectorfield\x1FGridOfDGM";
    const std::string oqx = "OQXPointCloud\x1EGridOfOQXHighResPointCloud\x1Fgrid";
    VprintfCapture diagnostics(0);
    EXPECT_TRUE(run("Test/Object " + derived));
    EXPECT_TRUE(run("Test/Object " + oqx));
    EXPECT_TRUE(run(derived + ".text=\"x\""));
    ASSERT_TRUE(VObject::find(derived));
    EXPECT_EQ(globalOf<std::string>(VObject::find(derived), "text"), "x");
    EXPECT_TRUE(run(oqx + "()"));
    EXPECT_EQ(object(VObject::find(oqx)).updates, 1);

    // Two 0x10 bytes stand for a blank where the name stands as an object; as a slot name after a
    // dot the blank stays a blank.
    EXPECT_TRUE(run("Test/Object qTarn\x10\x10"
                    "First\x10\x10SplitViewer"));
    // The object made with the 0x10 bytes is found under the name with blanks.
    const VObjectPtr viewer = VObject::find("qTarn First SplitViewer");
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(run("A.qTarn First SplitViewer.state=>qTarn\x10\x10"
                    "First\x10\x10SplitViewer.out"));
    // The dot and the blanks left of the arrow belong to a slot name of A, although an object
    // "qTarn First SplitViewer" now exists as well; right of the arrow that object is meant.
    EXPECT_EQ(connectionOf(A, "qTarn First SplitViewer.state"), viewer->getOutput("out"));
    EXPECT_TRUE(run("qTarn\x10\x10"
                    "First\x10\x10SplitViewer.number=\"5\""));
    EXPECT_EQ(globalOf<double>(viewer, "number"), 5);
    EXPECT_TRUE(diagnostics.lines.empty());
}

TEST_F(ScrivelTest, WhatDoesNotExistOrCannotBeReadIsReportedOnceAndChangesNothing)
{
    // The rows cover objects, slots, creators, types and files that do not exist, values that
    // cannot be read as the slot's type, and broken syntax. "A.flag=>B" fails since B's one output
    // is a double, whereas "A.number=>B" connects to it. "Test/Object A" and "A.number B" ask for
    // a name already taken.
    const char* statements[] = {
        "Flächenmessung.loop.shortcut(\"std::string\")=\"p\"",
        "A.loop.shortcut(\"std::string\")=\"p\"",
        "A.number=>LOD_Farbgebung.colormap",
        "A.number=>B.SelectionShape",
        "A.number=>B.text",
        "A.flag=>B",
        "Nowhere/Creator X",
        "A.nothing=\"1\"",
        "A.nothing{MonoViewer}=\"1\"",
        "A.number=\"abc\"",
        "A.number{MonoViewer}=\"abc\"",
        "A.flag(\"double\")=\"1\"",
        "A.fresh(\"Wizt::NoSuchType\")=\"1\"",
        "A.fresh(\"bool\")=\"maybe\"",
        "A.number.max(\"NoSuchType\")=\"1\"",
        "A.number.double(max)=\"abc\"",
        "A.number=\"unterminated",
        "=>A.number{MonoViewer}=\"1\"",
        "!A.number",
        "!A.nothing",
        "<Nobody>",
        "Nobody()",
        "A.nothing Extracted",
        "A.number B",
        "Test/Object A",
        "\"DGM\"@\"no-such-file.f5\"",
        "\"DGM\"@",
        "garbage",
        "A.",
        ".number=\"1\"",
        "<",
        "A.(\"bool\")=\"1\"",
        "A.number{}=\"1\"",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        TearDown();
        SetUp();
        // Taken anew in each round, since the set-up has just replaced the object.
        const Object& a = object(A);
        VprintfCapture diagnostics(0);
        // Script name and line number are given here so that the message can be checked to start
        // with them: rfind with position 0 matches nowhere but at the start.
        EXPECT_FALSE(run(statement, "Tools.vis", 7));
        ASSERT_EQ(diagnostics.lines.size(), 1u);
        EXPECT_EQ(diagnostics.lines[0].second.rfind("Scrivel: Tools.vis:7: ", 0), 0u) << diagnostics.lines[0].second;
        EXPECT_EQ(globalOf<double>(A, "number"), 1);
        EXPECT_FALSE(globalOf<bool>(A, "flag"));
        EXPECT_FALSE(A->getSlot("number")->isConnected());
        EXPECT_FALSE(A->getSlot("fresh"));
        // The five inputs flag, number, text, action and state; the output is not counted. A slot
        // left behind by a failed statement would raise the number.
        EXPECT_EQ(A->getSlots().size(), 5u);
        EXPECT_EQ(a.updates, 0);
        EXPECT_EQ(VObject::find("A"), A) << "a creation under a taken name keeps the existing object";
        EXPECT_EQ(VObject::getObjects().size(), 2u);
    }
}

TEST_F(ScrivelTest, AViewerValueIsSeenInItsPoolAloneAndSameNamedSlotsKeepApart)
{
    // Two viewers and two objects with a slot "number" each: a value is found by viewer and slot
    // together, not by the slot's name alone.
    EXPECT_TRUE(run("A.number{MonoViewer}=\"3\""));
    EXPECT_TRUE(run("B.number{MonoViewer}=\"7\""));
    EXPECT_TRUE(run("A.number{Viewer1}=\"5\""));
    const ValuePoolPtr mono = VNetwork::viewerPool("MonoViewer");
    const ValuePoolPtr one = VNetwork::viewerPool("Viewer1");
    EXPECT_EQ(mono, VNetwork::viewerPool("MonoViewer"));
    EXPECT_EQ(valueOf<double>(A->getSlot("number")->getValueBase(mono)), 3);
    EXPECT_EQ(valueOf<double>(B->getSlot("number")->getValueBase(mono)), 7);
    EXPECT_EQ(valueOf<double>(A->getSlot("number")->getValueBase(one)), 5);
    // No statement gave B a value for Viewer1, so the 1 from its constructor shows.
    EXPECT_EQ(valueOf<double>(B->getSlot("number")->getValueBase(one)), 1);
    EXPECT_EQ(object(A).number.getValue(mono, -1), 3);

    // The global value stays, and a later global set leaves the viewer's own value.
    EXPECT_TRUE(run("=>A.number=\"9\""));
    EXPECT_EQ(globalOf<double>(A, "number"), 9);
    EXPECT_EQ(valueOf<double>(A->getSlot("number")->getValueBase(mono)), 3);
}

TEST_F(ScrivelTest, AnExtractedParameterIsTheOriginalsInput)
{
    EXPECT_TRUE(run("A.number Querschnitt"));
    EXPECT_TRUE(run("Querschnitt.number.qTarn::Important(\"bool\")=\"true\""));
    EXPECT_TRUE(run("Querschnitt.number=\"12\""));
    // Both objects hold the same parameter, so a value or property set through Querschnitt arrives
    // at A.number.
    EXPECT_EQ(globalOf<double>(A, "number"), 12);
    EXPECT_TRUE(valueOf<bool>(slotProperty(A, "number", "qTarn::Important")));
    EXPECT_TRUE(run("<>Querschnitt"));
    EXPECT_FALSE(VObject::find("Querschnitt"));
    // Removing the extracted object does not take the shared input from A.
    EXPECT_TRUE(A->getSlot("number"));
}

// The data scripts each remove "GlobalTime" and make it again; inputs connected to the one removed
// keep reading its last value, which their connection holds, while later inputs take the new one.
TEST_F(ScrivelTest, AnInputKeepsTheValueOfARemovedSourceAndANewSourceOfThatNameIsApart)
{
    EXPECT_TRUE(run("Test/Object Time"));
    EXPECT_TRUE(run("A.number=>Time.out"));
    // The VObjectRef does not keep the object alive, so valid() can tell after the removal that
    // the object is gone.
    VObjectRef first(VObject::find("Time"));
    ASSERT_TRUE(first.valid());
    object(VObject::find("Time")).out << ValuePoolPtr() << 3.0;

    EXPECT_TRUE(run("<>Time"));
    EXPECT_FALSE(VObject::find("Time"));
    EXPECT_FALSE(first.valid()) << "the removed object is gone, only its output stays";
    EXPECT_EQ(valueOf<double>(A->getSlot("number")->getValueBase(ValuePoolPtr())), 3);
    // A viewer without a value of its own reads the same 3 through the kept connection.
    EXPECT_EQ(object(A).number.getValue(VNetwork::viewerPool("MonoViewer"), -1), 3);

    EXPECT_TRUE(run("Test/Object Time"));
    EXPECT_TRUE(run("B.number=>Time.out"));
    object(VObject::find("Time")).out << ValuePoolPtr() << 7.0;
    EXPECT_EQ(object(B).number.getValue(ValuePoolPtr(), -1), 7);
    // A is still tied to the first object's output, not to the name "Time", so the 7 does not
    // reach it.
    EXPECT_EQ(object(A).number.getValue(ValuePoolPtr(), -1), 3);

    // A connection made again takes the new one; removing it all leaves no one reading a freed value.
    EXPECT_TRUE(run("A.number=>Time.out"));
    EXPECT_EQ(object(A).number.getValue(ValuePoolPtr(), -1), 7);
    EXPECT_TRUE(run("<>Time"));
    EXPECT_EQ(object(B).number.getValue(ValuePoolPtr(), -1), 7);
}

TEST(ScrivelInterface, StatementsAreNumberedByLine)
{
    struct Case {
        std::string text;
        std::vector<std::pair<std::uint64_t, std::string>> statements;
    };
    // Blank lines are counted but give no statement, and a CR at a line's end is dropped. A NUL
    // ends the text: the plain literal already stops at it when the string is built, so the next
    // row passes the length 7 to get the NUL and what follows into the string, and still "c" and
    // "d" give nothing.
    const Case cases[] = {
        {"", {}},
        {"a\n\nb", {{1, "a"}, {3, "b"}}},
        {"a\n", {{1, "a"}}},
        {"X\r\n\r\nY\r\n", {{1, "X"}, {3, "Y"}}},
        {"a\r\n\r\n", {{1, "a"}}},
        {"\r", {}},
        {"a\nb\0c\nd", {{1, "a"}, {2, "b"}}},
        {std::string("a\nb\0c\nd", 7), {{1, "a"}, {2, "b"}}},
        {"\x1F\x1E\x10\x10", {{1, "\x1F\x1E\x10\x10"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::uint64_t, std::string>> got;
        for (const auto& s : ScrivelInterface::statements(c.text))
            got.emplace_back(s.number, s.text);
        EXPECT_EQ(got, c.statements);
    }
}
