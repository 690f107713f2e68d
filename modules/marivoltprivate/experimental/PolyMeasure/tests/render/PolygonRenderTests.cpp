// What the polygon tool puts into its containers and labels, in a GL context of the test's own:
// one table over the shapes a user measures, the angle labels' places under a top view, the
// markers while picking and points that are no numbers.
#include "Containers.hpp"
#include "Pixels.hpp"
#include "PolygonRender.hpp"

#include <Rendova/GLFontManager.hpp>
#include <qtarn/TestGLContext.hpp>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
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
using Strings = std::vector<std::string>;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A camera straight above (x, y), y up the screen.
Wizt::View topView(double x, double y)
{
    // The eye stands 40 above the plane z = 0 and looks straight down on (x, y, 0). The picture of
    // 64 by 64 has the size of the fixture's GL context.
    return Wizt::View(Wizt::VCamera(point(x, y, 40), point(x, y, 0), bivector(0, 1, 0), 45), Wizt::View::Lens(), 64,
                      64);
}

// The labels of the first pass (the kind-2 font), by what they say.
struct Labels {
    Strings lengths, angles, areas, totals, positions;
    // Unowned pointers to the area, angle, total and position labels; length labels are of another
    // type and are kept as text alone. The labels belong to caches.labelContainer, so read them
    // before a changed frame is rendered.
    std::vector<const FacingFontTentacle*> facing;
};

// A test sets look, calls measure() to fill the frame, then render(), and reads the result from
// caches or labels(). The caches live through the whole test, so a second render() meets what the
// first one built.
class PolygonRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no GL call is made without
        // a valid context.
        ASSERT_TRUE(gl.valid());
        // Steps of 0.1 radian run from 0 to 7.9, a little more than a full turn of 6.28, in the
        // plane y = 0. The sphere's expected "coordinates 80" is this count.
        for (int i = 0; i < 80; ++i)
            frame.circlePoints.emplace_back(std::sin(i * 0.1), 0, std::cos(i * 0.1));
    }

    // Fills the frame with world points and with the same points relative to the first one. For
    // the square at z = 5 the relative heights are thus 0, and expected heights in the tests are
    // relative as well.
    void measure(const std::vector<point>& points, bool finished = true)
    {
        frame.points = points;
        // An empty polygon has no first point to take, so its origin is the world's.
        frame.origin = points.empty() ? point(0, 0, 0) : points[0];
        frame.relativePoints.clear();
        for (const point& p : points)
            frame.relativePoints.emplace_back(p[0] - frame.origin[0], p[1] - frame.origin[1], p[2] - frame.origin[2]);
        frame.finished = finished;
        // Asks the next renderPolygon() to rebuild the containers. That call clears the flag
        // again, so a test that alters look or frame later without measure() has to set it by
        // hand.
        frame.changed = true;
    }

    // The context is made anew for each frame, while basin, caches, look and frame carry over.
    // Calling this twice therefore exercises the path of a frame without changes.
    void render(const Wizt::View& view)
    {
        Wizt::VRenderContext context(Wizt::ValuePoolPtr(), view, basin);
        renderPolygon(context, floatOrigin, caches, look, frame);
    }

    // Sorts the labels by type and text. The lists keep the order of the container's tentacles,
    // and the tests compare that order too.
    Labels labels() const
    {
        Labels out;
        // The label container holds the labels of two passes with different fonts. Comparing with
        // the first font counts a label once, not twice.
        const FontPtr first(caches.labelFont);
        for (const auto& entry : caches.labelContainer->create(false)->tentacles()) {
            Anemone::Tentacle* t = entry.second.rawptr();
            if (auto* line = dynamic_cast<LineDescriptionTentacle*>(t)) {
                if (line->font.rawptr() == first.rawptr())
                    out.lengths.push_back(line->text);
            } else if (auto* f = dynamic_cast<FacingFontTentacle*>(t)) {
                if (f->font.rawptr() != first.rawptr())
                    continue;
                // The tests run from the most telling mark to the least: "90.0deg" is an angle,
                // "3.0m^2" an area, "(0.0m, 0.0m, 1.0m)" a position, and what is left, such as
                // "8.0m", a total length.
                const std::string& s = f->text;
                (s.find("deg") != std::string::npos  ? out.angles
                 : s.find("^2") != std::string::npos ? out.areas
                 : s[0] == '('                       ? out.positions
                                                     : out.totals)
                    .push_back(s);
                out.facing.push_back(f);
            }
        }
        return out;
    }

    // Answers with the primitive of the first painter found, or -1 for a container without one, a
    // value no case in the table expects.
    static int primitiveOf(const PolygonCreatorPtr& creator)
    {
        for (const auto& entry : creator->create(false)->tentacles())
            if (auto* painter = dynamic_cast<RenderBasin::Painter*>(entry.second.rawptr()))
                return painter->primitive();
        return -1;
    }

    // Adds up the draw counts of the container's painters. A container without a painter gives 0
    // just like one that was not drawn, so the tests can read the sum as drawn or not.
    static unsigned long drawsOf(const PolygonCreatorPtr& creator)
    {
        unsigned long draws = 0;
        for (const auto& entry : creator->create(false)->tentacles())
            if (auto* painter = dynamic_cast<RenderBasin::Painter*>(entry.second.rawptr()))
                draws += painter->draws();
        return draws;
    }

    // Declared first, so the context exists before the members below are built and is destroyed
    // after them. Resources they hold in it can still be released.
    qtarn::TestGLContext gl{64, 64};
    RenderBasinPtr basin{new RenderBasin};
    Wizt::FloatOrigin floatOrigin;
    // Keeps the containers, labels and triangles from one render() to the next. Assigning a new
    // object makes the next frame start from nothing.
    PolygonRenderCaches caches;
    PolygonLook look;
    PolygonFrame frame;
};

// Runs each shape through a first frame that builds everything and a second one that must leave it
// as it is. A label list is compared whole, so a missing, extra or misplaced label fails.
TEST_F(PolygonRenderTest, ShapesGiveTheirAreaTrianglesAnglesLengthsBorderAndFill)
{
    const std::vector<point> square{point(0, 0, 5), point(1, 0, 5), point(1, 1, 5), point(0, 1, 5)};
    const std::vector<point> ell{point(0, 0, 0), point(2, 0, 0), point(2, 1, 0),
                                 point(1, 1, 0), point(1, 2, 0), point(0, 2, 0)};
    // The edges from (0, 0) to (1, 1) and from (1, 0) to (0, 1) cross in the middle, and the two
    // halves cancel to a signed area of 0.
    const std::vector<point> crossing{point(0, 0, 0), point(1, 1, 0), point(1, 0, 0), point(0, 1, 0)};
    // The heights 1, 3 and 2 show that lengths are taken in the plane: the first edge is expected
    // as 1.0m, though it is 2.2 long in space.
    const std::vector<point> slope{point(0, 0, 1), point(1, 0, 3), point(1, 1, 2)};
    struct Case {
        const char* name;
        std::vector<point> points;
        bool closed;
        double height;
        bool positions;
        // With 0 triangles the case expects no fill and no area label either.
        std::size_t triangles;
        Strings areas, angles, lengths, totals, positionTexts;
        int border;
        bool filled;
        // For the slope, height 0 puts the level at z = 1, its lowest corner and also its first,
        // which is 0 here. Height 1 puts it at the highest corner, z = 3, which is 3 - 1 = 2.
        double level; // z of the height points, relative to the first point
    };
    // Angles are listed from the second corner on, so the L's 270 at its fourth corner comes
    // third. Left open, the square loses the closing edge and with it one length, the two angles
    // at its ends, the area and the fill: three edges and a total of 3.0m remain. The border's
    // primitive is 2 for a closed outline and 1 for an open one.
    const Case cases[] = {
        {"closed square",
         square,
         true,
         1,
         false,
         2,
         {"1.0m^2"},
         Strings(4, "90.0deg"),
         Strings(4, "1.0m"),
         {"4.0m"},
         {},
         2,
         true,
         0},
        {"open square",
         square,
         false,
         1,
         false,
         0,
         {},
         Strings(2, "90.0deg"),
         Strings(3, "1.0m"),
         {"3.0m"},
         {},
         1,
         false,
         0},
        {"L",
         ell,
         true,
         1,
         false,
         4,
         {"3.0m^2"},
         {"90.0deg", "90.0deg", "270.0deg", "90.0deg", "90.0deg", "90.0deg"},
         {"2.0m", "1.0m", "1.0m", "1.0m", "1.0m", "2.0m"},
         {"8.0m"},
         {},
         2,
         true,
         0},
        // Ear clipping runs out of tries: no fill and no area, the rest is drawn.
        {"crossing quadrilateral",
         crossing,
         true,
         1,
         false,
         0,
         {},
         {"315.0deg", "315.0deg", "45.0deg", "45.0deg"},
         {"1.4m", "1.0m", "1.4m", "1.0m"},
         {"4.8m"},
         {},
         2,
         false,
         0},
        {"height 0",
         slope,
         true,
         0,
         false,
         1,
         {"0.5m^2"},
         {"90.0deg", "45.0deg", "45.0deg"},
         {"1.0m", "1.0m", "1.4m"},
         {"3.4m"},
         {},
         2,
         true,
         0},
        {"height 1",
         slope,
         true,
         1,
         true,
         1,
         {"0.5m^2"},
         {"90.0deg", "45.0deg", "45.0deg"},
         {"1.0m", "1.0m", "1.4m"},
         {"3.4m"},
         {"(0.0m, 0.0m, 1.0m)", "(1.0m, 0.0m, 3.0m)", "(1.0m, 1.0m, 2.0m)"},
         2,
         true,
         2},
    };
    look.angles = true;
    look.totalLength = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Triangles, labels or draw counts of the previous shape must not be taken for this one's.
        caches = PolygonRenderCaches();
        look.closed = c.closed;
        look.height = c.height;
        look.positions = c.positions;
        measure(c.points);
        render(topView(0.5, 0.5));
        // Rendering has taken up the change, which is what lets the second render() below run as a
        // frame without one.
        EXPECT_FALSE(frame.changed);
        EXPECT_EQ(caches.triangles.size(), c.triangles);
        const Labels got = labels();
        EXPECT_EQ(got.areas, c.areas);
        EXPECT_EQ(got.angles, c.angles);
        EXPECT_EQ(got.lengths, c.lengths);
        EXPECT_EQ(got.totals, c.totals);
        EXPECT_EQ(got.positions, c.positionTexts);
        EXPECT_EQ(primitiveOf(caches.borderFront), c.border);
        EXPECT_EQ(primitiveOf(caches.borderBack), c.border);
        // Asks whether the fill was drawn, not how often, so the count may change with the way the
        // fill is drawn.
        EXPECT_EQ(drawsOf(caches.fillTriangles) > 0, c.filled);
        for (const point& h : caches.heightPoints) {
            EXPECT_EQ(h[2], c.level);
        }
        // A frame without a change draws the same without rebuilding.
        const std::size_t triangles = caches.triangles.size();
        render(topView(0.5, 0.5));
        EXPECT_EQ(caches.triangles.size(), triangles);
        EXPECT_EQ(labels().angles, c.angles);
    }
    // GL keeps an error until it is asked for, so one query at the end also notices an error
    // raised in an earlier case.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Checks first what the containers hold, then the order and state in which a finished frame waves
// them, then the markers of a frame while picking. The later parts reuse the table and the watches
// of the first.
TEST_F(PolygonRenderTest, EachContainerHoldsItsPassAndWavesWithItsDepthFunctionColourAndLabelWidths)
{
    using containers::colour;
    using containers::numbers;
    // The six colours all differ, so a container that took its colour from the wrong setting is
    // noticed.
    look.closed = true;
    look.pointColor = rgba_float_t(1, 1, 0.5f, 0.8f);
    look.heightColor = rgba_float_t(1, 0, 0, 1);
    look.edgeColor = rgba_float_t(0.25f, 0.75f, 1, 1);
    look.fillcolor = rgba_float_t(0, 0.5f, 0, 0.25f);
    look.outlineColor = rgba_float_t(0, 0, 0.25f, 1);
    look.snapColor = rgba_float_t(0, 1, 0, 1);
    // Four corners give the points and the border 4 coordinates and the verticals 8, two to a
    // corner. The fill needs 2 triangles.
    measure({point(0, 0, 5), point(1, 0, 5), point(1, 1, 6), point(0, 1, 5)});
    render(topView(0.5, 0.5));

    const std::string blend = "glBlendFunc " + numbers({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    const struct {
        const char* name;
        // A reference into caches, so the table still shows the right container if a later frame
        // puts another one there. The caches must therefore not go away while the table is in use.
        const PolygonCreatorPtr& creator;
        const char* program;
        bool depthTest;
        // GL_LESS for the seen half and GL_GEQUAL for the hidden one complement each other: a
        // fragment passes exactly one of the two, and is drawn either in the full colour or in the
        // altered one. The markers use GL_ALWAYS and ignore what lies in front.
        int depthFunction; // while it waves
        Strings drawn;     // what follows the depth test
        std::vector<double> colour;
    } cases[] = {
        {"points",
         caches.pointsFront,
         "line program",
         true,
         GL_LESS,
         {"coordinates 4", "painter 0"},
         colour(look.pointColor)},
        {"hidden points",
         caches.pointsBack,
         "line program",
         true,
         GL_GEQUAL,
         {"coordinates 4", "painter 0"},
         colour(look.pointColor, 0.5)},
        {"verticals",
         caches.linesFront,
         "line program",
         true,
         GL_LESS,
         {"coordinates 8", "painter 3"},
         colour(look.heightColor)},
        {"hidden verticals",
         caches.linesBack,
         "line program",
         true,
         GL_GEQUAL,
         {"coordinates 8", "painter 3"},
         colour(look.heightColor, 0.5)},
        {"border",
         caches.borderFront,
         "line program",
         true,
         GL_LESS,
         {"coordinates 4", "painter 2"},
         colour(look.edgeColor)},
        {"hidden border",
         caches.borderBack,
         "line program",
         true,
         GL_GEQUAL,
         {"coordinates 4", "painter 2"},
         colour(look.edgeColor, 0.5)},
        {"fill",
         caches.fillTriangles,
         "line program",
         false,
         0,
         {"coordinates 4", "indices 2", "painter 6"},
         colour(look.fillcolor)},
        {"click marker",
         caches.clickMarker,
         "line program",
         true,
         GL_ALWAYS,
         {"coordinates 1", "painter 0"},
         colour(look.outlineColor)},
        {"snap marker",
         caches.snapMarker,
         "line program",
         true,
         GL_ALWAYS,
         {"coordinates 0", "painter 0"},
         colour(look.snapColor)},
        {"sphere",
         caches.snapSphere,
         "circle program",
         true,
         GL_LESS,
         {"coordinates 80", "painter 2", "radius 2"},
         colour(look.outlineColor)},
    };
    // The watches go on writing into this list with every later frame. It is cleared, not
    // replaced, when a new count begins.
    std::vector<containers::Wave> waves;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected list is built in the order of the container's entries: program, lighting,
        // blending, depth test, the drawing itself and last the colour. Where the depth test is
        // off there is no lambda entry.
        Strings want{c.program, "GL_LIGHTING off", blend};
        want.push_back(c.depthTest ? "GL_DEPTH_TEST on" : "GL_DEPTH_TEST off");
        if (c.depthTest)
            want.push_back("lambda");
        want.insert(want.end(), c.drawn.begin(), c.drawn.end());
        want.push_back("color " + numbers(c.colour));
        EXPECT_EQ(containers::describe(c.creator->create(false)), want);
        containers::watch(c.creator->create(false), c.name, waves);
    }

    // A frame waves the fill, then the points, border and verticals, each seen then hidden, leaving
    // the depth buffer alone; the label passes draw every label at 3 and then again, with the
    // outlined ones, at 1.
    Wizt::GLFontManager& fonts = *Wizt::GLFontManagerCreator::getFontManager();
    // Throws away what was recorded before, so that the widths below come from the one frame
    // rendered while recording is on.
    fonts.takeRecordings();
    fonts.setRecording(true);
    render(topView(0.5, 0.5));
    fonts.setRecording(false);
    const char* const order[] = {"fill",          "points",    "hidden points",   "border",
                                 "hidden border", "verticals", "hidden verticals"};
    // Ten containers are watched but seven may wave: the two markers and the sphere stay out of a
    // finished polygon's frame. The check has to be fatal, because the loop uses the index on the
    // order array as well.
    ASSERT_EQ(waves.size(), std::size(order));
    for (std::size_t i = 0; i < waves.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(waves[i].name, order[i]);
        for (const auto& c : cases)
            if (c.name == waves[i].name) {
                EXPECT_EQ(waves[i].depthTest, c.depthTest);
                // Without a depth test the function has no effect, so the fill's row is not
                // compared on it.
                if (c.depthTest) {
                    EXPECT_EQ(waves[i].depthFunction, c.depthFunction);
                    EXPECT_FALSE(waves[i].depthWrites);
                }
                EXPECT_EQ(waves[i].colour, c.colour);
            }
    }
    std::vector<float> widths;
    // The area label stands for all labels here. Neighbouring recordings of equal width count as
    // one, so the result shows the passes in their order, however many strokes a pass takes.
    for (const auto& r : fonts.takeRecordings())
        if (r.text == "1.0m^2" && (widths.empty() || widths.back() != r.lineWidth))
            widths.push_back(r.lineWidth);
    EXPECT_EQ(widths, (std::vector<float>{3, 1}));
    // The second pass's colour and width took the place of the first's.
    const Strings labelState = containers::describe(caches.labelContainer->create(false));
    EXPECT_EQ(std::count(labelState.begin(), labelState.end(), "glLineWidth 1"), 1);
    EXPECT_EQ(std::count(labelState.begin(), labelState.end(), "glLineWidth 3"), 0);
    EXPECT_EQ(std::count(labelState.begin(), labelState.end(), "color " + numbers(colour(look.edgeColor))), 1);

    // While picking: the snap result as a wide outline dot under a small snap-coloured one, the
    // click marker, and the sphere twice, wide in the outline colour and thin in the snap colour.
    measure({point(0, 0, 5), point(1, 0, 5)}, false);
    frame.snap = true;
    frame.firstButtonHeld = true;
    frame.pending = true;
    frame.snapPoint = {point(0.5, 0.5, 5)};
    // This frame refills the containers. Its waves are dropped and the watches set again, so the
    // list below comes from the one unchanged frame that follows.
    render(topView(0.5, 0.5));
    waves.clear();
    // The sphere, filled once for the state, still has its watch.
    for (const auto& c : cases)
        if (c.creator.rawptr() != caches.snapSphere.rawptr())
            containers::watch(c.creator->create(false), c.name, waves);
    render(topView(0.5, 0.5));
    std::vector<std::string> markers;
    for (const containers::Wave& w : waves)
        if (w.name == "snap marker" || w.name == "click marker" || w.name == "sphere") {
            // Rings are measured by their line width and dots by their point size, so one number
            // per marker is enough.
            const bool ring = w.name == "sphere";
            markers.push_back(w.name + " " + numbers({ring ? w.lineWidth : w.pointSize}) + " " + numbers(w.colour));
        }
    // The wide marker comes before the narrow one, 14 before 7 and 4 before 2, because the later
    // one is drawn on top and leaves the wide one as a rim. The click marker has the snap colour
    // here, while the finished polygon above left it in the outline colour.
    EXPECT_EQ(markers, (Strings{"snap marker 14 " + numbers(colour(look.outlineColor)),
                                "snap marker 7 " + numbers(colour(look.snapColor)),
                                "click marker 7 " + numbers(colour(look.snapColor)),
                                "sphere 4 " + numbers(colour(look.outlineColor)),
                                "sphere 2 " + numbers(colour(look.snapColor))}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PolygonRenderTest, ContainersAreNamedAndLabelsPlacedOnTheScreen)
{
    look.closed = true;
    look.angles = true;
    look.totalLength = true;
    look.area = true;
    const std::vector<point> ell{point(10, 20, 0), point(12, 20, 0), point(12, 21, 0),
                                 point(11, 21, 0), point(11, 22, 0), point(10, 22, 0)};
    measure(ell);
    // The camera stands over (11, 21), the L's reflex corner, well away from the world's origin,
    // so a label placed by relative coordinates would be noticed.
    const Wizt::View view = topView(11, 21);
    render(view);
    const struct {
        const PolygonCreatorPtr& creator;
        const char* name;
    } named[] = {
        {caches.pointsFront, "PolyMeasure_PointsFront"},
        {caches.pointsBack, "PolyMeasure_PointsBack"},
        {caches.linesFront, "PolyMeasure_LinesFront"},
        {caches.linesBack, "PolyMeasure_LinessBack"},
        {caches.borderFront, "PolyMeasure_PolygonBorderFront"},
        {caches.borderBack, "PolyMeasure_PolygonBorderBack"},
        {caches.fillTriangles, "PolyFillTriangleAnemone"},
        {caches.snapMarker, "PolyMeasure_SnapPoints"},
        {caches.snapSphere, "PolyMeasure_SnapSphere"},
        {caches.clickMarker, "PolyMeasure_ClickPoint"},
        {caches.labelContainer, "FontAnemone"},
    };
    // Names are compared letter for letter, so a container renamed in the renderer has to be
    // renamed here too.
    for (const auto& one : named) {
        EXPECT_EQ(one.creator->create(false)->getName(), one.name);
    }

    // Labels are placed on the screen, so the expected world points go through the same view. The
    // depth is set to 0 because the labels lie in the plane of the screen.
    auto at = [&view](const point& p) {
        point s = view.WorldToUnifiedScreen(p);
        s[2] = 0;
        return s;
    };
    const Labels got = labels();
    // The cosine of 45 degrees. A label pushed 0.03 along the diagonal moves 0.03 * 0.707 = 0.021
    // in x and in y.
    const double r = std::sqrt(0.5);
    // The loop checks labels that it finds; the count makes sure that the angle, the area and the
    // total were really among them.
    int seen = 0;
    for (const FacingFontTentacle* label : got.facing) {
        SCOPED_TRACE(label->text);
        if (label->text == "270.0deg") {
            ++seen;
            // Opposite to the bisector of the corner's edges, 0.03 from it.
            const point b = at(point(11, 21, 0));
            EXPECT_NEAR(label->position[0], b[0] - 0.03 * r, 1e-9);
            EXPECT_NEAR(label->position[1], b[1] - 0.03 * r, 1e-9);
            EXPECT_NEAR(label->angle, 45, 1e-6);
            EXPECT_EQ(label->alignX, 1);
            EXPECT_NEAR(label->scale, 0.03, 1e-12);
        } else if (label->text == "3.0m^2") {
            ++seen;
            // The centroid of the L: a lower part of area 2 around (1, 0.5) and an upper one of
            // area 1 around (0.5, 1.5) give (2 * 1 + 0.5) / 3 = 2.5 / 3 in x and (2 * 0.5 + 1.5) /
            // 3, the same, in y.
            const point centre = at(point(10 + 2.5 / 3, 20 + 2.5 / 3, 0));
            EXPECT_NEAR(label->position[0], centre[0], 1e-9);
            EXPECT_NEAR(label->position[1], centre[1], 1e-9);
            EXPECT_EQ(label->alignX, 0.5);
        } else if (label->text == "8.0m") {
            ++seen;
            const point first = at(ell[0]);
            EXPECT_NEAR(label->position[0], first[0], 1e-9);
            EXPECT_NEAR(label->position[1], first[1], 1e-9);
        }
    }
    EXPECT_EQ(seen, 3);
    // With the positions shown, the total length moves up out of the way.
    look.positions = true;
    // The points are the same and measure() is not called, so the change of look has to be
    // announced by hand.
    frame.changed = true;
    render(view);
    for (const FacingFontTentacle* label : labels().facing)
        if (label->text == "8.0m") {
            EXPECT_NEAR(label->position[1], at(ell[0])[1] + 0.06, 1e-9);
        }
}

TEST_F(PolygonRenderTest, MarkersShowWhilePickingAndPointsThatAreNoNumbersAreLeftOut)
{
    look.closed = true;
    measure({point(0, 0, 0), point(1, 0, 0)}, false);
    frame.snap = true;
    frame.firstButtonHeld = true;
    render(topView(0.5, 0.5));
    // The thin ring tells whether the last query found a point.
    auto sphereColour = [this] {
        // Casting to a reference throws if the parameter at index 1 is of another type, so a
        // changed order of the parameters fails here instead of comparing the wrong values.
        return dynamic_cast<RenderBasin::RenderParameter&>(*caches.renderParameters[1]).getValue();
    };
    // No snap point has been set yet, and the ring shows this in a light red of its own instead of
    // the snap colour.
    EXPECT_EQ(sphereColour(), (std::vector<double>{1.0, 0.25, 0.25, 1.0}));
    EXPECT_TRUE(labels().lengths.empty()); // no labels while measuring
    frame.snapPoint = {point(0.5, 0.5, 0)};
    frame.pending = true;
    frame.changed = true;
    render(topView(0.5, 0.5));
    const rgba_float_t& snap = look.snapColor;
    EXPECT_EQ(sphereColour(), (std::vector<double>{snap[0], snap[1], snap[2], snap[3]}));
    EXPECT_GT(drawsOf(caches.snapMarker), 0u);

    // A point that is no number: the rest is drawn and labelled, nothing is filled.
    frame.snap = false;
    look.angles = true;
    // The two edges that meet the third corner have no length, which leaves the first edge and the
    // closing one. Of the angles only the one at the first corner remains, as its neighbours (0,
    // 1) and (1, 0) are both numbers.
    measure({point(0, 0, 0), point(1, 0, 0), point(NaN, 1, 0), point(0, 1, 0)});
    render(topView(0.5, 0.5));
    const Labels got = labels();
    EXPECT_TRUE(caches.triangles.empty());
    EXPECT_TRUE(got.areas.empty());
    EXPECT_EQ(got.lengths, (Strings{"1.0m", "1.0m"}));
    EXPECT_EQ(got.angles, (Strings{"90.0deg"}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A finished polygon seen from 60 m straight above, about four pixels to the metre, drawn into the
// test's own framebuffer at a place in the world.
class PolygonPixelTest : public ::testing::Test {
protected:
    // Shared by the context and the view, so a pixel of the image is a pixel of the view.
    static constexpr int Size = 200;

    void SetUp() override
    {
        ASSERT_TRUE(gl.valid());
        look.closed = true;
        look.fillcolor = rgba_float_t(1, 0.5f, 0, 0.5f);
        look.area = false; // the area label sits on the fill's centre
    }

    // Moves a point within its own plane; the height stays that of the given point.
    static point plus(const point& at, double x, double y) { return point(at[0] + x, at[1] + y, at[2]); }

    // Looks down on the middle of the 20 by 20 shapes, 10 to the right of and 10 above the corner
    // `at`. Moving the camera along with the shape is what makes pictures from different places
    // comparable.
    static Wizt::View overhead(const point& at)
    {
        return Wizt::View(
            Wizt::VCamera(point(at[0] + 10, at[1] + 10, at[2] + 60), plus(at, 10, 10), bivector(0, 1, 0), 45),
            Wizt::View::Lens(), Size, Size);
    }

    // Corners given in metres from `at`, in the plane of `at`.
    QImage draw(const std::vector<PlanePoint>& corners, const point& at)
    {
        Wizt::VRenderContext context(Wizt::ValuePoolPtr(), overhead(at), basin);
        // The context keeps its picture between calls, so colour and depth are cleared or an
        // earlier shape would show through.
        glClearColor(Background.redF(), Background.greenF(), Background.blueF(), 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Caches and frame are local, so a shape drawn before has no influence on this one.
        PolygonRenderCaches caches;
        PolygonFrame frame;
        for (const PlanePoint& c : corners) {
            frame.points.push_back(plus(at, c.x, c.y));
            // Taken from the small offsets, not from the difference of two large world
            // coordinates. The relative points are thus exactly the same wherever `at` lies.
            frame.relativePoints.emplace_back(c.x - corners[0].x, c.y - corners[0].y, 0);
        }
        // at() throws for an empty list of corners, so a shape needs at least one.
        frame.origin = frame.points.at(0);
        renderPolygon(context, floatOrigin, caches, look, frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels::colours(gl.image());
    }

    const QColor Background{40, 60, 80};
    qtarn::TestGLContext gl{Size, Size};
    RenderBasinPtr basin{new RenderBasin};
    Wizt::FloatOrigin floatOrigin;
    PolygonLook look;
    const std::vector<PlanePoint> square{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const std::vector<PlanePoint> ell{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
};

TEST_F(PolygonPixelTest, TheFillCoversThePolygonAndNothingOutsideIt)
{
    const point at(0, 0, 0);
    // Half of the fill colour and half of the background make about red 148, green 94 and blue 40,
    // far enough from the background to tell inside from outside.
    const QColor filled = pixels::over(look.fillcolor, look.fillcolor[3], Background);
    struct Probe {
        PlanePoint where;
        bool inside;
    };
    // The L is probed once in each of its three parts. The points (15, 15) and (13, 13) lie in its
    // notch, where a fill of the corners' convex hull or box would show up.
    const struct {
        const char* name;
        std::vector<PlanePoint> corners;
        std::vector<Probe> probes;
    } cases[] = {
        {"square", square, {{{10, 10}, true}, {{3, 17}, true}, {{25, 10}, false}}},
        {"L", ell, {{{5, 5}, true}, {{15, 5}, true}, {{5, 15}, true}, {{15, 15}, false}, {{13, 13}, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = draw(c.corners, at);
        pixels::save(image, std::string("PolygonPixels-") + c.name);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(std::to_string(probe.where.x) + ", " + std::to_string(probe.where.y));
            const QColor got =
                image.pixelColor(pixels::pixelOf(overhead(at), plus(at, probe.where.x, probe.where.y), image));
            const QColor want = probe.inside ? filled : Background;
            // A difference of 2 leaves room for rounding when colours are blended and stored.
            EXPECT_LE(pixels::distance(got, want), 2) << pixels::text(got) << " for " << pixels::text(want);
        }
    }

    // With the area shown, its label is drawn over the middle of the fill.
    look.area = true;
    const QImage image = draw(square, at);
    pixels::save(image, "PolygonPixels-area");
    const QPoint middle = pixels::pixelOf(overhead(at), plus(at, 10, 10), image);
    int ink = 0;
    // Counts pixels that clearly differ from the fill in a window of 25 by 13 around the centre.
    // At about four pixels to the metre the window stays well inside the square, so the border
    // adds nothing to the count.
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -12; dx <= 12; ++dx)
            ink += pixels::distance(image.pixelColor(middle + QPoint(dx, dy)), filled) > 8;
    EXPECT_GT(ink, 10);
}

// Single precision has steps of 0.5 at coordinates in the millions, so corners sent to GL that way
// would shift by up to 0.25 m, about one pixel here. The picture stays the same only if the large
// part is taken off before.
TEST_F(PolygonPixelTest, AtGaussKruegerMagnitudesTheFillLooksAsAtTheOrigin)
{
    look.area = true;
    look.angles = true;
    const QImage origin = draw(ell, point(0, 0, 0));
    const QImage far = draw(ell, point(4512345.37, 5612345.81, 312.29));
    pixels::save(far, "PolygonPixels-GaussKrueger");
    // Fatal, because the loop runs over the size of the first picture and reads both.
    ASSERT_EQ(origin.size(), far.size());
    int differing = 0, drawn = 0;
    for (int y = 0; y < origin.height(); ++y)
        for (int x = 0; x < origin.width(); ++x) {
            drawn += origin.pixelColor(x, y) != Background;
            differing += pixels::distance(origin.pixelColor(x, y), far.pixelColor(x, y)) > 2;
        }
    // Two empty pictures would also be equal. The L covers 300 square metres at about 16 pixels
    // each, some 4800 pixels, so 1000 is passed with ease.
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(differing, 0);
}

} // namespace
