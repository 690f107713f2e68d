// Typed values: text reading, copies, taking values from other values, and comparison.
#include "ValueTestSupport.hpp"

#include <Flovane/VSocketAction.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

using namespace Wizt;
using namespace valuetest;

namespace {

// Under == a NaN is unequal even to itself. The comparison cases use it to pin down that a value
// holding one does not count as different.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A value made by the registered creator of a type name, as a script statement makes one.
ValuePtr fromText(const std::string& type, const std::string& text, bool& ok)
{
    return VValueCreator::createValue(type, text, ok);
}

struct TextCase {
    std::string type;
    std::string text;
    bool accepted;
    ValuePtr expected; // what the new value holds: a rejected text leaves the initial (zero) value
};

// The expected values come from typed constructors and not from text, so they check the reading
// independently. Equality decides how much of a text is checked: a time compares by its 0.5 and
// leaves its range out, so the [0,1] in that row has to be readable but is not compared.
std::vector<TextCase> scriptTexts()
{
    const std::string time = Kelbo::Typename<VTime>();
    return {
        {"bool", "true", true, erased(true)},
        {"bool", "false", true, erased(false)},
        {"bool", "True", false, erased(false)},
        {"bool", " true", false, erased(false)},
        {"bool", "1", false, erased(false)},
        {"double", "4.9999994988780827e-007", true, erased(4.9999994988780827e-7)},
        {"double", "45.000000799999917", true, erased(45.000000799999917)},
        {"double", "1,5", false, erased(0.0)},
        {"std::string", "icons:/StartLine.png", true, erased(std::string("icons:/StartLine.png"))},
        {"std::string", "", true, erased(std::string())},
        {"Eagle::PhysicalSpace::point", "{1,-2,3.5}", true, erased(point(1, -2, 3.5))},
        {"Eagle::PhysicalSpace::point", "{1,2}", false, erased(point(0, 0, 0))},
        {"Eagle::PhysicalSpace::bivector", "<0,0,1>", true, erased(bivector(0, 0, 1))},
        {"Eagle::PhysicalSpace::bivector", "(0,0,1)", false, erased(bivector(0, 0, 0))},
        {"Eagle::rgba_float_t", "(1,0.5,0,1)", true, erased(Eagle::rgba_float_t(1, 0.5f, 0, 1))},
        {"Eagle::rgba_float_t", "(1,0.5,0)", false, erased(Eagle::rgba_float_t(0, 0, 0, 0))},
        {Kelbo::Typename<VCamera>(), "{0,1,0}{0,0,0}{0,0,1}45", true,
         erased(VCamera(point(0, 1, 0), point(0, 0, 0), bivector(0, 0, 1), 45))},
        {Kelbo::Typename<VCamera>(), "{5,0,0}{0,0,0}{0,0,1}30", true,
         erased(VCamera(point(5, 0, 0), point(0, 0, 0), bivector(0, 0, 1), 30))},
        {time, "0.5[0,1]@0.10000000000000001", true, erased(VTime(0.5))},
        {time, "0.5[0,1", false, erased(VTime(0))},
        {Kelbo::Typename<VMultiPointerDevice>(), "", true, erased(VMultiPointerDevice())},
        {Kelbo::Typename<ActionPtr>(), "(null)", true, erased(ActionPtr())},
        {Kelbo::Typename<Fiber::GridSelector>(), "myGrid", true,
         erased(Fiber::GridSelector(Fiber::BundlePtr(), "myGrid"))},
        {Kelbo::Typename<Fiber::GridSelector>(), "", true, erased(Fiber::GridSelector())},
        {Kelbo::Typename<Fiber::BundlePtr>(), "<Bundle>1</Bundle>", false, erased(Fiber::BundlePtr())},
        {Kelbo::Typename<BoxPtr>(), "", true, erased(BoxPtr())},
        {Kelbo::Typename<VFrameBuffer>(), "(null)", true, erased(VFrameBuffer())},
        {Kelbo::Typename<VFrameBuffer>(), "<Renderer>1</Renderer>", false, erased(VFrameBuffer())},
    };
}

} // namespace

TEST(ValueTexts, RegisteredCreatorsReadTheScriptTexts)
{
    for (const TextCase& c : scriptTexts()) {
        SCOPED_TRACE(c.type + " from \"" + c.text + "\"");
        // Starts as the opposite of the expected answer, so a creator that fails to write ok is
        // caught in both directions.
        bool ok = !c.accepted;
        const ValuePtr v = fromText(c.type, c.text, ok);
        ASSERT_TRUE(v.valid());
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(v->getType(), c.expected->getType());
        EXPECT_FALSE(v->isDifferentFrom(c.expected)) << "holds " << v->Text();
    }
}

TEST(ValueTexts, ARejectedTextLeavesAnExistingValueAsItWas)
{
    // The good texts for flags, numbers and points give something other than the initial value,
    // for example 2.5 and not 0. A refusal that reset the value to zero would therefore show up as
    // a difference.
    const struct {
        std::string type, good, bad;
    } cases[] = {
        {"bool", "true", "yes"},
        {"double", "2.5", "2.5.1"},
        {"Eagle::PhysicalSpace::point", "{1,2,3}", "{1,2,3,4}"},
        {"Eagle::PhysicalSpace::bivector", "<1,2,3>", "<>"},
        {"Eagle::rgba_float_t", "(0.25,0.5,0.75,1)", "red"},
        {Kelbo::Typename<VCamera>(), "{1,1,1}{0,0,0}{0,0,1}60", "{1,1,1}"},
        {Kelbo::Typename<VTime>(), "3[0,10]@1", "later"},
        {Kelbo::Typename<VInteractionEvent>(), "{2,10,20,1,0,0}", "{2}"},
        {Kelbo::Typename<VMultiPointerDevice>(), "(0,1,2)", "(0,1)"},
        {Kelbo::Typename<ActionPtr>(), "3", "fire"},
        {Kelbo::Typename<Fiber::BundlePtr>(), "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        bool ok = false;
        const ValuePtr v = fromText(c.type, c.good, ok);
        ASSERT_TRUE(v.valid());
        // The bundle row is the exception: its first text is refused as well, so that row starts
        // from the empty reference which creation leaves behind. The other rows must accept their
        // good text.
        EXPECT_EQ(ok, c.type != Kelbo::Typename<Fiber::BundlePtr>());
        const ValuePtr before = v->copy();
        EXPECT_FALSE(v->setValueFromText(c.bad));
        EXPECT_FALSE(v->isDifferentFrom(before)) << "now " << v->Text();
        // Equality passes over some fields, such as a time's range and name, so the texts are
        // compared in addition.
        EXPECT_EQ(v->Text(), before->Text());
    }
}

TEST(ValueTexts, FlagsGridSelectorsAndBundlesUseTheirOwnTexts)
{
    const Held<bool> flag = make(true);
    // Flags take the exact lower-case words and nothing around them. The flag starts as true, so a
    // refused text that still stored false would be noticed by the second check.
    for (const char* bad : {"TRUE", "False", "true ", " false", "0", "1", "", "yes"}) {
        EXPECT_FALSE(flag->setValueFromText(bad)) << bad;
        EXPECT_TRUE(flag->value);
    }
    EXPECT_TRUE(flag->setValueFromText("false"));
    EXPECT_FALSE(flag->value);
    EXPECT_EQ(flag->Text(), "false");

    const Fiber::BundlePtr bundle = newBundle();
    const Held<Fiber::GridSelector> sel = make(Fiber::GridSelector(bundle, "myGrid"));
    EXPECT_EQ(sel->Text(), "myGrid");
    EXPECT_TRUE(sel->setValueFromText(""));
    EXPECT_EQ(sel->Text(), "");
    // A selector's text carries the grid name alone. Reading one replaces the name and must keep
    // the bundle the selector already refers to.
    EXPECT_EQ(sel->value.bundle.rawptr(), bundle.rawptr());
    // The part after the @ belongs to the name; nothing is split off.
    EXPECT_TRUE(sel->setValueFromText("BuildingsLOD@BuildingsLOD"));
    EXPECT_EQ(sel->value.gridname, "BuildingsLOD@BuildingsLOD");

    const Held<Fiber::BundlePtr> held = make(bundle);
    // The text shows the object's count ID and serves for display: it cannot be turned back into a
    // bundle. Reading a value's own text is refused and the reference it holds stays.
    EXPECT_EQ(held->Text(), "<Bundle>" + std::to_string(bundle->getObjectCountID()) + "</Bundle>");
    EXPECT_FALSE(held->setValueFromText(held->Text()));
    EXPECT_EQ(held->value.rawptr(), bundle.rawptr());
    EXPECT_EQ(make(Fiber::BundlePtr())->Text(), "(null)");
}

TEST(ValueCopies, ACopyIsStampedNowAndSettingKeepsTheStamp)
{
    const Held<double> v = make(1.5);
    const auto madeAt = v->age().getAge();
    EXPECT_EQ(madeAt, Kelbo::Ageable::currentAge());
    // The age has to move on between making and copying. Otherwise a copy that took over the old
    // stamp could not be told from one stamped at the time of copying.
    Kelbo::Ageable::nextAge();
    Kelbo::Ageable::nextAge();
    const auto now = Kelbo::Ageable::currentAge();
    ASSERT_GT(now, madeAt);

    const ValuePtr c = v->copy();
    EXPECT_EQ(c->age().getAge(), now);
    EXPECT_EQ(c.strong_count(), 1);
    EXPECT_EQ(c.weak_count(), 2);
    EXPECT_NE(c.rawptr(), v.rawptr());
    EXPECT_EQ(c->Text(), "1.5");

    Kelbo::Ageable::nextAge();
    const Held<double> other = make(9.0);
    // Three ways to change a value, and none of them may renew its stamp: the age says when the
    // value object was made, not when its content last changed. The age was advanced just before,
    // so a renewed stamp would show.
    EXPECT_TRUE(v->setValue(4.0));
    EXPECT_TRUE(v->setValueFromText("5"));
    EXPECT_TRUE(v->getValueFrom(other));
    EXPECT_EQ(v->value, 9.0);
    EXPECT_EQ(v->age().getAge(), madeAt);
    EXPECT_EQ(c->age().getAge(), now);
    EXPECT_EQ(c->Text(), "1.5");
}

TEST(ValueCopies, ReferencesAreSharedExceptBoxes)
{
    const ActionPtr action = newAction(2);
    const Held<ActionPtr> a = make(action);
    // One count is the local pointer and the other the reference stored in the value. A copy of
    // the value adds a third for as long as it lives, since both refer to the same action.
    EXPECT_EQ(action.strong_count(), 2);
    {
        const ValuePtr c = a->copy();
        EXPECT_EQ(action.strong_count(), 3);
        EXPECT_FALSE(c->isDifferentFrom(a));
    }
    EXPECT_EQ(action.strong_count(), 2);
    EXPECT_TRUE(a->setValue(action)); // the reference it holds already: no count moves
    EXPECT_EQ(action.strong_count(), 2);
    // Two strong holders go with a weak count of 3: strong pointers count on both sides, and one
    // weak count is there besides them.
    EXPECT_EQ(action.weak_count(), 3);

    const BoxPtr box = newBox(point(0, 0, 0), point(1, 2, 3));
    const Held<BoxPtr> b = make(box);
    const Held<BoxPtr> c(b->copy());
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(c->value.valid());
    EXPECT_NE(c->value.rawptr(), box.rawptr());
    EXPECT_EQ(c->value->upper()[2], 3);
    EXPECT_TRUE(c->isDifferentFrom(b)); // same corners, another box
    // Moves the original after copying. The copy's lower corner stays at 0 and does not follow to
    // -1, which proves that copying a box value makes a box of its own.
    box->setCorners(point(-1, -1, -1), point(5, 5, 5));
    EXPECT_EQ(c->value->lower()[0], 0);
    // The holders are the local pointer and the value b. Had the copy shared the box, the count
    // would be 3.
    EXPECT_EQ(box.strong_count(), 2);

    // An empty box reference has nothing to duplicate, so its copy has to come out empty as well.
    const Held<BoxPtr> none(make(BoxPtr())->copy());
    EXPECT_TRUE(none->value.isEmpty());
}

TEST(ValueCopies, TakingFromAnotherValueNeedsALiveValueOfTheSameType)
{
    const Held<double> d = make(7.0);
    EXPECT_FALSE(d->getValueFrom(make(true)));
    EXPECT_FALSE(d->getValueFrom(Kelbo::WeakPtrImpl<VValueBase, VValueBase>()));
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> dead;
    {
        // The inner block destroys the value while the weak pointer stays behind. A target must
        // refuse such a leftover pointer just as it refuses an empty one or a value of another
        // type, and keep its 7.
        const Held<double> gone = make(1.0);
        dead = gone;
    }
    EXPECT_FALSE(dead.valid());
    EXPECT_FALSE(d->getValueFrom(dead));
    EXPECT_EQ(d->value, 7.0);
    EXPECT_TRUE(d->getValueFrom(d));
    // The temporary lives until the end of the statement, long enough to be read through the
    // pointer passed in.
    EXPECT_TRUE(d->getValueFrom(make(-0.5)));
    EXPECT_EQ(d->value, -0.5);

    // Selectors taken from another value share its bundle.
    const Fiber::BundlePtr bundle = newBundle();
    const Held<Fiber::GridSelector> s = make(Fiber::GridSelector());
    EXPECT_TRUE(s->getValueFrom(make(Fiber::GridSelector(bundle, "g"))));
    EXPECT_EQ(s->value.bundle.rawptr(), bundle.rawptr());
    // The local pointer and the selector in s hold the bundle; the temporary selector has already
    // let go. A count of 1 would mean that s had received a different bundle or none.
    EXPECT_EQ(bundle.strong_count(), 2);
}

TEST(ValueCopies, EveryValueAnswersForItsOwnType)
{
    const ValuePtr values[] = {erased(true),           erased(1.0),      erased(std::string("s")),
                               erased(point(1, 2, 3)), erased(VTime(1)), erased(Fiber::GridSelector()),
                               erased(VFrameBuffer())};
    // Runs parallel to values by index, so a type added to one array needs its partner at the same
    // place in the other.
    const std::type_info* types[] = {&typeid(bool),        &typeid(double), &typeid(std::string),
                                     &typeid(point),       &typeid(VTime),  &typeid(Fiber::GridSelector),
                                     &typeid(VFrameBuffer)};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(values[i]->getType(), *types[i]);
        EXPECT_TRUE(values[i]->source().isEmpty());
        // The types listed here are all among those the test program registers at load.
        // VSocketAction is not, and the test for it below expects an empty creator.
        EXPECT_FALSE(values[i]->getValueCreator().isEmpty());
    }
}

TEST(ValueCopies, GridSelectorCopiedOntoItselfIsReportedAndLeftEmpty)
{
    struct Recorder : Kelbo::DiagnosticsRecorder {
        void selfConstruction(const std::type_info&, const void*, const void*) override { ++reports; }
        int reports = 0;
    } recorder;
    // The recorder and the quiet flag are program-wide, and the recorder is a local object, so
    // both are put back at the end. The checks in between are EXPECTs, which do not return early,
    // so a failure still reaches the restoring calls.
    Kelbo::DiagnosticsRecorder* previous = Kelbo::setDiagnosticsRecorder(&recorder);
    const bool quiet = Kelbo::SpeakPtr::theSpeaker().quiet();
    Kelbo::SpeakPtr::theSpeaker().setQuiet(true);

    alignas(Fiber::GridSelector) unsigned char raw[sizeof(Fiber::GridSelector)];
    auto* sel = reinterpret_cast<Fiber::GridSelector*>(raw);
    new (sel) Fiber::GridSelector(*sel);
    EXPECT_EQ(recorder.reports, 1);
    EXPECT_TRUE(sel->bundle.isEmpty());
    EXPECT_TRUE(sel->gridname.empty());
    // An object placed into a raw buffer is not destroyed with the buffer, so its destructor has
    // to be called by hand.
    sel->~GridSelector();

    Kelbo::SpeakPtr::theSpeaker().setQuiet(quiet);
    Kelbo::setDiagnosticsRecorder(previous);
}

TEST(ValueCopies, SocketActionCopyKeepsTheActionAndClearsTheState)
{
    // Declared ahead of the values because they keep its address: locals are destroyed in reverse
    // order, so the action outlives v and c.
    VSocketAction action;
    Kelbo::StrongPtr<VValue<VSocketAction>, VValueBase> v(
        static_cast<const Kelbo::ReferenceBase<VValueBase>*>(new VValue<VSocketAction>(&action)));
    v->state = 42;
    Kelbo::Ageable::nextAge();
    const Kelbo::StrongPtr<VValue<VSocketAction>, VValueBase> c(v->copy());
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(c->action, &action);
    // The state belongs to the one value and starts again at 0 in the copy, while the action
    // pointer is carried over. Equality looks past the state, so 42 against 0 still counts as not
    // different below.
    EXPECT_EQ(c->state, 0u);
    EXPECT_EQ(c->age().getAge(), Kelbo::Ageable::currentAge());
    EXPECT_LT(v->age().getAge(), c->age().getAge());
    EXPECT_FALSE(c->isDifferentFrom(v));
    EXPECT_TRUE(c->getValueCreator().isEmpty());
    EXPECT_TRUE(c->setValueFromText(""));
    EXPECT_FALSE(c->setValueFromText("connect"));
    EXPECT_EQ(c->getChunk(2)->elements(), 2u);
}

namespace {

struct CompareCase {
    const char* what;
    ValuePtr a;
    ValuePtr b;
    bool different;
};

VTime timeWith(double t, double lo, double hi, const char* name)
{
    VTime v(t);
    v.range = Range(lo, hi);
    v.name = name;
    return v;
}

VInteractionEvent pressed(uint64_t buttons)
{
    VInteractionEvent e;
    e.buttons = buttons;
    return e;
}

// Finger i gets the number i, the position i and a fixed 2.0, so fingers(2) holds {0,0,2} and
// {1,1,2}. The device from fingers(1) is the start of that list, and the two differ by the number
// of entries alone.
VMultiPointerDevice fingers(int n)
{
    VMultiPointerDevice d;
    for (int i = 0; i < n; ++i)
        d.pointers.push_back({i, 1.0 * i, 2.0});
    return d;
}

} // namespace

TEST(ValueComparison, FollowsEachTypesEquality)
{
    const ActionPtr act = newAction();
    const BoxPtr box = newBox(point(0, 0, 0), point(1, 1, 1));
    const Fiber::BundlePtr bundle = newBundle();
    const VFrameBuffer::RendererPtr renderer(new VFrameBuffer::Renderer());
    // A single value used on both sides of its row, so that a NaN is compared with the very object
    // that holds it.
    const ValuePtr self = erased(NaN);
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> dead;
    {
        const ValuePtr gone = erased(1.0);
        dead = gone;
    }

    {
        // Plain values compare by content, while actions, boxes, renderers and bundles compare by
        // identity: two boxes with equal corners are different. A NaN makes just its own component
        // count as equal, so (1,2,NaN) agrees with (1,2,5). Texts compare over their full length,
        // and std::string("a", 2) has a second, zero character that sets it apart from "a". The
        // table holds references of its own, so its block must end before the counts are checked.
        const CompareCase cases[] = {
            {"empty other", erased(1.0), {}, true},
            {"dead other", erased(1.0), ValuePtr(dead), true},
            {"double against bool", erased(1.0), erased(true), true},
            {"NaN against itself", self, self, false},
            {"NaN against a number", erased(NaN), erased(3.0), false},
            {"+0 against -0", erased(0.0), erased(-0.0), false},
            {"1 against 2", erased(1.0), erased(2.0), true},
            {"true against false", erased(true), erased(false), true},
            {"true against true", erased(true), erased(true), false},
            {"texts equal", erased(std::string("ab")), erased(std::string("ab")), false},
            {"texts by case", erased(std::string("ab")), erased(std::string("aB")), true},
            {"texts by length", erased(std::string("a", 2)), erased(std::string("a")), true},
            {"points with a NaN", erased(point(1, 2, NaN)), erased(point(1, 2, 5)), false},
            {"points apart", erased(point(1, 2, 3)), erased(point(1, 2, 3.5)), true},
            {"bivectors", erased(bivector(0, 0, 1)), erased(bivector(0, 0, -1)), true},
            {"colours with a NaN", erased(Eagle::rgba_float_t(1, 0, std::nanf(""), 1)),
             erased(Eagle::rgba_float_t(1, 0, 0.5f, 1)), false},
            {"colours apart", erased(Eagle::rgba_float_t(1, 0, 0, 1)), erased(Eagle::rgba_float_t(1, 0, 0, 0.5f)),
             true},
            {"cameras alike", erased(VCamera()), erased(VCamera()), false},
            {"cameras by field of view", erased(VCamera()),
             erased(VCamera(point(0, 1, 0), point(0, 0, 0), bivector(0, 0, 1), 30)), true},
            {"times with other ranges and names", erased(timeWith(2, 0, 1, "a")), erased(timeWith(2, -5, 5, "b")),
             false},
            {"times apart", erased(VTime(2)), erased(VTime(3)), true},
            {"events alike", erased(pressed(1)), erased(pressed(1)), false},
            {"events by buttons", erased(pressed(1)), erased(pressed(2)), true},
            {"devices alike", erased(fingers(2)), erased(fingers(2)), false},
            {"devices by fingers", erased(fingers(1)), erased(fingers(2)), true},
            {"two alike actions", erased(newAction()), erased(newAction()), true},
            {"the same action", erased(act), erased(act), false},
            {"no actions", erased(ActionPtr()), erased(ActionPtr()), false},
            {"an action against none", erased(act), erased(ActionPtr()), true},
            {"the same box", erased(box), erased(box), false},
            {"boxes with equal corners", erased(box), erased(newBox(point(0, 0, 0), point(1, 1, 1))), true},
            {"the same renderer", erased(VFrameBuffer(renderer)), erased(VFrameBuffer(renderer)), false},
            {"no renderers", erased(VFrameBuffer()), erased(VFrameBuffer()), false},
            {"other renderers", erased(VFrameBuffer(renderer)),
             erased(VFrameBuffer(VFrameBuffer::RendererPtr(new VFrameBuffer::Renderer()))), true},
            {"the same bundle", erased(bundle), erased(bundle), false},
            {"a bundle against none", erased(bundle), erased(Fiber::BundlePtr()), true},
            {"selector names by case", erased(Fiber::GridSelector(bundle, "myGrid")),
             erased(Fiber::GridSelector(bundle, "mygrid")), true},
            {"selectors without bundles", erased(Fiber::GridSelector(Fiber::BundlePtr(), "g")),
             erased(Fiber::GridSelector(Fiber::BundlePtr(), "g")), false},
            {"selectors on other bundles", erased(Fiber::GridSelector(bundle, "g")),
             erased(Fiber::GridSelector(newBundle(), "g")), true},
            {"selectors alike", erased(Fiber::GridSelector(bundle, "g")), erased(Fiber::GridSelector(bundle, "g")),
             false},
        };
        for (const CompareCase& c : cases) {
            EXPECT_EQ(c.a->isDifferentFrom(c.b), c.different) << c.what;
            // The empty and dead rows have no object on the right to call; for the others the
            // answer must be the same in both directions.
            if (c.b.valid()) {
                EXPECT_EQ(c.b->isDifferentFrom(c.a), c.different) << c.what << ", the other way round";
            }
        }
    }
    // The comparison leaves the other value's counts as they were.
    EXPECT_EQ(self.strong_count(), 1);
    EXPECT_EQ(self.weak_count(), 2);
    // With the table gone, the local pointer is the last holder; a higher count would mean that a
    // comparison had kept a reference.
    EXPECT_EQ(act.strong_count(), 1);
    EXPECT_EQ(bundle.strong_count(), 1);
}

namespace {
// A number value whose reading always fails.
struct Unreadable : VValue<double> {
    using VValue<double>::VValue;
    // Counts the attempt and leaves the argument untouched, so a caller that ignored the false
    // would carry on with whatever its own variable held before.
    bool getValue(double&) const override
    {
        ++reads;
        return false;
    }
    mutable int reads = 0;
};
using UnreadablePtr = Kelbo::StrongPtr<Unreadable, VValueBase>;
UnreadablePtr unreadable(double v)
{
    return UnreadablePtr(static_cast<const Kelbo::ReferenceBase<VValueBase>*>(new Unreadable(v)));
}
} // namespace

TEST(ValueComparison, AValueThatCannotBeReadIsDifferentAndNotTakenFrom)
{
    // Zero, the starting value of a number, so that a reading that is not checked would agree.
    const UnreadablePtr a = unreadable(0.0), b = unreadable(0.0);
    const Held<double> plain = make(0.0);
    // The failed reading has to count on both sides: first the other value cannot be read, then
    // the one that is asked.
    EXPECT_TRUE(plain->isDifferentFrom(a));
    EXPECT_TRUE(a->isDifferentFrom(plain));
    // Unlike the NaN value above, an unreadable one is different even from itself, so being the
    // same object must not cut the comparison short.
    EXPECT_TRUE(a->isDifferentFrom(a));

    // When this value cannot be read, the other one is not read at all.
    a->reads = b->reads = 0;
    // Both counters were set back to 0 just before, as the comparisons above had already read a.
    // One read of a and none of b shows that a value reads itself first and stops when that fails.
    EXPECT_TRUE(a->isDifferentFrom(b));
    EXPECT_EQ(a->reads, 1);
    EXPECT_EQ(b->reads, 0);

    // Taking from it passes its failure on and leaves the value as it was.
    const Held<double> target = make(7.0);
    // The target holds 7 and not 0, so storing the untouched starting number after a failed
    // reading would be visible.
    EXPECT_FALSE(target->getValueFrom(a));
    EXPECT_EQ(target->value, 7.0);
}
