/*
 * Runs the text forms of geometry, camera, time, action, pointer device and event values through
 * their traits. The pattern repeats: an accepted text must give the expected members, and a
 * rejected one must leave the old value as it was. Where a value is written out again, the text
 * must read back to the same numbers. The time tests also cover range mapping and copying.
 */
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/VTime.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Wizt;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

namespace {

// Compares only as many components as expected lists, so v needs at least that many. The index has
// already moved on when the message is built, hence i - 1.
template <class V> void expectComponents(const V& v, std::initializer_list<double> expected)
{
    int i = 0;
    for (double e : expected)
        EXPECT_EQ(double(v[i++]), e) << "component " << i - 1;
}

struct ListCase {
    const char* text;
    bool accepted;
};

// Each family's reading: accepted texts give their numbers, rejected ones keep the old value.
template <class V> void checkList(const ListCase (&cases)[6], std::initializer_list<double> first, V old)
{
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.text);
        V v = old;
        EXPECT_EQ(VValueTrait<V>::setValueFromText(v, c.text), c.accepted);
        if (c.accepted) {
            // Read back its own text to the same numbers.
            V back = old;
            // Starts from old, not v, so that a read which did nothing would show up.
            ASSERT_TRUE(VValueTrait<V>::setValueFromText(back, VValueTrait<V>::Text(v)));
            for (int i = 0; i < V::size(); ++i)
                EXPECT_EQ(back[i], v[i]);
        } else {
            for (int i = 0; i < V::size(); ++i)
                EXPECT_EQ(v[i], old[i]);
        }
    }
    // Only the first case is checked against literal numbers, so first must describe cases[0].
    V v = old;
    ASSERT_TRUE(VValueTrait<V>::setValueFromText(v, cases[0].text));
    expectComponents(v, first);
}

} // namespace

TEST(GeometryTexts, PointsBivectorsAndColoursReadTheirScriptForms)
{
    // The first text uses a three-digit exponent; the second shows that blanks inside the braces
    // are allowed.
    const ListCase points[] = {{"{1.5,-2,4.9999994988780827e-007}", true},
                               {"{ 1 , 2 , 3 }", true},
                               {"{1,2}", false},
                               {"<1,2,3>", false},
                               {"{1,2,3}x", false},
                               {"", false}};
    checkList(points, {1.5, -2, 4.9999994988780827e-7}, point(7, 8, 9));

    // Bivectors take angle brackets, so the braces of a point are refused and the other way round.
    const ListCase bivectors[] = {{"<0,0,1>", true}, {"<1e2,0,-1>", true}, {"{0,0,1}", false},
                                  {"<0,0,1", false}, {"<0,0,1,0>", false}, {"<a,0,1>", false}};
    checkList(bivectors, {0, 0, 1}, bivector(5, 5, 5));

    // 0.5 and 0.25 are exact in float, so comparing them as doubles needs no margin.
    const ListCase colours[] = {{"(1,0.5,0.25,1)", true}, {"(0,0,0,0)", true}, {"(1,0,0)", false},
                                {"(1;0;0;1)", false},     {"(1,0,0,1", false}, {"1,0,0,1", false}};
    checkList(colours, {1, 0.5, 0.25, 1}, Eagle::rgba_float_t(0.5f, 0.5f, 0.5f, 0.5f));

    EXPECT_EQ(VValueTrait<bivector>::Text(bivector(0, 0, 1)), "<0,0,1>");
    // 0.12f is written in the digits of a float, not in the longer ones it has as a double.
    EXPECT_EQ(VValueTrait<Eagle::rgba_float_t>::Text(Eagle::rgba_float_t(1, 0.12f, 0, 1)), "(1,0.12,0,1)");
}

TEST(GeometryTexts, BoxesReadIntoNewBoxes)
{
    using BoxPtr = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
    BoxPtr box;
    EXPECT_EQ(VValueTrait<BoxPtr>::Text(box), "(null)");
    ASSERT_TRUE(VValueTrait<BoxPtr>::setValueFromText(box, "{0,1,2}{3,4,5}"));
    ASSERT_TRUE(box.valid());
    expectComponents(box->lower(), {0, 1, 2});
    expectComponents(box->upper(), {3, 4, 5});
    // Remembers the address: a rejected text must keep the very same box, not an equal one.
    const Eagle::BoundingBox* first = box.rawptr();
    EXPECT_FALSE(VValueTrait<BoxPtr>::setValueFromText(box, "{0,1,2}"));
    EXPECT_EQ(box.rawptr(), first);
    EXPECT_EQ(VValueTrait<BoxPtr>::Text(box), "{0,1,2}{3,4,5}");
    EXPECT_TRUE(VValueTrait<BoxPtr>::setValueFromText(box, "(null)"));
    EXPECT_TRUE(box.isEmpty());
}

TEST(CameraText, ReadsTheScriptCamera)
{
    // Differs from the standard camera in position and field of view, so the read has something to
    // change.
    VCamera cam(point(5, 0, 0), point(0, 0, 0), bivector(0, 0, 1), 30);
    ASSERT_TRUE(VValueTrait<VCamera>::setValueFromText(cam, "{0,1,0}{0,0,0}{0,0,1}45"));
    const double expected[VCamera::MEMBERS] = {0, 1, 0, 0, 0, 0, 0, 0, 1, 45};
    // The script text spells out the default camera, so one table serves both.
    const VCamera standard;
    for (int i = 0; i < VCamera::MEMBERS; ++i) {
        EXPECT_EQ(cam.member(i), expected[i]) << i;
        EXPECT_EQ(standard.member(i), expected[i]) << i;
    }
    EXPECT_EQ(VValueTrait<VCamera>::Text(cam), "{0,1,0}{0,0,0}{0,0,1}45");

    // Missing number, missing triple, trailing letters and empty text. In the first, all three
    // triples read well and the camera must still stay as it was.
    for (const char* bad : {"{0,1,0}{0,0,0}{0,0,1}", "{0,1,0}{0,0,0}45", "{0,1,0}{0,0,0}{0,0,1}45deg", ""}) {
        VCamera c(point(5, 0, 0), point(0, 0, 0), bivector(0, 0, 1), 30);
        EXPECT_FALSE(VValueTrait<VCamera>::setValueFromText(c, bad)) << bad;
        EXPECT_EQ(c.member(0), 5);
        EXPECT_EQ(c.fieldOfView, 30);
    }
}

TEST(TimeText, ReadsValueRangeAndStep)
{
    VTime t(3);
    t.name = "frame";
    // 0.10000000000000001 reads to the same double as 0.1, and the writer gives these digits back.
    ASSERT_TRUE(VValueTrait<VTime>::setValueFromText(t, "0[0,1]@0.10000000000000001"));
    EXPECT_EQ(t.time, 0);
    EXPECT_EQ(t.range.min, 0);
    EXPECT_EQ(t.range.max, 1);
    EXPECT_EQ(t.step, 0.1);
    EXPECT_EQ(t.name, "frame");
    EXPECT_EQ(VValueTrait<VTime>::Text(t), "0[0,1]@0.10000000000000001");

    // Parts left out stay as they were.
    ASSERT_TRUE(VValueTrait<VTime>::setValueFromText(t, "2.5"));
    EXPECT_EQ(t.time, 2.5);
    EXPECT_EQ(t.range.max, 1);
    ASSERT_TRUE(VValueTrait<VTime>::setValueFromText(t, "4[2,6]"));
    EXPECT_EQ(t.range.min, 2);
    EXPECT_EQ(t.step, 0.1);
    // The range 2 to 6 from the previous read must survive.
    ASSERT_TRUE(VValueTrait<VTime>::setValueFromText(t, "5@0.5"));
    EXPECT_EQ(t.step, 0.5);
    EXPECT_EQ(t.range.max, 6);

    // In "0@" and "0[0,1" the time reads first, yet u.time must still be 7.
    for (const char* bad : {"", "[0,1]@0.1", "0[0,1", "0[0;1]", "0@", "0[0,1]@0.1x", "zero"}) {
        VTime u(7);
        EXPECT_FALSE(VValueTrait<VTime>::setValueFromText(u, bad)) << bad;
        EXPECT_EQ(u.time, 7);
        EXPECT_EQ(u.range.max, 1);
        EXPECT_EQ(u.step, 0.1);
    }
}

TEST(TimeRange, MapsTheUnitIntervalWithoutClamping)
{
    // The results follow min + x * (max - min): -1 gives 2 - 4 = -2, and 2 gives 2 + 8 = 10.
    const Range r(2, 6);
    const struct {
        double x, y;
    } cases[] = {{0, 2}, {0.5, 4}, {1, 6}, {-1, -2}, {2, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(r.applyFunctor(c.x), c.y) << c.x;
    // A range can be held as a plain Functor and its type recovered.
    const Kelbo::Functor& f = r;
    EXPECT_NE(dynamic_cast<const Range*>(&f), nullptr);
}

TEST(TimeValue, CopiesMemberByMember)
{
    VTime t(1.5);
    t.range = Range(-1, 1);
    t.step = 0.25;
    t.name = "n";
    t.unit = "s";
    t.format = "%g";
    t.loop = true;
    t.running = true;
    const VTime c(t);
    VTime a;
    a = t;
    // Checks the copy constructor and the assignment with one body.
    for (const VTime* v : {&c, static_cast<const VTime*>(&a)}) {
        EXPECT_EQ(v->time, 1.5);
        EXPECT_EQ(v->range.min, -1);
        // With min known to be -1, mapping 1 to 1 shows that max was copied too.
        EXPECT_EQ(v->range.applyFunctor(1), 1);
        EXPECT_EQ(v->step, 0.25);
        EXPECT_EQ(v->name + v->unit + v->format, "ns%g");
        EXPECT_TRUE(v->loop && v->running);
    }
}

TEST(ActionText, NumbersMakeNewActions)
{
    using ActionTrait = VValueTrait<Kelbo::StrongPtr<VAction, VAction>>;
    Kelbo::StrongPtr<VAction, VAction> a;
    EXPECT_EQ(ActionTrait::Text(a), "(null)");
    ASSERT_TRUE(ActionTrait::setValueFromText(a, "2"));
    ASSERT_TRUE(a.valid());
    EXPECT_EQ(a->number(), 2);
    // A failed read must keep this same action object, not a new one with number 2.
    const VAction* first = a.rawptr();
    EXPECT_FALSE(ActionTrait::setValueFromText(a, "go"));
    EXPECT_EQ(a.rawptr(), first);
    EXPECT_EQ(ActionTrait::Text(a), "2");
    ASSERT_TRUE(ActionTrait::setValueFromText(a, ""));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(VAction().number(), 1.0);
}

TEST(PointerDeviceText, ListsPointers)
{
    VMultiPointerDevice d;
    EXPECT_EQ(VValueTrait<VMultiPointerDevice>::Text(d), "");
    ASSERT_TRUE(VValueTrait<VMultiPointerDevice>::setValueFromText(d, "(0,10.5,20)(1,30,40)"));
    ASSERT_EQ(d.pointers.size(), 2u);
    EXPECT_EQ(d.pointers[1].id, 1);
    EXPECT_EQ(d.pointers[0].x, 10.5);
    VMultiPointerDevice e;
    ASSERT_TRUE(VValueTrait<VMultiPointerDevice>::setValueFromText(e, VValueTrait<VMultiPointerDevice>::Text(d)));
    EXPECT_TRUE(e == d);
    // "(0,1,2)x" fails after one complete pointer, and f must still hold both of d's. The
    // fractional id in the last text is refused.
    for (const char* bad : {"(0,1)", "(0,1,2", "0,1,2", "(0,1,2)x", "(1.5,1,2)"}) {
        VMultiPointerDevice f = d;
        EXPECT_FALSE(VValueTrait<VMultiPointerDevice>::setValueFromText(f, bad)) << bad;
        EXPECT_TRUE(f == d);
    }
    EXPECT_TRUE(VValueTrait<VMultiPointerDevice>::setValueFromText(d, ""));
    EXPECT_TRUE(d.pointers.empty());
}

TEST(InteractionEventText, ReadsItsFieldsAndKeepsTheRest)
{
    VInteractionEvent e;
    EXPECT_EQ(e.id, 1u);
    EXPECT_TRUE(e.grabber.isEmpty());
    e.text = "a";
    // The six numbers have no place for the text member, so "a" must survive.
    ASSERT_TRUE(VValueTrait<VInteractionEvent>::setValueFromText(e, "{7,-3,4,1,0,13}"));
    EXPECT_EQ(e.id, 7u);
    EXPECT_EQ(e.x, -3);
    EXPECT_EQ(e.buttons, uint64_t(VInteractionEvent::LeftButton));
    EXPECT_EQ(e.key, 13);
    EXPECT_EQ(e.text, "a");
    EXPECT_EQ(VValueTrait<VInteractionEvent>::Text(e), "{7,-3,4,1,0,13}");
    // 256 is one past the largest key, and -7 cannot become an unsigned id.
    for (const char* bad : {"{7,-3,4,1,0}", "{7,-3,4,1,0,256}", "{-7,0,0,0,0,0}", "{1,2,3,4,5,6", "{1.5,0,0,0,0,0}"}) {
        VInteractionEvent f = e;
        EXPECT_FALSE(VValueTrait<VInteractionEvent>::setValueFromText(f, bad)) << bad;
        EXPECT_TRUE(f == e);
    }
}
