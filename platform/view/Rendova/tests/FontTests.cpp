// The stroke font: its boxes, its recording and what it draws in a GL context of the test's own.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <Rendova/GLFontManager.hpp>
#include <Wumbel/RenderBasin.hpp>
#include <qtarn/TestGLContext.hpp>

#include <QColor>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace Wizt;

struct Box {
    float llx, lly, llz, urx, ury, urz;
};

// The fields are unset until getBBox() fills them, which it does for an empty text as well.
Box boxOf(VRenderContext::Font& font, const char* text)
{
    Box b;
    font.getBBox(text, b.llx, b.lly, b.llz, b.urx, b.ury, b.urz);
    return b;
}

// Besides the two valid kinds, one wrong argument at a time is tried: kind 3, family 2, style 1.
// Each must give an empty pointer.
TEST(GLFontManager, MakesTheTwoKindsOfTheStrokeFontOnly)
{
    GLFontManager* manager = GLFontManagerCreator::getFontManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->createFont(1, 0, 1));
    EXPECT_TRUE(manager->createFont(1, 0, 2));
    EXPECT_FALSE(manager->createFont(1, 0, 3));
    EXPECT_FALSE(manager->createFont(2, 0, 2));
    EXPECT_FALSE(manager->createFont(1, 1, 2));
}

TEST(GLFontManager, BoxesGrowWithTextAndSizeAndTheFilledKindIsWider)
{
    GLFontManager* manager = GLFontManagerCreator::getFontManager();
    const GLFontManager::FontPtr outline = manager->createFont(1, 0, 2), filled = manager->createFont(1, 0, 1);
    // At size 2 a capital is one unit high and a character advances one unit; a cell is 2/3 wide.
    struct Case {
        const char* text;
        int size;
        float urx, ury;
    };
    // Six characters make five advances of one unit plus a cell of 4/6, and size 4 doubles both
    // width and height.
    const Case cases[] = {
        {"", 2, 0, 0},
        {"1", 2, 4.0f / 6, 1},
        {"12.35m", 2, 5 + 4.0f / 6, 1},
        {"12.35m", 4, 2 * (5 + 4.0f / 6), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" size " + std::to_string(c.size));
        outline->setSize(c.size);
        filled->setSize(c.size);
        const Box o = boxOf(*outline, c.text), f = boxOf(*filled, c.text);
        EXPECT_FLOAT_EQ(o.llx, 0);
        EXPECT_FLOAT_EQ(o.lly, 0);
        EXPECT_FLOAT_EQ(o.urx, c.urx);
        EXPECT_FLOAT_EQ(o.ury, c.ury);
        EXPECT_FLOAT_EQ(o.llz, 0);
        EXPECT_FLOAT_EQ(o.urz, 0);
        // The filled kind widens only a box that has ink; for the empty text it stays at zero
        // width.
        if (c.urx > 0) {
            EXPECT_LT(f.llx, o.llx);
            EXPECT_GT(f.urx, o.urx);
            EXPECT_GT(f.ury, o.ury);
        } else
            EXPECT_FLOAT_EQ(f.urx - f.llx, 0);
    }
}

// The built-in matrix and vertex variables carry the fixed-pipeline state into the shader, so the
// test's matrices apply. The constant red reveals whether this program did the drawing.
const char* const LineVertex = "void main(void) { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char* const RedFragment = "void main(void) { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Pixels that are not the black background, and whether all of them are pure red.
int inked(const QImage& image, bool& allRed)
{
    int n = 0;
    // Stays true for an image without ink, so the caller checks the count as well.
    allRed = true;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() || c.green() || c.blue()) {
                ++n;
                allRed = allRed && c == QColor(255, 0, 0);
            }
        }
    return n;
}

TEST(GLFontManager, DrawsThroughTheBoundProgramAndMatricesAndRecordsEachRender)
{
    qtarn::TestGLContext gl(96, 32);
    ASSERT_TRUE(gl.valid());
    RenderBasinPtr basin(new RenderBasin);
    const RenderBasin::ProgramPtr program = basin->createProgram(LineVertex, RedFragment, "vs", "fs", {});
    ASSERT_TRUE(program);

    GLFontManager* manager = GLFontManagerCreator::getFontManager();
    const GLFontManager::FontPtr outline = manager->createFont(1, 0, 2), filled = manager->createFont(1, 0, 1);
    outline->setSize(2);
    filled->setSize(2);
    // The manager is shared by the whole process, so the test switches recording off again at its
    // end.
    manager->setRecording(true);

    struct Case {
        GLFontManager::FontPtr font;
        float lineWidth;
        int kind;
    };
    // A thin outline, a thick outline and the filled kind; the counts compared at the end are
    // indexed in this order.
    const Case cases[] = {{outline, 1, 2}, {outline, 5, 2}, {filled, 1, 1}};
    int counts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Matches the 96 by 32 context, so one unit is one pixel before the modelview applies.
        glOrtho(0, 96, 0, 32, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Translating before scaling keeps the offset at 4 pixels instead of 48. At size 2 a
        // capital is then 12 pixels high, and "4x2" is (2 + 4/6) * 12 = 32 wide, which fits the
        // image.
        glTranslatef(4, 4, 0);
        glScalef(12, 12, 1);
        glLineWidth(c.lineWidth);
        // Bound only around the render, so the logged program id must be this one.
        glUseProgram(program->id());
        c.font->render("4x2");
        glUseProgram(0);
        bool allRed = false;
        const QImage image = gl.image();
        counts[k] = inked(image, allRed);
        EXPECT_GT(counts[k], 0);
        EXPECT_TRUE(allRed);
        // Taking the log empties it, so exactly one entry is expected in each round.
        const std::vector<GLFontManager::Rendering> log = manager->takeRecordings();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, "4x2");
        EXPECT_EQ(log[0].kind, c.kind);
        EXPECT_EQ(log[0].size, 2);
        EXPECT_EQ(log[0].program, int(program->id()));
        EXPECT_FLOAT_EQ(log[0].lineWidth, c.lineWidth);
        // GL stores matrices by columns: element 0 is the scale in x and element 12 the shift in
        // x.
        EXPECT_DOUBLE_EQ(log[0].modelView[0], 12);
        EXPECT_DOUBLE_EQ(log[0].modelView[12], 4);
        // glOrtho sets this element to 2 / (right - left), about 0.0208, which a float cannot hold
        // exactly; 12 and 4 above are exact.
        EXPECT_NEAR(log[0].projection[0], 2.0 / 96, 1e-7); // GL keeps its matrices in float
        if (k == 2) {
            // Keeps the filled text as a picture to look at, in the current directory if the
            // variable is unset. Nothing depends on the save succeeding.
            const char* dir = std::getenv("QTARN_TEST_BIN");
            image.save(QString::fromUtf8(dir ? dir : ".") + "/StrokeFontFilled.png");
        }
    }
    manager->setRecording(false);
    // The outline kind honours the line width; the filled kind covers more than thin lines.
    EXPECT_GT(counts[1], 2 * counts[0]);
    EXPECT_GT(counts[2], counts[0]);
}

} // namespace
