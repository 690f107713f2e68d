// What the two-point tool puts into its render-state containers and what they set while they wave,
// in a GL context of the test's own: the triangle's ends and labels, colours, depth passes,
// visibility, the widths fixed at the build, the snap markers and the cases that draw less.
#include "Containers.hpp"
#include "MeasureLineRender.hpp"
#include "Pixels.hpp"

#include <Rendova/GLFontManager.hpp>
#include <qtarn/GermanNumbers.hpp>
#include <qtarn/TestGLContext.hpp>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Gaugework;
using Eagle::rgba_float_t;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;
using Wizt::Anemone;
using Wizt::AnemonePtr;
using Wizt::RenderBasin;

using Wizt::RenderBasinPtr;

const double NaN = std::numeric_limits<double>::quiet_NaN();

using containers::colour;
using containers::describe;
using containers::numbers;
using containers::Wave;

// The caches live as long as the fixture, so several renders in one test act like successive
// frames of one tool. Tests that need a fresh build assign new caches.
class MeasureLineRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no GL call of a test is made
        // without a valid context.
        ASSERT_TRUE(gl.valid());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-20, 20, -20, 20, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        look.connectionColor = rgba_float_t(0.25f, 1, 0.5f, 1);
        look.heightColor = rgba_float_t(1, 0.5f, 0.25f, 0.75f);
        look.distanceColor = rgba_float_t(0.5f, 0.75f, 1, 1);
        look.borderColor = rgba_float_t(0, 0, 0, 1);
        look.backAlpha = 0.5;
        look.lineWidth = 3;
        // The border is added to what it surrounds: lines are expected at 3 + 3.5 = 6.5 and label
        // borders at 1 + 3.5 = 4.5. These are exact binary fractions, so the tests can compare
        // widths with equality.
        look.borderWidth = 3.5;
        look.horizon = bivector(0, 0, 1);
        frame.circlePoints = &circle;
        // Steps of 0.1 radians from 0 to 7.9 go past one full turn. The number of points comes
        // back as "coordinates 80" in the description of the circle's container.
        for (int i = 0; i < 80; ++i)
            circle.emplace_back(std::sin(i * 0.1), 0, std::cos(i * 0.1));
    }

    // Only the ends are set here. A test that moves them and wants the built lines to follow also
    // sets frame.linesChanged, or makes a rebuild necessary.
    void render(const point& p0, const point& p1)
    {
        frame.p0 = p0;
        frame.p1 = p1;
        renderMeasureLine(context, floatOrigin, caches, look, frame);
    }

    // Every container of the lines and markers records its waves from now on (until rebuilt).
    void watch()
    {
        // The names are what the waves carry later, so they have to agree with the strings the
        // tests expect, including those put together by the helper `lines` further down.
        const struct {
            const char* name;
            AnemoneCreatorPtr* creator;
        } all[] = {
            {"connection border front", &caches.connectionLines.border.front},
            {"connection border back", &caches.connectionLines.border.back},
            {"connection border label", &caches.connectionLines.border.label},
            {"connection front", &caches.connectionLines.line.front},
            {"connection back", &caches.connectionLines.line.back},
            {"connection label", &caches.connectionLines.line.label},
            {"height border front", &caches.heightLines.border.front},
            {"height border back", &caches.heightLines.border.back},
            {"height border label", &caches.heightLines.border.label},
            {"height front", &caches.heightLines.line.front},
            {"height back", &caches.heightLines.line.back},
            {"height label", &caches.heightLines.line.label},
            {"distance border front", &caches.distanceLines.border.front},
            {"distance border back", &caches.distanceLines.border.back},
            {"distance border label", &caches.distanceLines.border.label},
            {"distance front", &caches.distanceLines.line.front},
            {"distance back", &caches.distanceLines.line.back},
            {"distance label", &caches.distanceLines.line.label},
            {"point marker", &caches.snapMarkers.pointMarker},
            {"circle", &caches.snapMarkers.circle},
            {"centre", &caches.snapMarkers.centre},
        };
        // A creator that is still null is skipped, so this has to come after a render that has
        // built the containers. Containers made by a later build are not recorded until this is
        // called again.
        for (const auto& one : all)
            if (*one.creator)
                containers::watch((*one.creator)->create(false), one.name, waves);
    }

    // The names stand in the order of the waves, so comparing the result checks the drawing order
    // as well as which containers took part.
    std::vector<std::string> waved() const
    {
        std::vector<std::string> out;
        for (const Wave& w : waves)
            out.push_back(w.name);
        return out;
    }

    // A dead link is recorded as a failure and answered with a shared empty label, so the caller
    // can go on reading fields without following a null pointer. The strong pointer ends with this
    // function: the reference is good only while the container still holds its label.
    static LineDescriptionTentacle& label(const LineLabelLink& link)
    {
        static LineDescriptionTentacle none;
        const Kelbo::StrongPtr<LineDescriptionTentacle, Anemone::Tentacle> strong(link);
        EXPECT_TRUE(strong);
        return strong ? *strong : none;
    }

    // Declared first, so the context is made before the members below and destroyed after them,
    // while the caches may still hold things that belong to it.
    qtarn::TestGLContext gl{64, 64};
    RenderBasinPtr basin{new RenderBasin};
    Wizt::VRenderContext context{Wizt::ValuePoolPtr(), Wizt::View(), basin};
    Wizt::FloatOrigin floatOrigin;
    MeasureLineRenderCaches caches;
    MeasureLineLook look;
    MeasureLineFrame frame;
    std::vector<point> circle;
    std::vector<Wave> waves;
};

// Compares by component with a small tolerance, since a foot point found by projection need not
// hit the round numbers exactly.
void expectPoint(const point& got, const point& want)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], want[i], 1e-9) << "component " << i;
    }
}

// The three lines share the corners p0, p1 and foot, and each must use the third corner as its
// label's reference. The link between ends, text and reference is checked for the line's label and
// for the border's.
TEST_F(MeasureLineRenderTest, TheTriangleHasItsFootOnTheHorizonPlaneAndLabelsInTwoDecimalsWithTheUnit)
{
    struct Case {
        const char* name;
        point p0, p1;
        bivector horizon;
        const char* unit;
        point foot;
        const char *connection, *height, *distance;
    };
    const Case cases[] = {
        {"level horizon", point(1, 2, 3), point(4, 6, 15), bivector(0, 0, 1), "m", point(4, 6, 3), "13.00m", "12.00m",
         "5.00m"},
        {"equal heights", point(0, 0, 7), point(3, 4, 7), bivector(0, 0, 1), "m", point(3, 4, 7), "5.00m", "0.00m",
         "5.00m"},
        // A horizon tilted 45 degrees about y; its length does not matter.
        {"tilted horizon", point(0, 0, 0), point(2, 0, 0), bivector(2, 0, 2), " ft", point(1, 0, -1), "2.00 ft",
         "1.41 ft", "1.41 ft"},
        {"rounded", point(0, 0, 0), point(12.344, 0, 1.237), bivector(0, 0, 1), "m", point(12.344, 0, 0), "12.41m",
         "1.24m", "12.34m"},
    };
    // Numbers never take the host's decimal comma.
    const qtarn::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New caches force a build for each case, so the horizon, the unit and the ends just set
        // are the ones that reach the containers.
        caches = MeasureLineRenderCaches();
        look.horizon = c.horizon;
        look.measureUnit = c.unit;
        render(c.p0, c.p1);
        expectPoint(footPoint(c.p0, c.p1, c.horizon), c.foot);
        // The connection runs from p0 to p1, while the other two lines start at the foot. For the
        // level horizon the height line goes from (4, 6, 3) to (4, 6, 15) with p0 as its reference
        // and reads 12.00m.
        const struct {
            const LineRenderCache& cache;
            point a, b, reference;
            const char* text;
        } lines[] = {{caches.connectionLines, c.p0, c.p1, c.foot, c.connection},
                     {caches.heightLines, c.foot, c.p1, c.p0, c.height},
                     {caches.distanceLines, c.foot, c.p0, c.p1, c.distance}};
        for (const auto& line : lines) {
            SCOPED_TRACE(line.text);
            // Fatal, because the next two lines index into the ends.
            ASSERT_EQ(line.cache.ends.size(), 2u);
            expectPoint(line.cache.ends[0], line.a);
            expectPoint(line.cache.ends[1], line.b);
            // The two labels have to agree in text, ends, reference and scale, or the border would
            // not lie around the figures it belongs to.
            for (const LineLabelLink& link : {line.cache.lineLabel, line.cache.borderLabel}) {
                LineDescriptionTentacle& l = label(link);
                EXPECT_EQ(l.text, line.text);
                expectPoint(l.start, line.a);
                expectPoint(l.end, line.b);
                expectPoint(l.reference, line.reference);
                EXPECT_EQ(l.minScale, 0);
                EXPECT_EQ(l.maxScale, 0.06);
                EXPECT_EQ(l.sideOffset, 0.8);
                EXPECT_TRUE(l.font);
            }
            // What tells the two labels apart is the class of their font: the line's label has an
            // OutlinedPolygonFont, the border's label has not.
            EXPECT_TRUE(dynamic_cast<OutlinedPolygonFont*>(label(line.cache.lineLabel).font.rawptr()));
            EXPECT_FALSE(dynamic_cast<OutlinedPolygonFont*>(label(line.cache.borderLabel).font.rawptr()));
        }
    }
}

// Checked in two ways: `describe` lists what each container holds, and the recorded waves show the
// GL state while it draws. The second is needed because a lambda shows up in the description only
// as "lambda", without what it sets.
TEST_F(MeasureLineRenderTest, ContainersDrawTheSeenPartThenTheHiddenPartFainterThenTheLabel)
{
    render(point(0, 0, 0), point(3, 4, 12));
    const LineRenderCache& connection = caches.connectionLines;
    const std::string line = "color " + numbers(colour(look.connectionColor));
    const std::string lineBack = "color " + numbers(colour(look.connectionColor, 0.5));
    const std::string border = "color " + numbers(colour(look.borderColor));
    const std::string borderBack = "color " + numbers(colour(look.borderColor, 0.5));
    const std::string blend = "glBlendFunc " + numbers({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    // Front and back passes give the same list apart from the colour. Their different depth
    // functions do not appear in it and are checked through the waves below.
    auto drawn = [&blend](const std::string& c) {
        return std::vector<std::string>{"GL_DEPTH_TEST on", "lambda",        "line program", c,          blend,
                                        "lambda",           "coordinates 2", "painter 3",    "painter 0"};
    };
    // A label is drawn with the depth test off and in the full colour, so it stays readable in
    // front of terrain and needs no second, fainter pass.
    auto labelled = [](const std::string& c, const char* width, const char* text) {
        return std::vector<std::string>{"GL_DEPTH_TEST off",
                                        "line program",
                                        c,
                                        std::string("glLineWidth ") + width,
                                        "TranslationVector 0,0,0",
                                        std::string("label ") + text};
    };
    EXPECT_EQ(describe(connection.line.front->create(false)), drawn(line));
    EXPECT_EQ(describe(connection.line.back->create(false)), drawn(lineBack));
    EXPECT_EQ(describe(connection.line.label->create(false)), labelled(line, "1", "13.00m"));
    EXPECT_EQ(describe(connection.border.front->create(false)), drawn(border));
    EXPECT_EQ(describe(connection.border.back->create(false)), drawn(borderBack));
    EXPECT_EQ(describe(connection.border.label->create(false)), labelled(border, "4.5", "13.00m"));

    // The dot at the snapped point and the centre of the ring are built alike, each from a single
    // coordinate. Their sizes and final colours are set per frame and are checked in the snap
    // marker test.
    const std::vector<std::string> marker{"GL_DEPTH_TEST on", "lambda",
                                          "line program",     "color " + numbers(colour(look.snapColor)),
                                          "coordinates 1",    "painter 0"};
    EXPECT_EQ(describe(caches.snapMarkers.centre->create(false)), marker);
    EXPECT_EQ(describe(caches.snapMarkers.pointMarker->create(false)), marker);
    EXPECT_EQ(describe(caches.snapMarkers.circle->create(false)),
              (std::vector<std::string>{"GL_DEPTH_TEST on", "lambda", "circle program",
                                        "color " + numbers(colour(look.snapColor)), "coordinates 80", "painter 2",
                                        "radius 2"}));

    // While waving: the depth function of each pass, which leaves the depth buffer alone, and the
    // widths; GL_LESS and depth writes again afterwards.
    watch();
    // Starts from a function that none of the passes is expected to use, so the values recorded
    // below must have been set by the drawing itself and cannot be left over from before.
    glDepthFunc(GL_ALWAYS);
    // The border comes first so that the narrower line is painted over its middle.
    RenderLine(caches.connectionLines.border);
    RenderLine(caches.connectionLines.line);
    struct Expect {
        const char* name;
        bool depthTest;
        int depthFunction;
        float lineWidth;
    };
    // GL_LESS and GL_GEQUAL are opposites, so a fragment of a line belongs to either the front or
    // the back pass. The widths are 3 for the line and 3 + 3.5 for its border, and 1 and 1 + 3.5
    // for the labels.
    const Expect expected[] = {
        {"connection border front", true, GL_LESS, 6.5f},  {"connection border back", true, GL_GEQUAL, 6.5f},
        {"connection border label", false, GL_LESS, 4.5f}, {"connection front", true, GL_LESS, 3},
        {"connection back", true, GL_GEQUAL, 3},           {"connection label", false, GL_LESS, 1},
    };
    // Two calls of three containers each. Fatal, because the loop indexes the expected rows by the
    // position of the wave.
    ASSERT_EQ(waves.size(), 6u);
    for (std::size_t i = 0; i < waves.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(waves[i].name, expected[i].name);
        EXPECT_EQ(waves[i].depthTest, expected[i].depthTest);
        // With the depth test off GL neither compares nor writes depth, so the function and the
        // write mask have no effect on a label. The GL_LESS in the label rows is not looked at.
        if (expected[i].depthTest) {
            EXPECT_EQ(waves[i].depthFunction, expected[i].depthFunction);
            // If the front pass wrote its depth, the back pass would meet equal values, pass
            // GL_GEQUAL and paint the faint colour over the visible part too.
            EXPECT_FALSE(waves[i].depthWrites);
        }
        EXPECT_EQ(waves[i].lineWidth, expected[i].lineWidth);
    }
    // GL_ALWAYS was set before the drawing, so finding GL_LESS here shows that the drawing leaves
    // this state behind for whatever is drawn next.
    GLint after = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &after);
    EXPECT_EQ(after, GL_LESS);
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GLboolean(GL_TRUE));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// One set of containers is built and then reused over many frames. This separates what is read
// from the look in each frame, visibility and colours, from what stays as it was at the build, the
// widths.
TEST_F(MeasureLineRenderTest, FramesDrawVisibleLinesBordersFirstRecolourAndKeepTheWidthsOfTheBuild)
{
    render(point(0, 0, 0), point(3, 4, 12));
    // Has to follow the first render, which makes the containers. The later frames must go on
    // using them, or their waves would not be recorded.
    watch();
    struct Case {
        const char* name;
        bool connection, height, distance;
        std::vector<std::string> waved;
    };
    // Gives the borders of all the named lines before the first line itself, so no border can
    // cover a neighbouring line where they meet at a corner. For "connection" and "distance" that
    // makes 12 names, from "connection border front" to "distance label".
    auto lines = [](std::vector<const char*> names) {
        std::vector<std::string> out;
        for (const char* kind : {"border ", ""})
            for (const char* name : names)
                for (const char* part : {"front", "back", "label"})
                    out.push_back(std::string(name) + " " + kind + part);
        return out;
    };
    const Case cases[] = {
        {"all", true, true, true, lines({"connection", "height", "distance"})},
        {"no height", true, false, true, lines({"connection", "distance"})},
        {"connection only", true, false, false, lines({"connection"})},
        {"none", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        look.connectionVisible = c.connection;
        look.heightVisible = c.height;
        look.distanceVisible = c.distance;
        // Cleared before each frame, so the comparison sees the waves of that frame alone.
        waves.clear();
        render(point(0, 0, 0), point(3, 4, 12));
        EXPECT_EQ(waved(), c.waved);
    }

    // Colours and the back alpha take effect in the next frame, the widths only at a build.
    look.connectionVisible = true;
    look.connectionColor = rgba_float_t(1, 0, 0, 0.8f);
    look.backAlpha = 0.25;
    look.lineWidth = 1;
    look.borderWidth = 0;
    waves.clear();
    render(point(0, 0, 0), point(3, 4, 12));
    // Height and distance are still hidden from the last case. That leaves the connection: waves 0
    // to 2 are its border's front, back and label, waves 3 to 5 the same parts of the line.
    ASSERT_EQ(waves.size(), 6u);
    EXPECT_EQ(waves[3].name, "connection front");
    EXPECT_EQ(waves[3].colour, colour(look.connectionColor));
    // Still the 3 of the build, although the look now says 1. Likewise the border below keeps 6.5,
    // where a new build would give 1 + 0.
    EXPECT_EQ(waves[3].lineWidth, 3.0f);
    EXPECT_EQ(waves[4].colour, colour(look.connectionColor, 0.25));
    EXPECT_EQ(waves[1].colour, colour(look.borderColor, 0.25));
    EXPECT_EQ(waves[0].lineWidth, 6.5f);

    // Moved ends go into the containers when the lines changed, and the labels follow.
    frame.linesChanged = true;
    // The new ends are 10 apart and equally high. The height line is hidden at this point, yet its
    // label has to change to 0.00m as well, so that it is right when the line is shown again.
    render(point(0, 0, 0), point(6, 8, 0));
    EXPECT_EQ(label(caches.connectionLines.lineLabel).text, "10.00m");
    EXPECT_EQ(label(caches.heightLines.borderLabel).text, "0.00m");
    expectPoint(caches.connectionLines.ends[1], point(6, 8, 0));
    // The render takes the flag back in the caller's frame once the change is in the containers,
    // so the next frame does not repeat the work.
    EXPECT_FALSE(frame.linesChanged);
}

// In the first part nothing may even be built, which shows in caches that stay empty. In the
// second part the containers exist but only those of the connection may wave.
TEST_F(MeasureLineRenderTest, PointsThatCoincideOrAreNoNumbersDrawNothingAndAZeroHorizonOnlyTheConnection)
{
    // Snapping while dragging would normally bring the markers, so their absence below comes from
    // the points and not from the mode.
    frame.snap = true;
    frame.dragMode = 4;
    const point same(2, 3, 4);
    // Not exactly equal: a gap of 1e-9 already counts as the same point.
    const point nearly(2, 3, 4 + 1e-9);
    render(same, nearly);
    EXPECT_FALSE(caches.connectionLines.coordinates);
    EXPECT_FALSE(caches.snapMarkers.circle);
    // The bad point comes once as the end and once as the start, first as NaN and then as
    // infinity, which is what HUGE_VAL gives for doubles.
    render(same, point(NaN, 0, 0));
    render(point(HUGE_VAL, 0, 0), same);
    EXPECT_FALSE(caches.connectionLines.coordinates);

    look.horizon = bivector(0, 0, 0);
    // Markers would add their own waves to the list compared below.
    frame.snap = false;
    // The first render builds, `watch` then attaches to the containers, and the second render with
    // the same ends is the one recorded.
    render(point(0, 0, 0), point(3, 4, 12));
    watch();
    render(point(0, 0, 0), point(3, 4, 12));
    EXPECT_EQ(waved(),
              (std::vector<std::string>{"connection border front", "connection border back", "connection border label",
                                        "connection front", "connection back", "connection label"}));
    EXPECT_EQ(label(caches.connectionLines.lineLabel).text, "13.00m");
    for (const LineRenderCache* cache : {&caches.heightLines, &caches.distanceLines})
        for (const point& end : cache->ends) {
            // Without a horizon there is no direction to project along, and dividing by its zero
            // length would give NaN. The ends of the two lines that are not drawn must be free of
            // that too.
            EXPECT_TRUE(std::isfinite(end[0]) && std::isfinite(end[1]) && std::isfinite(end[2]));
        }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The caches keep links to the labels that do not keep them alive. A label can thus disappear
// between frames, and the next render has to notice this and build again.
TEST_F(MeasureLineRenderTest, AForgottenLabelContainerOrDeadFontIsBuiltAgain)
{
    render(point(0, 0, 0), point(3, 4, 12));
    // The creator forgets its container, and the label with it.
    caches.heightLines.line.label->take();
    // Confirms that the link really is dead. Otherwise the next render would have no reason to
    // build and the test would show nothing.
    EXPECT_FALSE((Kelbo::StrongPtr<LineDescriptionTentacle, Anemone::Tentacle>(caches.heightLines.lineLabel)));
    look.lineWidth = 2; // a build reads the widths again
    // linesChanged is left alone here, so the lost label is what causes the build. The end moves
    // up to 13, which the new height label must show.
    render(point(0, 0, 0), point(3, 4, 13));
    EXPECT_EQ(label(caches.heightLines.lineLabel).text, "13.00m");
    watch();
    render(point(0, 0, 0), point(3, 4, 13));
    // Three lines of six containers each: nine border waves come first, so index 9 is the front of
    // the connection line.
    ASSERT_EQ(waves.size(), 18u);
    EXPECT_EQ(waves[9].name, "connection front");
    // The connection has the new width although only the height label was lost, so the build
    // replaces the other lines as well.
    EXPECT_EQ(waves[9].lineWidth, 2.0f);

    // Fonts live as long as a label holds them; new ones come with the next build.
    caches = MeasureLineRenderCaches();
    EXPECT_FALSE(FontPtr(caches.labelFont));
    render(point(0, 0, 0), point(3, 4, 12));
    const FontPtr font(caches.labelFont);
    ASSERT_TRUE(font);
    // The same font object, not just an equal one: the border label uses the font that the caches
    // link to.
    EXPECT_EQ(label(caches.distanceLines.borderLabel).font.rawptr(), font.rawptr());
}

// The markers appear when snapping is on and a drag is under way. Dot and ring are each drawn
// twice, a larger one in the border colour and then a smaller one on top, which gives them a rim.
TEST_F(MeasureLineRenderTest, SnapMarkersShowWhileDraggingWithTheRingColouredByTheHit)
{
    look.snapColor = rgba_float_t(0.5f, 1, 0.5f, 1);
    look.borderColor = rgba_float_t(0, 0, 0.25f, 1);
    render(point(0, 0, 0), point(3, 4, 12));
    // The first render, done without a drag, has already built the marker containers, so they can
    // be watched before any case shows them.
    watch();
    struct Case {
        const char* name;
        bool snap;
        int dragMode;
        bool hit;
        std::vector<std::vector<double>> colours; // point marker twice, circle, centre, circle
    };
    const std::vector<double> snapColour = colour(look.snapColor), border = colour(look.borderColor);
    // The colour for a miss is fixed and does not come from the look. It replaces the snap colour
    // on the centre and the inner ring, while the dot at the point keeps the snap colour.
    const std::vector<double> missed{1.0, 0.25, 0.25, 1.0};
    // Either condition alone, snapping without a drag or a drag without snapping, shows no
    // markers. Drag modes 2 and 4 both count as dragging.
    const Case cases[] = {
        {"idle", true, 0, true, {}},
        {"snap off", false, 4, true, {}},
        {"hit", true, 2, true, {border, snapColour, border, snapColour, snapColour}},
        {"miss", true, 4, false, {border, snapColour, border, missed, missed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.snap = c.snap;
        frame.dragMode = c.dragMode;
        frame.snapHit = c.hit;
        waves.clear();
        render(point(0, 0, 0), point(3, 4, 12));
        std::vector<std::vector<double>> got;
        std::vector<std::string> names;
        // The lines are drawn in the same frames and would otherwise mix their colours into the
        // comparison.
        for (const Wave& w : waves)
            if (w.name == "point marker" || w.name == "circle" || w.name == "centre") {
                got.push_back(w.colour);
                names.push_back(w.name);
            }
        EXPECT_EQ(got, c.colours);
        if (!c.colours.empty()) {
            EXPECT_EQ(names, (std::vector<std::string>{"point marker", "point marker", "circle", "centre", "circle"}));
            // Dots of 14 and 7 at the snapped point, the ring at 4 and 2 around a dot of 7.
            const std::vector<float> sizes{waves[waves.size() - 5].pointSize, waves[waves.size() - 4].pointSize,
                                           waves[waves.size() - 3].lineWidth, waves[waves.size() - 2].pointSize,
                                           waves.back().lineWidth};
            EXPECT_EQ(sizes, (std::vector<float>{14, 7, 4, 7, 2}));
        }
    }
}

// The triangle seen from the front, 40 m away, so the horizon plane runs across the screen: p0 at
// (-6, 0, -4) and p1 at (6, 0, 4) from a place in the world, drawn into the test's own framebuffer,
// optionally behind an opaque quad that hides the part beyond x = 1.
class MeasureLinePixelTest : public ::testing::Test {
protected:
    static constexpr int Size = 200;

    void SetUp() override
    {
        ASSERT_TRUE(gl.valid());
        look.connectionColor = rgba_float_t(0.2f, 0.9f, 0.4f, 1);
        look.heightColor = rgba_float_t(0.9f, 0.5f, 0.1f, 1);
        look.distanceColor = rgba_float_t(0.3f, 0.5f, 1, 1);
        look.borderColor = rgba_float_t(0, 0, 0, 1);
        look.backAlpha = 0.5;
        look.lineWidth = 3;
        look.borderWidth = 3.5;
        look.horizon = bivector(0, 0, 1);
    }

    // Offsets are added to the place in doubles, so a scene moved by millions of metres keeps its
    // shape.
    static point plus(const point& at, double x, double y, double z) { return point(at[0] + x, at[1] + y, at[2] + z); }

    static Wizt::View frontView(const point& at)
    {
        return Wizt::View(Wizt::VCamera(plus(at, 0, -40, 0), at, bivector(0, 0, 1), 45), Wizt::View::Lens(), Size,
                          Size);
    }

    // Caches and frame are local, so each picture comes from a build of its own and nothing
    // carries over from a scene drawn at another place.
    QImage draw(const point& at, bool quad)
    {
        const Wizt::View view = frontView(at);
        Wizt::VRenderContext context(Wizt::ValuePoolPtr(), view, basin);
        glClearColor(Background.redF(), Background.greenF(), Background.blueF(), 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (quad) {
            // Drawn as the terrain would be, relative to the frame's origin, writing its depth.
            const point& t = context.getOrigin();
            // GL works in floats, which step by 0.5 between about 4.2 and 8.4 million. The corners
            // are therefore given as differences from the origin t, taken in doubles, and this
            // matrix state has to stay in force until they are drawn.
            const Wizt::VRenderContext::ModelViewMatrixState held(context, t);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glColor3d(Quad.redF(), Quad.greenF(), Quad.blueF());
            glBegin(GL_QUADS);
            // The quad stands at y = -10, between the camera at -40 and the triangle at 0. Its
            // edge at x = 1 is 30 away from the camera and the triangle 40, so in the triangle's
            // plane it hides what lies beyond 1 * 40 / 30, about x = 1.33.
            for (const auto& c :
                 {std::make_pair(1, -30), std::make_pair(30, -30), std::make_pair(30, 30), std::make_pair(1, 30)})
                glVertex3d(at[0] + c.first - t[0], at[1] - 10 - t[1], at[2] + c.second - t[2]);
            glEnd();
            // The quad's depth stays in the buffer; the line passes switch the test on for
            // themselves and compare against it.
            glDisable(GL_DEPTH_TEST);
        }
        MeasureLineRenderCaches caches;
        MeasureLineFrame frame;
        frame.p0 = plus(at, -6, 0, -4);
        frame.p1 = plus(at, 6, 0, 4);
        renderMeasureLine(context, floatOrigin, caches, look, frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels::colours(gl.image());
    }

    const QColor Background{230, 230, 230};
    const QColor Quad{90, 110, 160};
    qtarn::TestGLContext gl{Size, Size};
    RenderBasinPtr basin{new RenderBasin};
    Wizt::FloatOrigin floatOrigin;
    MeasureLineLook look;
};

// Two probes lie in the open and two behind the quad. Together they cover all three lines, each in
// the middle of its stroke, where the border is covered by the line.
TEST_F(MeasureLinePixelTest, TheConnectionShowsInItsColourFainterBehindAQuadAndItsLabelBesideIt)
{
    const point at(0, 0, 0);
    const QImage image = draw(at, true);
    pixels::save(image, "MeasureLinePixels");
    const Wizt::View view = frontView(at);
    // For the hidden half the black border first halves the quad's red from 90 to 45. The line's
    // red of 0.2 at alpha 0.5 then gives 25.5 + 22.5 = 48, and the whole colour comes to (48, 142,
    // 91).
    const struct {
        const char* name;
        point where;
        QColor want;
    } probes[] = {
        {"centre", at, pixels::over(look.connectionColor, 1, Background)},
        // Behind the quad: the border and then the line, each at alpha x "backAlpha", over the quad.
        {"hidden half", point(3, 0, 2),
         pixels::over(look.connectionColor, 0.5, pixels::over(look.borderColor, 0.5, Quad))},
        {"height line", point(6, 0, -1),
         pixels::over(look.heightColor, 0.5, pixels::over(look.borderColor, 0.5, Quad))},
        {"distance line", point(-3, 0, -4), pixels::over(look.distanceColor, 1, Background)},
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(probe.name);
        const QColor got = image.pixelColor(pixels::pixelOf(view, probe.where, image));
        // A few steps of tolerance in each channel leave room for rounding in the two blending
        // steps.
        EXPECT_LE(pixels::distance(got, probe.want), 3) << pixels::text(got) << " for " << pixels::text(probe.want);
    }

    // The label lies beside the middle of the line, away from the foot point: a band 6 to 9 pixels
    // from the line, past the border, holds ink on that side and none on the other.
    const QPoint a = pixels::pixelOf(view, point(-6, 0, -4), image), b = pixels::pixelOf(view, point(6, 0, 4), image),
                 m = pixels::pixelOf(view, at, image), f = pixels::pixelOf(view, point(6, 0, -4), image);
    const double along[2] = {double(b.x() - a.x()), double(b.y() - a.y())};
    const double length = std::hypot(along[0], along[1]);
    const double u[2] = {along[0] / length, along[1] / length};
    // The line's direction turned by 90 degrees. Which of the two sides this is depends on the
    // image's rows running downwards, so the sign is settled by the foot point next.
    double side[2] = {-u[1], u[0]};
    // A positive product means that `side` points towards the foot. Here the line rises to the
    // right and the foot lies below on the right, so the vector is turned round to point up and to
    // the left.
    if (side[0] * (f.x() - m.x()) + side[1] * (f.y() - m.y()) > 0) {
        side[0] = -side[0];
        side[1] = -side[1];
    }
    int labelSide = 0, footSide = 0;
    // 25 steps along the line and 4 distances make 100 samples on each side. The border reaches
    // 6.5 / 2 = 3.25 pixels from the line, so samples from 6 pixels on do not touch it.
    for (int s = -12; s <= 12; ++s)
        for (int d = 6; d <= 9; ++d)
            for (const int sign : {1, -1}) {
                const QPoint q(int(std::lround(m.x() + u[0] * s + sign * side[0] * d)),
                               int(std::lround(m.y() + u[1] * s + sign * side[1] * d)));
                const QColor c = image.pixelColor(q);
                // Ink is whatever differs clearly from both plain surfaces. The quad has to be
                // left out as well, since it begins close to the middle of the line.
                if (pixels::distance(c, Background) > 8 && pixels::distance(c, Quad) > 8)
                    ++(sign > 0 ? labelSide : footSide);
            }
    EXPECT_GT(labelSide, 10);
    EXPECT_EQ(footSide, 0);
}

// World coordinates in the millions are too coarse as floats, so lines handed to GL without first
// taking off a near origin would jump or bend. Comparing with the scene at zero shows such an
// error without fixing any single pixel.
TEST_F(MeasureLinePixelTest, AtGaussKruegerMagnitudesTheSceneLooksAsAtTheOrigin)
{
    const QImage origin = draw(point(0, 0, 0), true);
    const QImage far = draw(point(4512345.37, 5612345.81, 312.29), true);
    pixels::save(far, "MeasureLinePixelsGaussKrueger");
    // Fatal, since the loop reads both images with the coordinates of the first.
    ASSERT_EQ(origin.size(), far.size());
    int differing = 0, drawn = 0;
    for (int y = 0; y < origin.height(); ++y)
        for (int x = 0; x < origin.width(); ++x) {
            const QColor o = origin.pixelColor(x, y);
            // Counts the pixels covered by lines and labels. Without this count two pictures that
            // both lacked the triangle would pass as equal.
            drawn += o != Background && o != Quad;
            // Differences of up to 2 in a channel are accepted as rounding, but not a single pixel
            // may go beyond that.
            differing += pixels::distance(o, far.pixelColor(x, y)) > 2;
        }
    EXPECT_GT(drawn, 500);
    EXPECT_EQ(differing, 0);
}

} // namespace
