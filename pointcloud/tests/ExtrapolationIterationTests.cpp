// Class extrapolation over fragments of a classification and a positions field.
#include "ClassFields.hpp"

#include <Scanforge/ExtrapolationIteration.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace classfields;
using Marivolt::ExtrapolationFragmentIterator;
using Marivolt::ExtrapolationParameterBox;

// The first line apply writes, before it checks its input. The total after the slash is the number
// of fragments in the positions field, as the refusal test below works out for fields that are
// missing or empty.
const std::string info = "Extrapolation, INFO: computing fragment 1 / 1 with name: f\n";

// Class-1 points every 0.5 along x from 0 to 10, at height 0 up to x = 5 and 0.5 above from there
// when stepped; the first point is the class-2 seed.
Points strip(bool stepped)
{
    // This makes 21 points. When stepped, k = 10 (x = 5) is the last at height 0 and k = 11 (x =
    // 5.5) the first at 0.5. Multiples of 0.5 are exact in binary, so neighbours lie exactly 0.5
    // and 1.0 apart and a radius of 1 meets its limit without rounding.
    Points p;
    for (int k = 0; k <= 20; ++k)
        p.emplace_back(0.5 * k, 0, stepped && k > 10 ? 0.5 : 0.0);
    return p;
}

Classes seeded(std::size_t n)
{
    // Needs n of at least 1, since the first element is written unconditionally.
    Classes c(n, 1);
    c[0] = 2;
    return c;
}

ExtrapolationParameterBox heightDifferences()
{
    // With radius 1 the foremost class-2 point reaches the next two along the strip, at 0.5 and
    // 1.0. The threshold lets a height difference of 0 through and stops the step of 0.5. minsize
    // stays at its default of 10, yet a single seed spreads, so that limit does not hold back the
    // height-difference mode.
    ExtrapolationParameterBox box;
    box.extrapolation_class = 2;
    box.sourceclass = Eagle::MultiRange("2");
    box.targetclass = Eagle::MultiRange("1");
    box.noregression = true;
    box.threshold = Eagle::MultiRange("-0.2:0.2");
    box.radius = 1;
    return box;
}

// Expected output is built with the box's own print, so the other tests follow its format; the
// literal text is pinned only in the test of the default box at the end.
std::string printed(const ExtrapolationParameterBox& box)
{
    testing::internal::CaptureStdout();
    box.print();
    return testing::internal::GetCapturedStdout();
}

// Applies the iterator to fragment "f" and answers what was written to standard output.
std::string run(ClassFields& fields, ExtrapolationFragmentIterator& iterator, bool expected = true)
{
    // Both fields are set anew on each call, so a test that wants to replace or drop one of them
    // has to call apply itself, as the refusal test does.
    iterator.m_classification = fields.classes;
    iterator.m_coordinates = fields.positions;
    testing::internal::CaptureStdout();
    EXPECT_EQ(iterator.apply(fields.id("f"), Fiber::CreatorRef()), expected);
    return testing::internal::GetCapturedStdout();
}

TEST(ClassExtrapolation, AClassSpreadsAlongAStripPassByPass)
{
    ClassFields fields;
    fields.add("f", strip(false), seeded(21));
    ExtrapolationFragmentIterator iterator;
    iterator.parameters = heightDifferences();
    // Taken before the run, so that the comparison at the end shows the classification was marked
    // as changed and not only that its values differ.
    const uint64_t changes = fields.classChanges("f");
    const std::string out = run(fields, iterator);

    // Two points join in each pass, ten passes; the eleventh tree is as large as the tenth.
    ExtrapolationParameterBox grown = heightDifferences();
    // apply prints the box it works with, in which the class to give has joined the sources. That
    // is what lets points won in one pass act as sources in the next.
    grown.sourceclass.add(2);
    // The figure after the dots is the earlier tree size less the present one. The seed alone
    // gives 0 - 1 = -1, then the tree grows 1, 3, 5 and so on up to 21, which gives -2 ten times.
    // The last pass finds 21 again and ends without a dotted line.
    std::string expected = info + printed(grown) + "iteration: 0\n... -1\n";
    for (int k = 1; k <= 10; ++k)
        expected += "iteration: " + std::to_string(k) + "\n... -2\n";
    expected += "iteration: 11\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(fields.classesOf("f"), Classes(21, 2));
    EXPECT_GT(fields.classChanges("f"), changes);
    // Its own box is as the caller left it.
    EXPECT_FALSE(iterator.parameters.different(heightDifferences()));
    EXPECT_EQ(iterator.parameters.sourceclass, Eagle::MultiRange("2"));
}

TEST(ClassExtrapolation, WhatLimitsTheSpread)
{
    struct Case {
        const char* what;
        bool stepped;
        int32_t maxiteration;
        double radius;
        std::size_t reached; // points of class 2 afterwards, from the seed on
    };
    // The step stops the spread after k = 10, which is 11 points. Three passes add two points each
    // to the seed, 1 + 2 * 3 = 7. A radius of 0.4 finds no neighbour at 0.5, and a radius that is
    // not a number must reach nobody either, so in both cases only the seed keeps class 2.
    const Case cases[] = {
        {"a step of 0.5", true, 1000000, 1, 11},
        {"three passes", false, 3, 1, 7},
        {"no pass", false, 0, 1, 1},
        {"a radius below the spacing", false, 1000000, 0.4, 1},
        {"a radius that is not a number", false, 1000000, std::nan(""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields fields;
        fields.add("f", strip(c.stepped), seeded(21));
        ExtrapolationFragmentIterator iterator;
        iterator.parameters = heightDifferences();
        iterator.parameters.maxiteration = c.maxiteration;
        iterator.parameters.radius = c.radius;
        const std::string out = run(fields, iterator);
        Classes expected(21, 1);
        // The spread runs along the strip without gaps, so a count from the front describes the
        // whole outcome.
        std::fill(expected.begin(), expected.begin() + std::ptrdiff_t(c.reached), 2);
        EXPECT_EQ(fields.classesOf("f"), expected);
        // The search text starts with a line break because the printed box has a line ending in
        // "maxiteration: 0", which would match "iteration: " on its own.
        if (c.maxiteration == 0) {
            EXPECT_EQ(out.find("\niteration: "), std::string::npos);
        }
    }
}

// A tilted plane of class 1 with a seed patch of 12 class-2 points in a corner and one point off
// the plane: with enough sources around, points on the plane join, the one off it never does.
TEST(ClassExtrapolation, PlaneModeFollowsATiltedPlane)
{
    Points p = lattice(4, 0.25, 0);
    Classes c(p.size(), 1);
    std::size_t off = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The plane is z = 5 + x/4 - y/2. At (3, 3) that is 4.25, and the lift of 0.5 further down
        // takes the point to 4.75, ten times the allowed deviation of 0.05.
        p[i][2] = 5 + 0.25 * p[i][0] - 0.5 * p[i][1];
        // On a spacing of 0.25 this takes x at 0, 0.25, 0.5 and 0.75 and y at 0, 0.25 and 0.5, so
        // 4 * 3 = 12 seeds. The assertion below holds the count, on which the minsize values 10
        // and 13 depend.
        if (p[i][0] <= 0.75 && p[i][1] <= 0.5)
            c[i] = 2;
        // Comparing with == works because lattice coordinates in quarters are exact in binary.
        if (p[i][0] == 3 && p[i][1] == 3)
            off = i;
    }
    ASSERT_EQ(where(c, 2).size(), 12u);
    p[off][2] += 0.5;

    struct Case {
        const char* what;
        int32_t minsize;
        bool spreads;
    };
    // With 10 required, a point near the patch can find enough of the 12 seeds and the spread
    // begins. With 13 required, no point ever can, so the first pass wins nothing and the classes
    // stay as they were.
    const Case cases[] = {
        {"ten sources make a plane", 10, true},
        {"more sources asked for than the seed has", 13, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClassFields fields;
        fields.add("f", p, c);
        ExtrapolationFragmentIterator iterator;
        // radius and noregression keep their defaults of 1 and false, which selects the plane
        // mode.
        iterator.parameters.extrapolation_class = 2;
        iterator.parameters.sourceclass = Eagle::MultiRange("2");
        iterator.parameters.targetclass = Eagle::MultiRange("1");
        iterator.parameters.threshold = Eagle::MultiRange("-0.05:0.05");
        iterator.parameters.minsize = k.minsize;
        run(fields, iterator);
        const Classes after = fields.classesOf("f");
        if (k.spreads) {
            EXPECT_EQ(where(after, 1), std::vector<std::size_t>{off});
        } else {
            EXPECT_EQ(after, c);
        }
    }

    // Below three sources there is no plane, whatever minsize allows.
    ClassFields two;
    // The two sources lie within the radius of the third point, satisfy minsize 2, and have its
    // height, well inside the threshold. The lack of a plane is the one thing that can keep it at
    // class 1.
    two.add("f", {point(0, 0, 0), point(0.5, 0, 0), point(0.25, 0.25, 0)}, {2, 2, 1});
    ExtrapolationFragmentIterator iterator;
    iterator.parameters.extrapolation_class = 2;
    iterator.parameters.sourceclass = Eagle::MultiRange("2");
    iterator.parameters.targetclass = Eagle::MultiRange("1");
    iterator.parameters.threshold = Eagle::MultiRange("-1:1");
    iterator.parameters.minsize = 2;
    run(two, iterator);
    EXPECT_EQ(two.classesOf("f"), (Classes{2, 2, 1}));
}

TEST(ClassExtrapolation, AClassOutsideEightBitsIsTakenFromTheFirstSourceRange)
{
    // -1 is the default of a new box, and 300 lies above the 255 that an 8-bit class can hold.
    for (const int32_t given : {-1, 300}) {
        SCOPED_TRACE(given);
        ClassFields fields;
        fields.add("f", strip(false), seeded(21));
        ExtrapolationFragmentIterator iterator;
        iterator.parameters = heightDifferences();
        iterator.parameters.extrapolation_class = given;
        // The lower bound, 2, becomes the class to give. Class 3 occurs nowhere in the strip, so
        // it does not change the spread.
        iterator.parameters.sourceclass = Eagle::MultiRange("2:3");
        const std::string out = run(fields, iterator);
        ExtrapolationParameterBox used = iterator.parameters;
        used.extrapolation_class = 2; // and the sources stay as they are
        // Only the start of the output is compared: the info line and the box with the class
        // filled in. The lines of the passes after it are covered by the strip test.
        EXPECT_EQ(out.substr(0, info.size() + printed(used).size()), info + printed(used));
        EXPECT_EQ(fields.classesOf("f"), Classes(21, 2));
        EXPECT_EQ(iterator.parameters.extrapolation_class, given);
    }
}

// A point at infinity makes the fragment's box endless: the class still spreads over the others.
TEST(ClassExtrapolation, APointAtInfinityNeverHangsOrBreaksTheWork)
{
    for (const bool noregression : {true, false}) {
        SCOPED_TRACE(noregression ? "height differences" : "planes");
        Points p = strip(false);
        p.emplace_back(std::numeric_limits<double>::infinity(), 0, 0);
        Classes c = seeded(21);
        c.push_back(1);
        ClassFields fields;
        fields.add("f", p, c);
        ExtrapolationFragmentIterator iterator;
        iterator.parameters = heightDifferences();
        iterator.parameters.noregression = noregression;
        // One source satisfies the size limit, so in plane mode the search gets past it from the
        // single seed on.
        iterator.parameters.minsize = 1;
        run(fields, iterator);
        // The classes themselves are left open here. What counts is that apply returns, answers
        // true (checked in run) and keeps one class for each point.
        EXPECT_EQ(fields.classesOf("f").size(), p.size());
    }
}

TEST(ClassExtrapolation, WithoutASourcePointNothingHappens)
{
    ClassFields fields;
    fields.add("f", strip(false), Classes(21, 1));
    ExtrapolationFragmentIterator iterator;
    iterator.parameters = heightDifferences();
    ExtrapolationParameterBox grown = heightDifferences();
    grown.sourceclass.add(2);
    // With no source the first tree has size 0, the same as the size the loop starts from, so the
    // work ends in pass 0 before a dotted line is written.
    EXPECT_EQ(run(fields, iterator), info + printed(grown) + "iteration: 0\n");
    EXPECT_EQ(fields.classesOf("f"), Classes(21, 1));
}

// Every failure writes its line, answers false and changes no class; the box is printed first
// only when it was the class to give that was missing.
TEST(ClassExtrapolation, AFragmentWithAnInputMissingOrUnusableIsRefused)
{
    struct Case {
        const char* what;
        const char* line;
        bool boxPrinted;
        // A plain function pointer is enough because the lambdas capture nothing; what they need,
        // such as the fragment ids for a replacement field, comes through the arguments.
        void (*spoil)(ClassFields&, ExtrapolationFragmentIterator&);
    };
    const Case cases[] = {
        {"no classification field", "no m_classification", false,
         [](ClassFields&, ExtrapolationFragmentIterator& it) { it.m_classification.reset(); }},
        {"no positions field", "no m_coordinates", false,
         [](ClassFields&, ExtrapolationFragmentIterator& it) { it.m_coordinates.reset(); }},
        {"no classes for the fragment", "no cab_classification", false,
         [](ClassFields& f, ExtrapolationFragmentIterator& it) {
             // The new field shares the ids but has no entry for "f", so the field exists while
             // its fragment does not.
             it.m_classification = Fiber::Field::Ref(new Fiber::Field("Classification", f.ids));
         }},
        {"classes that are not 8-bit", "no m_classification", false,
         [](ClassFields& f, ExtrapolationFragmentIterator& it) {
             it.m_classification = Fiber::Field::Ref(new Fiber::Field("Classification", f.ids));
             // The array has the right length of 21, which leaves the element type as the only
             // reason to refuse it.
             it.m_classification->createCreator(arrayOf(std::vector<int>(21, 1)), "f", 0, Kelbo::Cache::MemCache());
         }},
        {"no positions for the fragment", "no m_coordinates", false,
         [](ClassFields& f, ExtrapolationFragmentIterator& it) {
             it.m_coordinates = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
         }},
        {"positions without a box", "no fragment_bbox", false,
         [](ClassFields& f, ExtrapolationFragmentIterator& it) {
             const double nan = std::nan("");
             it.m_coordinates = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
             it.m_coordinates->createCreator(arrayOf(Points(21, point(nan, 0, 0))), "f", 0, Kelbo::Cache::MemCache());
         }},
        {"more positions than classes", "size mismatch", false,
         [](ClassFields& f, ExtrapolationFragmentIterator& it) {
             it.m_coordinates = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
             // 22 positions stand against 21 classes.
             Points longer = strip(false);
             longer.emplace_back(11, 0, 0);
             it.m_coordinates->createCreator(arrayOf(longer), "f", 0, Kelbo::Cache::MemCache());
         }},
        {"a range that cannot be read", "unreadable range", false,
         [](ClassFields&, ExtrapolationFragmentIterator& it) { it.parameters.threshold = Eagle::MultiRange("-0.2:"); }},
        {"no source range to take the class from", "no extrapolation class", true,
         [](ClassFields&, ExtrapolationFragmentIterator& it) {
             it.parameters.extrapolation_class = -1;
             it.parameters.sourceclass = Eagle::MultiRange();
         }},
        {"a class of 300 and no source range", "no extrapolation class", true,
         [](ClassFields&, ExtrapolationFragmentIterator& it) {
             it.parameters.extrapolation_class = 300;
             it.parameters.sourceclass = Eagle::MultiRange();
         }},
        {"a first source bound beyond any class", "no extrapolation class", true,
         [](ClassFields&, ExtrapolationFragmentIterator& it) {
             it.parameters.extrapolation_class = -1;
             // The text is a readable number, so the range check passes it; it fails later, when
             // its lower bound is to become an 8-bit class.
             it.parameters.sourceclass = Eagle::MultiRange("1e300");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields fields;
        fields.add("f", strip(false), seeded(21));
        ExtrapolationFragmentIterator iterator;
        iterator.parameters = heightDifferences();
        // The fields are set before spoil runs, so that spoil can take them away or replace them.
        iterator.m_classification = fields.classes;
        iterator.m_coordinates = fields.positions;
        c.spoil(fields, iterator);
        const uint64_t changes = fields.classChanges("f");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(iterator.apply(fields.id("f"), Fiber::CreatorRef()));
        const std::string out = testing::internal::GetCapturedStdout();
        // The total comes from the positions field as spoil left it. It is 0 where that field is
        // gone, which has to be tested first because the pointer is then null.
        const auto fragments = iterator.m_coordinates ? iterator.m_coordinates->getNumberOfFragments() : 0;
        const std::string box = c.boxPrinted ? printed(iterator.parameters) : "";
        EXPECT_EQ(out, "Extrapolation, INFO: computing fragment 1 / " + std::to_string(fragments) + " with name: f\n" +
                           box + "ExtrapolationIteration, ERROR: " + c.line + "\n");
        // This reads the fixture's own classification, which has to be untouched even where the
        // iterator was given another one.
        EXPECT_EQ(fields.classesOf("f"), seeded(21));
        EXPECT_EQ(fields.classChanges("f"), changes);
    }
}

TEST(ClassExtrapolation, TheArrayRoutineRefusesArraysOfDifferentLengths)
{
    // Three positions against two classes, passed straight to the array routine. It repeats the
    // length check itself because a caller may reach it without going through apply.
    Fiber::ArrayRef<point, 1> positions(Fiber::MultiIndex<1>(3));
    Fiber::ArrayRef<unsigned char, 1> classes(Fiber::MultiIndex<1>(2));
    classes.elements() = {1, 2};
    const Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> box(
        new Eagle::BoundingBox(point(0, 0, 0), point(1, 1, 1)));
    testing::internal::CaptureStdout();
    Marivolt::extrapolation(positions.view(), classes.view(), box, heightDifferences());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ExtrapolationIteration, ERROR: size mismatch\n");
    EXPECT_EQ(classes.elements(), (Classes{1, 2}));
}

TEST(ClassExtrapolation, BoxesDifferInRadiusBeyondATolerance)
{
    struct Case {
        const char* what;
        void (*change)(ExtrapolationParameterBox&);
        bool different;
    };
    // The tolerance lies between 0.0005, which still counts as the same radius, and 0.002, which
    // does not. The other rows change one field away from its default and have to be noticed by
    // that field alone.
    const Case cases[] = {
        {"the same", [](ExtrapolationParameterBox&) {}, false},
        {"radius 1.0005", [](ExtrapolationParameterBox& b) { b.radius = 1.0005; }, false},
        {"radius 1.002", [](ExtrapolationParameterBox& b) { b.radius = 1.002; }, true},
        {"noregression alone", [](ExtrapolationParameterBox& b) { b.noregression = true; }, true},
        {"minsize", [](ExtrapolationParameterBox& b) { b.minsize = 11; }, true},
        {"extrapolation class", [](ExtrapolationParameterBox& b) { b.extrapolation_class = 4; }, true},
        {"maxiteration", [](ExtrapolationParameterBox& b) { b.maxiteration = 7; }, true},
        {"threshold", [](ExtrapolationParameterBox& b) { b.threshold = Eagle::MultiRange("0:1"); }, true},
        {"source classes", [](ExtrapolationParameterBox& b) { b.sourceclass.add(3); }, true},
        {"target classes", [](ExtrapolationParameterBox& b) { b.targetclass = Eagle::MultiRange("1"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtrapolationParameterBox a, b;
        c.change(b);
        EXPECT_EQ(a.different(b), c.different);
        // Compared from both sides, so that the answer cannot depend on which box is asked.
        EXPECT_EQ(b.different(a), c.different);
    }
}

TEST(ClassExtrapolation, ADefaultBoxPrintsItsDefaults)
{
    // Empty ranges leave a blank after the colon, and the bool is printed as 0. Changing a default
    // or the order of the fields changes this text.
    EXPECT_EQ(printed(ExtrapolationParameterBox()), "ExtrapolationParameterBox.radius: 1\n"
                                                    "ExtrapolationParameterBox.noregression: 0\n"
                                                    "ExtrapolationParameterBox.minsize: 10\n"
                                                    "ExtrapolationParameterBox.extrapolation_class: -1\n"
                                                    "ExtrapolationParameterBox.maxiteration: 1000000\n"
                                                    "ExtrapolationParameterBox.threshold: \n"
                                                    "ExtrapolationParameterBox.sourceclass: \n"
                                                    "ExtrapolationParameterBox.targetclass: \n");
}

} // namespace
