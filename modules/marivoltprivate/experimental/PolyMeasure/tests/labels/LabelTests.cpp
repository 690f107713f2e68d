// The label fonts and text tentacles, drawn with the recording font in a GL context of the test's
// own: where a label goes, how it turns and scales, and that GL's matrices come back.
#include "LabelFonts.hpp"

#include <Rendova/GLFontManager.hpp>
#include <qtarn/GermanNumbers.hpp>
#include <qtarn/TestGLContext.hpp>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Gaugework;
using Eagle::PhysicalSpace::point;
using Wizt::GLFontManager;
using Rendering = GLFontManager::Rendering;

const double Pi = 3.14159265358979323846;
const double Aspect = 1.5;
const double NaN = std::numeric_limits<double>::quiet_NaN();

GLFontManager& fonts()
{
    return *Wizt::GLFontManagerCreator::getFontManager();
}

// What GL's matrix state is, to compare before and after.
struct MatrixState {
    std::array<double, 16> modelView{}, projection{};
    GLint modelViewDepth = 0, projectionDepth = 0;

    static MatrixState read()
    {
        MatrixState s;
        glGetDoublev(GL_MODELVIEW_MATRIX, s.modelView.data());
        glGetDoublev(GL_PROJECTION_MATRIX, s.projection.data());
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelViewDepth);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        return s;
    }
    bool operator==(const MatrixState& o) const
    {
        return modelView == o.modelView && projection == o.projection && modelViewDepth == o.modelViewDepth &&
               projectionDepth == o.projectionDepth;
    }
};

// The label's transform as the font saw it: where the text's box centre went, the turn and the scale.
struct Placement {
    double x, y, degrees, scale;
};

Placement placementOf(const Rendering& r, const float box[4])
{
    const auto& m = r.modelView;
    const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    return {m[0] * cx + m[4] * cy + m[12], m[1] * cx + m[5] * cy + m[13], std::atan2(m[1], m[0]) * 180 / Pi,
            std::hypot(m[0], m[1])};
}

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid());
        outline = fonts().createFont(1, 0, 2);
        ASSERT_TRUE(outline);
        outline->setSize(2);
        fonts().setRecording(true);
        fonts().takeRecordings();
    }
    void TearDown() override { fonts().setRecording(false); }

    enum Lens { Perspective, Orthographic, Singular };

    // A perspective of 90 degrees (so a point (x, y, z) lands at (x, y) / -z in the label frame),
    // an orthographic view 2 high, or a projection of zeros; the modelview is the identity.
    static void project(Lens lens, double nearDistance)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (lens == Perspective)
            gluPerspective(90, Aspect, nearDistance, 100);
        else if (lens == Orthographic)
            glOrtho(-2 * Aspect, 2 * Aspect, -2, 2, -10, 10);
        else {
            const double zeros[16] = {};
            glLoadMatrixd(zeros);
        }
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    std::vector<Rendering> wave(Wizt::Anemone::TentaclePtr tentacle)
    {
        Wizt::AnemonePtr anemone(new Wizt::Anemone);
        EXPECT_TRUE(anemone->insertTentacle(tentacle->kind(), tentacle));
        anemone->wave();
        return fonts().takeRecordings();
    }

    qtarn::TestGLContext gl{96, 64};
    FontPtr outline;
};

TEST_F(LabelTest, LinesAreLabelledAlongTheirVisiblePartUprightAndScaledWithinBounds)
{
    const char* const Text = "12.35m";
    float box[4];
    float llz, urz;
    outline->getBBox(Text, box[0], box[1], llz, box[2], box[3], urz);
    const double width = box[2] - box[0];

    struct Case {
        const char* name;
        Lens lens;
        double nearDistance;
        point a, b;
        double minScale, maxScale;
        bool drawn;
        double x, y, degrees, scale; // scale < 0: the length on the screen over the text's width
        double length;               // on the screen, for that scale
    };
    const Case cases[] = {
        {"left to right", Perspective, 1, point(-1, -1, -5), point(1, 1, -5), 0, 0.06, true, 0, 0, 45, 0.06},
        {"right to left", Perspective, 1, point(1, 1, -5), point(-1, -1, -5), 0, 0.06, true, 0, 0, 45, 0.06},
        {"up", Perspective, 1, point(0, -1, -5), point(0, 1, -5), 0, 0.06, true, 0, 0, 90, 0.06},
        {"down", Perspective, 1, point(0, 1, -5), point(0, -1, -5), 0, 0.06, true, 0, 0, -90, 0.06},
        {"short, at the lower bound", Perspective, 1, point(-0.05, 0, -5), point(0.05, 0, -5), 0.01, 0.06, true, 0, 0,
         0, 0.01},
        {"between the bounds", Perspective, 1, point(-1, 0, -5), point(1, 0, -5), 0, 1, true, 0, 0, 0, -1, 0.4},
        {"leaving the viewport", Perspective, 1, point(0, 0.5, -5), point(20, 0.5, -5), 0, 0.06, true, 0.75, 0.1, 0,
         0.06},
        // A near plane at 2: the end at z = -1 is cut off at (0.6, 0, -2).
        {"crossing the near plane", Perspective, 2, point(-1, 0, -6), point(1, 0, -1), 0, 0.06, true,
         (-1.0 / 6 + 0.3) / 2, 0, 0, 0.06},
        {"both ends behind", Perspective, 2, point(-1, 0, -1), point(1, 0, -1.5), 0, 0.06, false},
        {"no length", Perspective, 1, point(1, 1, -5), point(1, 1, -5), 0, 0.06, false},
        {"seen end-on", Perspective, 1, point(0.5, 0.5, -3), point(1, 1, -6), 0, 0.06, false},
        {"an end not a number", Perspective, 1, point(NaN, 0, -5), point(1, 1, -5), 0, 0.06, false},
        {"an end infinite", Perspective, 1, point(0, 0, -5), point(HUGE_VAL, 1, -5), 0, 0.06, false},
        // Nothing of an orthographic view is behind a near plane of the eye.
        {"orthographic", Orthographic, 1, point(-1, 0, 1), point(1, 0, -1), 0, 0.06, true, 0, 0, 0, 0.06},
        {"singular projection", Singular, 1, point(-1, 0, -5), point(1, 0, -5), 0, 0.06, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project(c.lens, c.nearDistance);
        Kelbo::StrongPtr<LineDescriptionTentacle, Wizt::Anemone::Tentacle> label(new LineDescriptionTentacle);
        label->text = Text;
        label->font = outline;
        label->minScale = c.minScale;
        label->maxScale = c.maxScale;
        // Drawn relative to an origin, as the tools draw relative to the floating origin.
        const Eagle::PhysicalSpace::vector origin(4512345, 5612345, 300);
        auto world = [&origin](const point& p) { return point(p[0] + origin[0], p[1] + origin[1], p[2] + origin[2]); };
        label->origin = origin;
        label->start = world(c.a);
        label->end = world(c.b);
        label->reference = world(point(0, 3, -5));
        label->sideOffset = 0;
        glMatrixMode(GL_PROJECTION); // the mode is GL_MODELVIEW after a label, whatever it was
        const MatrixState before = MatrixState::read();
        const std::vector<Rendering> log = wave(label);
        if (!c.drawn) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, Text);
        const Placement p = placementOf(log[0], box);
        EXPECT_NEAR(p.x, c.x, 1e-5);
        EXPECT_NEAR(p.y, c.y, 1e-5);
        EXPECT_NEAR(p.degrees, c.degrees, 1e-4);
        EXPECT_NEAR(p.scale, c.scale < 0 ? c.length / width : c.scale, 1e-6);
        // The label frame: x runs from -a to a across the viewport.
        EXPECT_NEAR(log[0].projection[0], 1 / Aspect, 1e-7);
        EXPECT_NEAR(log[0].projection[5], 1, 1e-7);
        EXPECT_TRUE(MatrixState::read() == before);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
    }
}

TEST_F(LabelTest, ASideOffsetPutsTheLabelOnTheSideAwayFromTheReference)
{
    const char* const Text = "3.00m";
    float box[4], llz, urz;
    outline->getBBox(Text, box[0], box[1], llz, box[2], box[3], urz);
    project(Perspective, 1);
    for (const double direction : {1.0, -1.0})
        for (const double side : {1.0, -1.0})
            for (const double offset : {0.0, 0.8})
                for (const bool behind : {false, true}) {
                    SCOPED_TRACE("direction " + std::to_string(direction) + " reference side " + std::to_string(side) +
                                 " offset " + std::to_string(offset) + (behind ? " behind the eye" : ""));
                    Kelbo::StrongPtr<LineDescriptionTentacle, Wizt::Anemone::Tentacle> label(
                        new LineDescriptionTentacle);
                    label->text = Text;
                    label->font = outline;
                    label->maxScale = 0.06;
                    label->sideOffset = offset;
                    // A slanted line through (0, 0) on the screen, the reference above or below it.
                    label->start = point(-direction, -0.5 * direction, -5);
                    label->end = point(direction, 0.5 * direction, -5);
                    // Behind the eye the reference would project onto the other side; it is first
                    // moved onto the near plane toward the line.
                    label->reference = behind ? point(0, side * 2, 1) : point(-1, side * 2, -5);
                    const std::vector<Rendering> log = wave(label);
                    ASSERT_EQ(log.size(), 1u);
                    const Placement p = placementOf(log[0], box);
                    // The line's direction, up to its sense; the reference is above it for side +1.
                    const double dx = 2, dy = 1;
                    const double away = dx * p.y - dy * p.x, toward = side;
                    EXPECT_NEAR(std::hypot(p.x, p.y), 0.06 * (box[3] - box[1]) * offset, 1e-6);
                    if (offset > 0)
                        EXPECT_LT(away * toward, 0);
                    EXPECT_NEAR(p.degrees, std::atan2(dy, dx) * 180 / Pi, 1e-4); // upright either way
                }
}

TEST_F(LabelTest, AFacingLabelSitsAtItsScreenPlaceAnchoredOnItsBox)
{
    const char* const Text = "90.0deg";
    outline->setSize(5);
    float box[4], llz, urz;
    struct Case {
        double angle, alignX;
        // Where the anchor lies on the box, across (0 left, 1 right), and that it turned.
        double degrees;
    };
    const Case cases[] = {{0, 0, 0}, {0, 0.5, 0}, {0, 1, 0}, {30, 0.5, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE("angle " + std::to_string(c.angle) + " alignX " + std::to_string(c.alignX));
        project(Perspective, 1);
        const MatrixState before = MatrixState::read();
        Kelbo::StrongPtr<FacingFontTentacle, Wizt::Anemone::Tentacle> label(
            new FacingFontTentacle(outline, Text, point(0.25, 0.75, 0.3), 0.05, c.angle, c.alignX));
        EXPECT_DOUBLE_EQ(label->alignY, 0.5);
        EXPECT_DOUBLE_EQ(label->depthOffset, 0.1);
        outline->getBBox(Text, box[0], box[1], llz, box[2], box[3], urz);
        const std::vector<Rendering> log = wave(label);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].size, 2); // the label sets its font's size
        const auto& m = log[0].modelView;
        // The point of the box at (alignX, alignY) is the anchor ((2x - 1) a, 2y - 1, z).
        const double bx = box[0] + (box[2] - box[0]) * c.alignX, by = (box[1] + box[3]) / 2;
        EXPECT_NEAR(m[0] * bx + m[4] * by + m[12], -0.5 * Aspect, 1e-6);
        EXPECT_NEAR(m[1] * bx + m[5] * by + m[13], 0.5, 1e-6);
        EXPECT_NEAR(m[14], 0.3 + 0.05 * 0.1, 1e-6);
        EXPECT_NEAR(std::atan2(m[1], m[0]) * 180 / Pi, c.degrees, 1e-4);
        EXPECT_NEAR(std::hypot(m[0], m[1]), 0.05, 1e-7);
        EXPECT_TRUE(MatrixState::read() == before);
    }
    // No font, no text: nothing.
    for (const auto& label : {Kelbo::StrongPtr<FacingFontTentacle, Wizt::Anemone::Tentacle>(
                                  new FacingFontTentacle(FontPtr(), Text, point(0.5, 0.5, 0), 0.05, 0, 0)),
                              Kelbo::StrongPtr<FacingFontTentacle, Wizt::Anemone::Tentacle>(
                                  new FacingFontTentacle(outline, "", point(0.5, 0.5, 0), 0.05, 0, 0))})
        EXPECT_TRUE(wave(label).empty());
}

TEST_F(LabelTest, LabelsWithoutAFontOrTextDrawNothing)
{
    project(Perspective, 1);
    enum { NoFont, DeadFont, NoText };
    for (const int c : {NoFont, DeadFont, NoText}) {
        SCOPED_TRACE(c);
        Kelbo::StrongPtr<LineDescriptionTentacle, Wizt::Anemone::Tentacle> label(new LineDescriptionTentacle);
        label->text = c == NoText ? "" : "1.0m";
        if (c == NoText)
            label->font = outline;
        else if (c == DeadFont) {
            label->font = fonts().createFont(1, 0, 1);
            label->font.force_destroy(); // gone while the label still holds it
        }
        label->maxScale = 0.06;
        label->start = point(-1, 0, -5);
        label->end = point(1, 0, -5);
        Wizt::AnemonePtr anemone(new Wizt::Anemone);
        EXPECT_TRUE(label->activate(*anemone)); // success is reported all the same
        EXPECT_TRUE(label->deactivate(*anemone));
        EXPECT_TRUE(fonts().takeRecordings().empty());
    }
}

TEST_F(LabelTest, TheOutlinedFontDrawsOutlineThenFillAtOnePlaceAndMeasuresByTheFill)
{
    Kelbo::StrongPtr<OutlinedPolygonFont, Wizt::VRenderContext::Font> font(new OutlinedPolygonFont);
    ASSERT_TRUE(font->outlineFont);
    ASSERT_TRUE(font->polygonFont);
    font->setSize(3);
    project(Perspective, 1);
    glTranslated(1, 2, -5);
    const MatrixState before = MatrixState::read();
    font->render("1.0m");
    EXPECT_TRUE(MatrixState::read() == before);
    const std::vector<Rendering> log = fonts().takeRecordings();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, 2);
    EXPECT_EQ(log[1].kind, 1);
    EXPECT_EQ(log[0].size, 3);
    EXPECT_EQ(log[1].size, 3);
    EXPECT_EQ(log[0].modelView, log[1].modelView);
    EXPECT_EQ(log[0].modelView, before.modelView);

    float o[6], p[6], f[6];
    font->outlineFont->getBBox("1.0m", o[0], o[1], o[2], o[3], o[4], o[5]);
    font->polygonFont->getBBox("1.0m", p[0], p[1], p[2], p[3], p[4], p[5]);
    font->getBBox("1.0m", f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_NE(o[3], p[3]); // the two measure differently
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(f[k], p[k]);

    // A line label with the outlined font draws both, in the label's transform.
    Kelbo::StrongPtr<LineDescriptionTentacle, Wizt::Anemone::Tentacle> label(new LineDescriptionTentacle);
    label->text = "1.0m";
    label->font = font;
    label->maxScale = 0.06;
    label->start = point(-2, -3, 0);
    label->end = point(0, -1, 0);
    const std::vector<Rendering> labelled = wave(label);
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[0].modelView, labelled[1].modelView);
}

TEST(LabelText, NumbersFormatTheSameWhateverTheLocale)
{
    const qtarn::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {12.345, 2, "12.35"}, {0.25, 1, "0.2"}, {1200, 1, "1200.0"},  {-3.04999, 1, "-3.0"},
        {0, 2, "0.00"},       {NaN, 1, "nan"},  {HUGE_VAL, 2, "inf"}, {1e20, 0, "100000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text);
    }
}

} // namespace
