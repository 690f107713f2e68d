// The texts of the value types that view scripts name: accepted ones read back to themselves,
// rejected ones leave the value as it was.
#include <Kravo/ChoiceValues.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/TransformOperator.hpp>
#include <Driftel/TypeNames.hpp>
#include <Kravo/VAction.hpp>
#include <Driftel/TypedSlotCreator.hpp>
#include <Kravo/VTime.hpp>
#include <Driftel/VValueCreator.hpp>
#include <objectmodel/VValue.hpp>

#include <gtest/gtest.h>

using namespace Wizt;

namespace {

// A rejected case leaves readBack empty; it is not compared, since the value must then still have
// its initial text.
struct Case {
    const char* text;
    bool accepted;
    const char* readBack; // the value's text afterwards
};

// Starts each case from a fresh copy of initial, so no case depends on the one before. The array
// reference fixes the table length at eight: a table of another size does not compile.
template <class T> void checkTexts(const T& initial, const Case (&cases)[8])
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VValue<T> value(initial);
        const std::string before = value.Text();
        EXPECT_EQ(value.setValueFromText(c.text), c.accepted);
        EXPECT_EQ(value.Text(), c.accepted ? std::string(c.readBack) : before);
    }
}

Enum axes()
{
    return Enum{"Z", {"X", "Y", "Z"}};
}

} // namespace

TEST(ScriptValueTexts, ChoicesFlagsRangesTransformsSizesAndSelections)
{
    // The initial Z with choices X, Y and Z matters for the bare words: "Y" picks from those
    // choices and keeps them, while "W" is not among them. A text that brings its own list must
    // pick from that list.
    const Case enums[] = {
        {"Z{X}{Y}{Z}", true, "Z{X}{Y}{Z}"},
        {"inside{inside}{outside}", true, "inside{inside}{outside}"},
        {"Y", true, "Y{X}{Y}{Z}"},
        {"W", false, ""},
        {"W{X}{Y}", false, ""},
        {"Z{X}{Y", false, ""},
        {"", false, ""},
        {"{X}{Y}", false, ""},
    };
    checkTexts(axes(), enums);

    // Flags need a leading dash and a name directly after it. "-a  -b\t-a" reads back as " -a -b":
    // runs of blanks shrink to one space and the repeated flag is dropped.
    const Case flags[] = {
        {" -f5 -laz -txt", true, " -f5 -laz -txt"},
        {" -Frozen -Prefetch", true, " -Frozen -Prefetch"},
        {"", true, ""},
        {"-a  -b\t-a", true, " -a -b"},
        {" f5", false, ""},
        {" -", false, ""},
        {" -a b", false, ""},
        {" - a", false, ""},
    };
    checkTexts(FlagList{{"old"}}, flags);

    // Blanks around numbers are accepted but not written back, and 1e3 comes back as 1000.
    const Case ranges[] = {
        {"0:1", true, "0:1"},
        {"-2.5:1e3", true, "-2.5:1000"},
        {" 1 : 140 ", true, "1:140"},
        {"0", false, ""},
        {"0:", false, ""},
        {"a:b", false, ""},
        {"0:1:2", false, ""},
        {"", false, ""},
    };
    checkTexts(Range(3, 4), ranges);

    // Stricter than ranges: the blank after 963 is enough to reject. 99999999999 does not fit an
    // int.
    const Case sizes[] = {
        {"1312x963", true, "1312x963"}, {"100x30", true, "100x30"},
        {"0x0", true, "0x0"},           {"1312", false, ""},
        {"1312x", false, ""},           {"-1x5", false, ""},
        {"1312x963 ", false, ""},       {"99999999999x1", false, ""},
    };
    checkTexts(ViewerSize{7, 8}, sizes);

    const Case transforms[] = {
        {"{2,0,0,0,0,2,0,0,0,0,2,0,1,2,3,1}", true, "{2,0,0,0,0,2,0,0,0,0,2,0,1,2,3,1}"},
        {"", true, "{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}"},
        {"{ 1 ,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 }", true, "{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}"},
        {"{1,2,3}", false, ""},
        {"{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,9}", false, ""},
        {"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1", false, ""},
        {"{a,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}", false, ""},
        {"{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}x", false, ""},
    };
    // Starts away from the identity, so the empty text visibly resets element 3 from 5 to 0.
    TransformOperator shifted;
    shifted.matrix[3] = 5;
    checkTexts(shifted, transforms);

    // Unlike an enum, a lone word outside the initial choices is taken: "x" replaces the selection
    // and reads back without a list.
    const Case selections[] = {
        {"All{All}{OnlyXYZ}", true, "All{All}{OnlyXYZ}"},
        {"OnlyXYZ{All}{OnlyXYZ}", true, "OnlyXYZ{All}{OnlyXYZ}"},
        {"", true, "(null)"},
        {"(null)", true, "(null)"},
        {"x", true, "x"},
        {"None{All}{OnlyXYZ}", false, ""},
        {"All{All", false, ""},
        {"{All}", false, ""},
    };
    checkTexts(StringSelectionPtr(new StringSelection(Enum{"All", {"All"}})), selections);

    const Case boxes[] = {
        {"[?;?]", true, "(null)"}, {"{0,0,0}{1,2,3}", true, "{0,0,0}{1,2,3}"},
        {"", true, "(null)"},      {"[?;?", false, ""},
        {"[?]", false, ""},        {"{0,0,0}", false, ""},
        {"?", false, ""},          {"[1;2]", false, ""},
    };
    using BoxPtr = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
    // Boxes are tried on the trait directly, with a new box each round, because accepting "[?;?]"
    // or "" empties the pointer. A rejected text must leave the box from 1 to 2 in place.
    for (const Case& c : boxes) {
        SCOPED_TRACE(c.text);
        BoxPtr box(new Eagle::BoundingBox(Eagle::PhysicalSpace::point(1, 1, 1), Eagle::PhysicalSpace::point(2, 2, 2)));
        EXPECT_EQ(VValueTrait<BoxPtr>::setValueFromText(box, c.text), c.accepted);
        EXPECT_EQ(VValueTrait<BoxPtr>::Text(box), c.accepted ? std::string(c.readBack) : "{1,1,1}{2,2,2}");
    }
}

TEST(ScriptValueTexts, ScriptsMakeSlotsOfTheTypesByTheirNames)
{
    class Holder : public VSlotContainer {};
    // The cast picks the reference base named by the pointer's second type argument.
    const Kelbo::StrongPtr<Holder, VManagedObjectBase> holder(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Holder));
    const std::pair<const char*, const char*> named[] = {
        {"Wizt::Enum", "inside{inside}{outside}"},
        {"Wizt::FlagList", " -f5 -laz -txt"},
        {"Floating Point Range", "0:1"},
        {"Wizt::TransformOperator", ""},
        {"Wizt::ViewerSize", "1312x963"},
        {"Kelbo::StrongPtr<Wizt::StringSelection, Wizt::StringSelection>", "All{All}{OnlyXYZ}"},
    };
    for (const auto& [type, text] : named) {
        SCOPED_TRACE(type);
        bool ok = false;
        const SlotPtr slot =
            TypedSlotCreator::createSlot(type, holder.rawptr(), type, text, ok, CreationPreferencesPtr(), 0);
        ASSERT_TRUE(slot);
        EXPECT_TRUE(ok);
        // Only the transform is given an empty text, and it reads back as the identity.
        EXPECT_EQ(slot->getParameter()->getGlobalValue()->Text(), text[0] ? text : "{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}");
        EXPECT_TRUE(typeIsNamed(slot->getParameter()->getGlobalValue()->getType(), type));
    }
    // This alias is registered by a static object beside the action trait, not by this test.
    EXPECT_TRUE(typeIsNamed(typeid(Kelbo::StrongPtr<VAction, VAction>), "[Action]"));
    EXPECT_FALSE(typeIsNamed(typeid(Enum), "Wizt::FlagList"));
}
