// Reclassification by plane regression over fragments of a classification and a positions field.
#include "ClassFields.hpp"

#include <Scanforge/PlanarRegressionIteration.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace classfields;
using Scanforge::PlanarRegressionFragmentIterator;
using Scanforge::PlanarRegressionParameterBox;

// Each apply begins with this text, the running number of the fragment, " / " and the number of
// fragments in the classification field. On success it is the whole output; a refusal adds one
// error line below it.
const std::string progress = "PlanarRegressionIteration, INFO: procession ";

// Ground of class 2 at height 100 every 0.25 over [0, 4]; a point of class 2 half a unit above the
// middle is the last one.
struct RaisedPoint : ClassFields {
    std::size_t raised = 0;
    RaisedPoint()
    {
        Points p = lattice(4, 0.25, 100);
        // The size before the append is the index the appended point will get, so it has to be
        // read here.
        raised = p.size();
        // Half a unit clears the default range, which starts at 0.125, even though the point
        // itself lifts the plane fitted around it a little.
        p.emplace_back(2, 2, 100.5);
        add("f", p, Classes(p.size(), 2));
    }
};

// Ground of class 2 at height 100 every 0.25 over [0, 5], a point 10 above (2, 2) and one 0.3 above
// (2.5, 2). The high point lifts the plane around the low one so far that the low one stands out
// only once the high one has left the ground.
struct HighAndLow : ClassFields {
    std::size_t high = 0, low = 0;
    HighAndLow()
    {
        Points p = lattice(5, 0.25, 100);
        high = p.size();
        // Around fifty ground points lie within the default radius 1 in x and y, so a point 10 up
        // raises the plane near it by about 10 / 50 = 0.2.
        p.emplace_back(2, 2, 110);
        low = p.size();
        // Only 0.5 from the high point, hence inside the same neighbourhoods. In the first pass it
        // stands about 0.3 - 0.2 = 0.1 above the plane, short of the range's 0.125; with the high
        // point gone it stands nearly 0.3 above and qualifies.
        p.emplace_back(2.5, 2, 100.3);
        add("f", p, Classes(p.size(), 2));
    }
};

// The default source 0:256 contains the target class 5, which ends the work after one pass. With
// class 2 alone as the source, a reclassified point leaves the ground and further passes can
// follow.
PlanarRegressionParameterBox groundOnly()
{
    PlanarRegressionParameterBox box;
    box.source = Eagle::MultiRange("2");
    return box;
}

// Applies the box to fragment "f" and answers what was written to standard output.
std::string run(ClassFields& fields, const PlanarRegressionParameterBox& box, bool expected = true)
{
    PlanarRegressionFragmentIterator iterator(box);
    iterator.m_classification = fields.classes;
    iterator.m_coordinates = fields.positions;
    // Capturing starts after the setup and ends right after apply, so the returned text holds
    // nothing but what apply wrote.
    testing::internal::CaptureStdout();
    // A mismatch here is recorded without leaving the function, so the capture is always closed on
    // the next line before another one starts.
    EXPECT_EQ(iterator.apply(fields.id("f"), Fiber::CreatorRef()), expected);
    return testing::internal::GetCapturedStdout();
}

TEST(PlaneRegressionReclassification, ARaisedPointLeavesTheGroundAndNothingElseDoes)
{
    // The raster and the per point way of finding neighbourhoods must give the same result on this
    // ground.
    for (const bool raster : {false, true}) {
        SCOPED_TRACE(raster ? "raster" : "per point");
        RaisedPoint fields;
        PlanarRegressionParameterBox box = groundOnly();
        box.raster = raster;
        // Taken before the run because success must also mark the class creator as changed, not
        // just write new classes into its array.
        const uint64_t changes = fields.classChanges("f");
        EXPECT_EQ(run(fields, box), progress + "1 / 1\n");
        // Comparing the full list of indices in class 5 also proves that no ground point went
        // along with the raised one.
        EXPECT_EQ(where(fields.classesOf("f"), 5), std::vector<std::size_t>{fields.raised});
        EXPECT_GT(fields.classChanges("f"), changes);
    }
}

// What a pass does shows in the classes after a limited number of passes: the low point goes in
// the second pass, after the high one has left the neighbourhoods.
TEST(PlaneRegressionReclassification, PassesRunWhileTheSourceAndAdditionalPointsShrink)
{
    struct Case {
        const char* what;
        int32_t maximum_iteration;
        const char* source;
        const char* additional;
        bool high, low; // reclassified
    };
    // Another pass needs fewer points in the source and additional classes than before. With
    // source 2, the high point moves to 5 and the set shrinks by one, so a second pass runs and
    // finds the low one. When 5 itself belongs to the source or additional classes, the moved
    // point is still counted, nothing shrinks, and the low point stays even with 100000 passes
    // allowed.
    const Case cases[] = {
        {"one pass", 1, "2", "", true, false},
        {"two passes", 2, "2", "", true, true},
        {"until nothing changes", 100000, "2", "", true, true},
        {"no pass", 0, "2", "", false, false},
        {"a negative limit", -1, "2", "", false, false},
        {"the default source holds the target: one pass", 100000, "0:256", "", true, false},
        {"the target among the additional classes: one pass", 100000, "2", "5", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HighAndLow fields;
        PlanarRegressionParameterBox box = groundOnly();
        box.maximum_iteration = c.maximum_iteration;
        box.source = Eagle::MultiRange(c.source);
        box.additional = Eagle::MultiRange(c.additional);
        // The text is not needed here, but run still expects success, so a limit of zero or below
        // counts as nothing to do and not as an error.
        run(fields, box);
        const Classes classes = fields.classesOf("f");
        EXPECT_EQ(classes[fields.high] == 5, c.high);
        EXPECT_EQ(classes[fields.low] == 5, c.low);
        // The count catches ground points that were reclassified by mistake, which the two checks
        // above cannot see.
        EXPECT_EQ(where(classes, 5).size(), std::size_t(c.high) + std::size_t(c.low));
    }
}

// Clusters far apart, each with a point above the others. With a range that holds 0, every point
// whose neighbourhood gives a plane is reclassified: three points need quantile 0, four do with a
// positive quantile, two never have a plane.
TEST(PlaneRegressionReclassification, SmallNeighbourhoodsHaveAPlaneFromThreePointsAfterTheQuantile)
{
    const Points two = {point(0, 0, 0), point(0.5, 0, 1)};
    const Points three = {point(10, 0, 0), point(10.5, 0, 0), point(10, 0.5, 1)};
    // The farthest corners are 0.71 apart in x and y, less than the default radius 1. Every point
    // therefore has the whole cluster as its neighbourhood, and all of them share one outcome.
    const Points four = {point(20, 0, 0), point(20.5, 0, 0), point(20, 0.5, 0), point(20.5, 0.5, 0)};
    struct Case {
        const char* what;
        const Points* cluster;
        int32_t quantile;
        bool reclassified;
    };
    // The quantile drops the lowest points before the fit, and a share below one point still drops
    // one. Ten percent of three leaves two, too few for a plane; ten percent of four leaves three,
    // just enough. A quantile of 100 leaves none, and a negative one turns into a huge unsigned
    // number that also leaves none.
    const Case cases[] = {
        {"two points", &two, 0, false},
        {"three points", &three, 0, true},
        {"three points, quantile 10", &three, 10, false},
        {"four points, quantile 10", &four, 10, true},
        {"four points, quantile 100", &four, 100, false},
        {"four points, a negative quantile", &four, -5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields fields;
        fields.add("f", *c.cluster, Classes(c.cluster->size(), 2));
        PlanarRegressionParameterBox box = groundOnly();
        // Points lying on their plane have distance 0, which the default range from 0.125 up would
        // not accept. With 0 inside the range, reclassification shows whether a plane was found at
        // all.
        box.range = Eagle::MultiRange("-1:1");
        box.quantile = c.quantile;
        run(fields, box);
        EXPECT_EQ(fields.classesOf("f"), Classes(c.cluster->size(), c.reclassified ? 5 : 2));
    }
}

TEST(PlaneRegressionReclassification, AResetStandsEvenWhenNothingElseIsDone)
{
    struct Case {
        const char* what;
        const char* source;
        int32_t maximum_iteration;
        int32_t reset;
        Classes after;
    };
    // The reset is written before any pass. The default -1 means no reset, so classes 1, 2, 3
    // survive. A reset to 2 puts all three points into the source, but (9, 9, 9) is far from the
    // other two, so no neighbourhood has the three points a plane needs. Classes are stored in 8
    // bits, so 258 = 256 + 2 is kept as 2.
    const Case cases[] = {
        {"no pass after the reset", "2", 0, 3, Classes(3, 3)},
        {"no point of the source classes", "4", 100000, -1, Classes{1, 2, 3}},
        {"a reset into the source, one point short of a plane", "2", 100000, 2, Classes(3, 2)},
        {"a reset to a class beyond 8 bits keeps its low byte", "2", 0, 258, Classes(3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields fields;
        fields.add("f", {point(0, 0, 0), point(0.5, 0, 1), point(9, 9, 9)}, {1, 2, 3});
        PlanarRegressionParameterBox box;
        box.source = Eagle::MultiRange(c.source);
        box.maximum_iteration = c.maximum_iteration;
        box.reset = c.reset;
        const uint64_t changes = fields.classChanges("f");
        EXPECT_EQ(run(fields, box), progress + "1 / 1\n");
        EXPECT_EQ(fields.classesOf("f"), c.after);
        // The creator counts as changed after every successful apply, even in the case where
        // neither a reset nor a pass altered a class.
        EXPECT_GT(fields.classChanges("f"), changes);
    }
}

// Every failure writes its line, answers false and leaves the class creator untouched; a reset
// already made stays, but nothing refused before it changes a class.
TEST(PlaneRegressionReclassification, AFragmentWithAnInputMissingOrUnusableIsRefused)
{
    const Points points = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)};
    // Three different classes, none equal to the reset value 9, so an array left alone can be told
    // from one that was reset.
    const Classes classes = {1, 2, 3};
    struct Case {
        const char* what;
        const char* line;
        // Tells on which side of the reset the failure is noticed: false when the classes must be
        // as they were, true when the reset has already been written.
        bool resetStays;
        // A plain function pointer suffices because the lambdas capture nothing; all they change
        // comes in through the parameters.
        void (*spoil)(ClassFields&, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator&);
    };
    const Case cases[] = {
        {"no classification field", "no m_classification", false,
         [](ClassFields&, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             it.m_classification.reset();
         }},
        {"no classes for the fragment", "no cab_classification", false,
         [](ClassFields& f, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             it.m_classification = Fiber::Field::Ref(new Fiber::Field("Classification", f.ids));
         }},
        {"classes that are not 8-bit", "no m_classification", false,
         [](ClassFields& f, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             it.m_classification = Fiber::Field::Ref(new Fiber::Field("Classification", f.ids));
             // A creator exists for the fragment, but it holds floats. That is reported with the
             // same line as a field that is absent.
             it.m_classification->createCreator(arrayOf(std::vector<float>{1, 2, 3}), "f", 0, Kelbo::Cache::MemCache());
         }},
        {"no positions field", "no m_coordinates", true,
         [](ClassFields&, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             it.m_coordinates.reset();
         }},
        {"positions that are no points", "no m_coordinates", true,
         [](ClassFields& f, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             it.m_coordinates = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
             it.m_coordinates->createCreator(arrayOf(std::vector<double>{1, 2, 3}), "f", 0, Kelbo::Cache::MemCache());
         }},
        {"positions without a box", "no fragment_bbox", true,
         [](ClassFields& f, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             // Coordinates that are not numbers give no extent, so the fragment has the right
             // number of points but no bounding box.
             const double nan = std::nan("");
             it.m_coordinates = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
             it.m_coordinates->createCreator(arrayOf(Points(3, point(nan, nan, nan))), "f", 0,
                                             Kelbo::Cache::MemCache());
         }},
        {"fewer positions than classes", "size mismatch", false,
         [](ClassFields& f, PlanarRegressionParameterBox&, PlanarRegressionFragmentIterator& it) {
             // Two positions face three classes. This is noticed before the reset, although a
             // positions field that is absent is noticed only after it.
             it.m_coordinates = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
             it.m_coordinates->createCreator(arrayOf(Points(2, point(0, 0, 0))), "f", 0, Kelbo::Cache::MemCache());
         }},
        {"raster mode with radius 0", "radius", false,
         [](ClassFields&, PlanarRegressionParameterBox& box, PlanarRegressionFragmentIterator&) {
             box.raster = true;
             box.radius = 0;
         }},
        {"raster mode with a negative radius", "radius", false,
         [](ClassFields&, PlanarRegressionParameterBox& box, PlanarRegressionFragmentIterator&) {
             box.raster = true;
             box.radius = -1;
         }},
        {"raster mode with a radius that is not a number", "radius", false,
         [](ClassFields&, PlanarRegressionParameterBox& box, PlanarRegressionFragmentIterator&) {
             box.raster = true;
             // Every ordered comparison with NaN is false, so a test for radius <= 0 alone would
             // let this value through.
             box.radius = std::nan("");
         }},
        {"raster mode with a radius too small for a raster", "radius", true,
         [](ClassFields&, PlanarRegressionParameterBox& box, PlanarRegressionFragmentIterator&) {
             box.raster = true;
             // A positive number passes the first radius check, and the refusal comes only after
             // the reset: one unit of extent is a billion such radii wide.
             box.radius = 1e-9;
         }},
        {"a range that cannot be read", "unreadable range", false,
         [](ClassFields&, PlanarRegressionParameterBox& box, PlanarRegressionFragmentIterator&) {
             // The additional classes are not needed for a reset, yet an unreadable range is
             // refused before it, and in per point mode too.
             box.additional = Eagle::MultiRange("3:x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassFields fields;
        fields.add("f", points, classes);
        PlanarRegressionParameterBox box;
        box.reset = 9;
        PlanarRegressionFragmentIterator iterator(box);
        iterator.m_classification = fields.classes;
        iterator.m_coordinates = fields.positions;
        // The box changes after the iterator was built with it. The radius and range cases work
        // only because the iterator reads the caller's box at apply, so the box must also outlive
        // the iterator.
        c.spoil(fields, box, iterator);
        // Read after the spoiling, so that only a change made by apply itself can move it.
        const uint64_t changes = fields.classChanges("f");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(iterator.apply(fields.id("f"), Fiber::CreatorRef()));
        const std::string out = testing::internal::GetCapturedStdout();
        // Without a classification field the progress line counts zero fragments and reads "1 /
        // 0".
        const auto fragments = iterator.m_classification ? iterator.m_classification->getNumberOfFragments() : 0;
        EXPECT_EQ(out, progress + "1 / " + std::to_string(fragments) + "\nPlanarRegressionIteration, ERROR: " + c.line +
                           "\n");
        EXPECT_EQ(fields.classesOf("f"), c.resetStays ? Classes(3, 9) : classes);
        // Holds even where the classes are now all 9: a failing apply leaves the reset in the
        // array without marking the creator as changed.
        EXPECT_EQ(fields.classChanges("f"), changes);
    }
}

// A point without coordinates stays out of every tree and keeps its class; the others are
// classified as without it.
TEST(PlaneRegressionReclassification, APointThatIsNotANumberKeepsItsClass)
{
    Points p = lattice(4, 0.25, 100);
    const std::size_t raised = p.size();
    p.emplace_back(2, 2, 100.5);
    // One coordinate that is not a number is enough to keep the whole point out, although its y
    // and z lie on the ground.
    p.emplace_back(std::nan(""), 1, 100);
    Classes c(p.size(), 2);
    ClassFields withNaN;
    withNaN.add("f", p, c);
    const std::string out = run(withNaN, groundOnly());
    // The tree reports the rejected point on standard output, so the text is searched here instead
    // of compared with the progress line alone.
    EXPECT_NE(out.find("OcTreeStd::insert() ERROR out of bounds!"), std::string::npos);
    // The expected classes are the input with only the raised point moved to 5; the last point
    // keeps its 2.
    c[raised] = 5;
    EXPECT_EQ(withNaN.classesOf("f"), c);
}

// A point at infinity makes the fragment's box endless: the work ends, in either mode, and the
// classes stay 8-bit classes of the points.
TEST(PlaneRegressionReclassification, APointAtInfinityNeverHangsOrBreaksTheWork)
{
    for (const bool raster : {false, true}) {
        SCOPED_TRACE(raster ? "raster" : "per point");
        Points p = lattice(4, 0.25, 100);
        p.emplace_back(std::numeric_limits<double>::infinity(), 1, 100);
        ClassFields fields;
        fields.add("f", p, Classes(p.size(), 2));
        PlanarRegressionParameterBox box = groundOnly();
        box.raster = raster;
        PlanarRegressionFragmentIterator iterator(box);
        iterator.m_classification = fields.classes;
        iterator.m_coordinates = fields.positions;
        testing::internal::CaptureStdout();
        // The answer is ignored on purpose, since the test allows success as well as refusal. This
        // is also why run, which expects a fixed answer, is not used.
        iterator.apply(fields.id("f"), Fiber::CreatorRef());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fields.classesOf("f").size(), p.size());
    }
}

TEST(PlaneRegressionReclassification, FragmentsAreCountedInTheOrderTheyAreVisited)
{
    ClassFields fields;
    fields.add("a", {point(0, 0, 0)}, {2});
    fields.add("b", {point(5, 5, 0)}, {2});
    const PlanarRegressionParameterBox box;
    // One iterator serves both fragments, because the running number lives in it and grows with
    // each apply.
    PlanarRegressionFragmentIterator iterator(box);
    iterator.m_classification = fields.classes;
    iterator.m_coordinates = fields.positions;
    testing::internal::CaptureStdout();
    // A single point has no plane, yet both fragments succeed and nothing stops the iteration
    // after the first.
    EXPECT_TRUE(fields.classes->iterate(iterator));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), progress + "1 / 2\n" + progress + "2 / 2\n");
}

TEST(PlaneRegressionReclassification, ADefaultBoxPrintsItsDefaults)
{
    testing::internal::CaptureStdout();
    PlanarRegressionParameterBox().print();
    // The other tests lean on these values: distances from 0.125 up, radius 1, target class 5, per
    // point mode and no reset. A range prints on a line of its own below its name, and the empty
    // additional range prints no such line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ParameterBox.range: \n"
                                                      "0.125:10000\n"
                                                      "ParameterBox.source: \n"
                                                      "0:256\n"
                                                      "ParameterBox.additional: \n"
                                                      "ParameterBox.radius: 1\n"
                                                      "ParameterBox.target: 5\n"
                                                      "ParameterBox.maximum_iteration: 100000\n"
                                                      "ParameterBox.reset: -1\n"
                                                      "ParameterBox.raster: 0\n"
                                                      "ParameterBox.quantile: 0\n");
}

} // namespace
