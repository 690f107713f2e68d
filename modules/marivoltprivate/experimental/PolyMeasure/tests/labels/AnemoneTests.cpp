// The render-state containers: the creator's operations, insertion, the order of a wave, the
// programs' names and the painters' primitives in a framebuffer of the test's own.
#include "AnemoneCreator.hpp"
#include "LabelFonts.hpp"

#include <fiberarrays/SimplexCell.hpp>
#include <objectmodel/Chunk.hpp>
#include <Driftel/Vprintf.hpp>
#include <qtarn/TestGLContext.hpp>

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace Wizt;
using Eagle::PhysicalSpace::point;
using Creator = AnemoneCreator<DefaultAnemoneInitializer>;
using CreatorPtr = Kelbo::StrongPtr<Creator, Kelbo::Creature>;
using ChunkPtr = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>;

// The rows of the table form one story, not separate cases: each operation starts from the state
// the previous one left, so rows cannot be moved or dropped alone. After each row the same
// questions are put to the creator.
TEST(AnemoneCreator, HoldsOneContainerFromTheFirstCreateUntilTakeOrRelease)
{
    RenderBasinPtr basin(new RenderBasin);
    // Starts without a container; the basin is known through its seagrass link, which must lead
    // back to the same object.
    CreatorPtr creator(new Creator(basin->getSeagrass(), AnemonePtr()));
    EXPECT_FALSE(creator->cachingEnabled()); // switched off with its first strong reference
    EXPECT_EQ(creator->getSeagrass().rawptr(), basin.rawptr());

    AnemonePtr held;    // what the test itself holds
    AnemonePtr current; // the creator's container as last seen
    struct Case {
        const char* operation;
        // After it: whether the creator holds a live container, and its type.
        bool hasData;
        // Tells two kinds of emptiness apart. NullPtr is expected where the creator has no
        // container because none was made or it was given up or taken; void is expected after
        // "kill", where the container was destroyed while the creator held it.
        const std::type_info& type;
    };
    const Case cases[] = {
        {"fresh", false, typeid(Kelbo::NullPtr)},
        {"release none", false, typeid(Kelbo::NullPtr)},
        {"create", true, typeid(Anemone)},
        {"create again", true, typeid(Anemone)},
        {"create flagged", true, typeid(Anemone)},
        {"release shared", true, typeid(Anemone)},
        {"release alone", false, typeid(Kelbo::NullPtr)},
        {"create after release", true, typeid(Anemone)},
        {"kill", false, typeid(void)},
        {"create after kill", true, typeid(Anemone)},
        {"take", false, typeid(Kelbo::NullPtr)},
        {"produce", true, typeid(Anemone)},
    };
    for (const Case& c : cases) {
        const std::string op = c.operation;
        SCOPED_TRACE(op);
        // The result of release tells what became of the container: 2 when none is left with the
        // creator, as here, and 1 when it stays because someone else still holds it.
        if (op == "release none")
            EXPECT_EQ(creator->release(), 2);
        else if (op == "create" || op == "create after release" || op == "create after kill") {
            // The flag false asks for a marking call, yet a container just made starts with a use
            // count of 0. The count begins with the next such call.
            const AnemonePtr made = creator->create(false);
            ASSERT_TRUE(made);
            EXPECT_NE(made.rawptr(), current.rawptr());
            // The container knows its creator both as its creature and as its cache link.
            EXPECT_EQ(made->getCreature().rawptr(), static_cast<Kelbo::Creature*>(creator.rawptr()));
            EXPECT_EQ(made->getCreatorLink().rawptr(), static_cast<Kelbo::Creature*>(creator.rawptr()));
            EXPECT_FALSE(creator->cachingEnabled());
            EXPECT_EQ(made->usedCount(), 0u);
            current = made;
        } else if (op == "create again") {
            // While the container lives, create returns the same one and counts the use, from 0 to
            // 1.
            EXPECT_EQ(creator->create(false).rawptr(), current.rawptr());
            EXPECT_EQ(current->usedCount(), 1u);
        } else if (op == "create flagged") {
            EXPECT_EQ(creator->create(true).rawptr(), current.rawptr());
            EXPECT_EQ(current->usedCount(), 1u); // a flagged call does not mark
        } else if (op == "release shared") {
            // `current` is a second strong reference, so the container is in use elsewhere:
            // release answers 1 and the creator keeps it.
            EXPECT_EQ(creator->release(), 1);
            EXPECT_EQ(creator->get().rawptr(), current.rawptr());
        } else if (op == "release alone") {
            // The weak reference has to be taken before `current` is reset. After the reset the
            // creator is the sole holder, so its release destroys the container, which the empty
            // weak reference then shows.
            const Kelbo::WeakPtrImpl<Anemone, Kelbo::Cacheable> watch(current);
            current.reset();
            EXPECT_EQ(creator->release(), 2);
            EXPECT_FALSE(watch); // destroyed with the hold
        } else if (op == "kill") {
            const Kelbo::WeakPtrImpl<Anemone, Kelbo::Cacheable> watch(current);
            // Destroys the container although the creator still has a strong reference. That
            // reference must turn empty rather than dangle, so the release below finds nothing and
            // answers 2.
            current.force_destroy();
            current.reset();
            EXPECT_FALSE(watch);
            EXPECT_EQ(creator->release(), 2);
        } else if (op == "take") {
            // The container passes to the caller and the creator is left empty, whereas release
            // would have ended a container nobody else holds.
            held = creator->take();
            EXPECT_TRUE(held);
            EXPECT_EQ(held.rawptr(), current.rawptr());
            EXPECT_FALSE(creator->get());
        } else if (op == "produce") {
            const AnemonePtr made = creator->produce();
            ASSERT_TRUE(made);
            // The comparison means something because `held` keeps the earlier container alive: a
            // new object cannot have been given the same address.
            EXPECT_NE(made.rawptr(), held.rawptr());
            EXPECT_TRUE(held); // the taken one lives on with its holder
            EXPECT_EQ(made->getCreature().rawptr(), static_cast<Kelbo::Creature*>(creator.rawptr()));
            current = made;
        }
        EXPECT_EQ(creator->hasData(), c.hasData);
        EXPECT_EQ(creator->getType(), c.type);
        EXPECT_EQ(bool(creator->getCacheable()), c.hasData);
        // No producer interface is attached to this creator, so it can neither reproduce nor serve
        // a request, whether it holds a container or not. The next test attaches one.
        EXPECT_FALSE(creator->isReproducible());
        AnemonePtr requested;
        EXPECT_FALSE(creator->request(requested));
    }
    // A dying creator takes its container with it.
    const Kelbo::WeakPtrImpl<Anemone, Kelbo::Cacheable> last(current);
    // The test's own reference has to go first, or the container would outlive its creator.
    current.reset();
    creator.reset();
    EXPECT_FALSE(last);
}

TEST(AnemoneCreator, AsksAProducerInterfaceWhenItCarriesOne)
{
    // Overrides just the answer to whether the data can be made again. With it attached both
    // isReproducible and request turn true, where the plain creator of the test above says false.
    struct Producer : Kelbo::CreatorBase<Anemone>::Producer {
        bool reproducible() const override { return true; }
    };
    CreatorPtr creator(new Creator(Seagrass(), AnemonePtr()));
    creator->addInterface(Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>(new Producer));
    EXPECT_TRUE(creator->isReproducible());
    AnemonePtr result;
    // Checks the answer of the request, not what `result` holds.
    EXPECT_TRUE(creator->request(result));
}

// A tentacle that writes what it does into a log.
class Logged : public Anemone::Tentacle {
public:
    // By default all bits of the mask are set, so the tentacle takes part in a wave with any
    // non-zero mask. The log is kept by reference and must outlive the tentacle.
    Logged(std::vector<std::string>& log, const std::string& name, bool state, uint32_t mask = ~uint32_t(0),
           int kind = 100)
        : Anemone::Tentacle(kind, mask), log_(log), name_(name), state_(state)
    {
    }
    bool activate(const Anemone&) override
    {
        log_.push_back("+" + name_);
        return true;
    }
    bool deactivate(const Anemone&) override
    {
        log_.push_back("-" + name_);
        return true;
    }
    // Decides both when the tentacle acts in a wave and whether a later one of the same name
    // replaces it.
    bool isStateSetting() const override { return state_; }
    // A state tentacle reports the first letter of its name, so "x1" and "x2" are both "x" and
    // compete for one place. The log still shows the full name, which tells which of the two
    // acted.
    std::string getName() const override { return state_ ? name_.substr(0, 1) : name_; }

private:
    std::vector<std::string>& log_;
    std::string name_;
    bool state_;
};
using LoggedPtr = Kelbo::StrongPtr<Logged, Anemone::Tentacle>;

// Checks three rules with one log: replacing by name, choosing by mask, and the order of a wave.
TEST(Anemone, AppliesStateBeforeDrawingAndUndoesInReverse)
{
    // Declared before the tentacles that refer to it, so it is destroyed after them.
    std::vector<std::string> log;
    AnemonePtr anemone(new Anemone);
    // State tentacles are named by their first letter: "x2" replaces "x1" where it stood.
    const LoggedPtr label1(new Logged(log, "label1", false)), x1(new Logged(log, "x1", true)),
        label2(new Logged(log, "label2", false)), y(new Logged(log, "y", true)), x2(new Logged(log, "x2", true)),
        hidden(new Logged(log, "hidden", false, 2)), label3(new Logged(log, "label1", false));
    for (const LoggedPtr& t : {label1, x1, label2, y, x2, hidden, label3})
        EXPECT_TRUE(anemone->insert(Kelbo::WeakPtrImpl<Logged, Anemone::Tentacle>(t)));
    // Drawing tentacles are never replaced, whatever their names.
    EXPECT_EQ(anemone->size(), 6u);
    // "hidden" has mask 2, which shares no bit with 1, so it is left out. Of the six tentacles
    // five act: the states x2 and y first, then the three labels in the order of insertion.
    // Undoing runs backwards through the same five, which makes ten entries.
    anemone->wave(1);
    const std::vector<std::string> expected = {"+x2",     "+y",      "+label1", "+label2", "+label1",
                                               "-label1", "-label2", "-label1", "-y",      "-x2"};
    EXPECT_EQ(log, expected);

    anemone->setName("FontAnemone");
    EXPECT_EQ(anemone->getName(), "FontAnemone");
    anemone->clear();
    EXPECT_EQ(anemone->size(), 0u);
}

// First the empty and dead references that must be refused, then replacement by name for the
// basin's real tentacles, and last the basin's own refusals.
TEST(Anemone, InsertsLiveTentaclesOnly)
{
    AnemonePtr anemone(new Anemone);
    RenderBasinPtr basin(new RenderBasin);
    using FlagLink = Kelbo::WeakPtrImpl<RenderBasin::RenderFlag, Anemone::Tentacle>;
    EXPECT_FALSE(anemone->insert(FlagLink()));
    FlagLink dead;
    {
        // `flag` is the one strong reference kept here, and it ends with the block. If the basin
        // held its flags itself, the weak reference would still be alive below.
        const RenderBasin::RenderFlagPtr flag = basin->createFlag("GL_DEPTH_TEST", true);
        dead = flag;
    }
    EXPECT_FALSE(anemone->insert(dead));
    // The direct way in, with an explicit kind, must refuse an empty reference just as insert
    // does.
    EXPECT_FALSE(anemone->insertTentacle(RenderBasin::FlagKind, Anemone::TentaclePtr()));
    EXPECT_EQ(anemone->size(), 0u);

    // Flags and parameters of one name replace each other; the label tentacles all stay.
    const RenderBasin::RenderFlagPtr on = basin->createFlag("GL_DEPTH_TEST", true),
                                     off = basin->createFlag("GL_DEPTH_TEST", false);
    // insert hands back the tentacle it took, which converts to true; a refused one gives false.
    EXPECT_EQ(anemone->insert(FlagLink(on)).rawptr(), on.rawptr());
    EXPECT_TRUE(anemone->insert(FlagLink(off)));
    const RenderBasin::RenderParameterPtr red = basin->createParameter("color", {1, 0, 0, 1}),
                                          blue = basin->createParameter("color", {0, 0, 1, 1});
    using ParameterLink = Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Anemone::Tentacle>;
    EXPECT_TRUE(anemone->insert(ParameterLink(red)));
    EXPECT_TRUE(anemone->insert(ParameterLink(blue)));
    // One object inserted twice takes two places: parameters made from functions do not replace
    // each other as the two named "color" do.
    const Kelbo::StrongPtr<LambdaRenderParameter, Anemone::Tentacle> lambda(new LambdaRenderParameter({}, {}));
    EXPECT_TRUE(anemone->insert(ParameterLink(lambda)));
    EXPECT_TRUE(anemone->insert(ParameterLink(lambda)));
    const Kelbo::StrongPtr<Gaugework::FacingFontTentacle, Anemone::Tentacle> a(
        new Gaugework::FacingFontTentacle(Gaugework::FontPtr(), "a", point(0, 0, 0), 1, 0, 0)),
        b(new Gaugework::FacingFontTentacle(Gaugework::FontPtr(), "a", point(0, 0, 0), 1, 0, 0));
    using FacingLink = Kelbo::WeakPtrImpl<Gaugework::FacingFontTentacle, Anemone::Tentacle>;
    EXPECT_TRUE(anemone->insert(FacingLink(a)));
    EXPECT_TRUE(anemone->insert(FacingLink(b)));
    const auto list = anemone->tentacles();
    // Eight insertions succeeded and two of them replaced an earlier tentacle, which leaves six:
    // the flag, the colour, the lambda twice and the two labels. A replacement takes the place of
    // its predecessor, so `off` is at 0 and `blue` at 1.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].first, RenderBasin::FlagKind);
    EXPECT_EQ(list[0].second.rawptr(), off.rawptr());
    EXPECT_EQ(list[1].second.rawptr(), blue.rawptr());
    EXPECT_EQ(list[4].first, Gaugework::TextTentacleKind);
    EXPECT_EQ(list[5].second.rawptr(), b.rawptr());

    // Bad parameters, flags and painters are refused by the basin.
    Wizt::VprintfCapture capture(0);
    // A colour of three numbers instead of four, a line width that is not a number, an unaccepted
    // flag name and an unknown primitive. Each refusal must give an empty reference and one line
    // of output, four in all.
    EXPECT_FALSE(basin->createParameter("color", {1, 0, 0}));
    EXPECT_FALSE(basin->createParameter("glLineWidth", {std::nan("")}));
    EXPECT_FALSE(basin->createFlag("GL_TEXTURE_2D", true));
    EXPECT_FALSE(basin->createPainter(4, 0));
    EXPECT_EQ(capture.lines.size(), 4u);
}

// ---------------------------------------------------------------------------------------------
// The line tool's shaders.
const char* const VertexShader =
    "\n\nvoid main (void)\n{\n\tgl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n}\n\n";
// The uniform must be called "color": that is the name under which the basin's parameter of the
// same name sets it.
const char* const FragmentShader =
    "\n\nuniform  vec4 color;\n\nvoid main (void)\n{\n        gl_FragColor = color;\n}\n\n";

// Programs are looked up by their source texts, and so are failures: neither a good nor a bad text
// is built a second time.
TEST(RenderBasin, MakesEachProgramOnceAndReportsTextsThatDoNotBuildOnce)
{
    qtarn::TestGLContext gl(8, 8);
    ASSERT_TRUE(gl.valid());
    RenderBasinPtr basin(new RenderBasin);
    const RenderBasin::ProgramPtr line = basin->createProgram(VertexShader, FragmentShader, {});
    ASSERT_TRUE(line);
    // The std::string copy has its characters at another address, so the program is found again by
    // content and not by pointer. The count below confirms that nothing new was compiled.
    EXPECT_EQ(basin->createProgram(std::string(VertexShader), FragmentShader, {}).rawptr(), line.rawptr());
    EXPECT_EQ(basin->compiledPrograms(), 1u);

    struct Case {
        const char* vertex;
        const char* fragment;
        const char* name; // the one the diagnostic names
    };
    // The first vertex text uses an undeclared name, the second pair has a syntax error in the
    // fragment text. The other half of each pair is sound, so the report has to name the right
    // one.
    const Case cases[] = {
        {"void main (void) { gl_Position = nonsense; }", FragmentShader, "\"* Internal Vertex Shader\""},
        {VertexShader, "void main (void) { gl_FragColor = 1 +; }", "\"*Internal Fragment Shader*\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so the line count below belongs to this pair of texts alone.
        Wizt::VprintfCapture capture(0);
        EXPECT_FALSE(basin->createProgram(c.vertex, c.fragment, {}));
        EXPECT_FALSE(basin->createProgram(c.vertex, c.fragment, {}));
        // Two failed attempts but one line: the second attempt gets the remembered failure without
        // a new report.
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_NE(capture.lines[0].second.find(c.name), std::string::npos) << capture.lines[0].second;
        EXPECT_NE(capture.lines[0].second.find("error"), std::string::npos) << capture.lines[0].second;
    }
}

// Wraps the points in the untyped chunk pointer that createCoordinates takes; it checks the
// element type itself.
ChunkPtr pointChunk(const std::vector<point>& points)
{
    return ChunkPtr(new Kelbo::Chunk<point>(points));
}

// The colour {1, 0, 0, 1} given to the shader, as eight-bit channels. Pixels are compared with it
// exactly.
const QColor Red(255, 0, 0);

// Each case draws the same four corners with another primitive, probes seven pixels to see what
// was covered, and then checks that the GL state is as it was before the wave.
TEST(RenderBasin, PaintersDrawTheirPrimitivesAndEveryStateIsUndone)
{
    const int size = 64;
    qtarn::TestGLContext gl(size, size);
    ASSERT_TRUE(gl.valid());
    RenderBasinPtr basin(new RenderBasin);
    const RenderBasin::ProgramPtr program = basin->createProgram(VertexShader, FragmentShader, {});
    ASSERT_TRUE(program);
    // A square, counter-clockwise from the lower left, far from zero as survey data are.
    const double e = 4512300, n = 5612300;
    // Corners on pixel centres.
    const ChunkPtr square = pointChunk({point(e + 8.5, n + 8.5, 0), point(e + 56.5, n + 8.5, 0),
                                        point(e + 56.5, n + 56.5, 0), point(e + 8.5, n + 56.5, 0)});
    // Groups the indices by three: {0, 2, 3} becomes one cell. The number of indices must be a
    // multiple of three, or the last ones would be written past the end of the cells.
    auto triangles = [](std::vector<unsigned> corners) {
        std::vector<Fiber::TriangleCell> cells(corners.size() / 3);
        for (std::size_t k = 0; k < corners.size(); ++k)
            cells[k / 3][k % 3] = corners[k];
        return ChunkPtr(new Kelbo::Chunk<Fiber::TriangleCell>(cells));
    };

    // Pixels probed: just outside the middle of each edge (bottom, right, top, left), where the
    // lines of width 3 reach but no triangle does; beside the lower left corner, where only the
    // dots of size 5 reach; inside the lower right and the upper left half of the square.
    const QPoint probes[] = {{32, 7}, {57, 32}, {32, 57}, {7, 32}, {7, 7}, {44, 20}, {20, 44}};
    struct Case {
        const char* name;
        int primitive;
        std::vector<unsigned> indices; // a triangle index attribute when not empty
        // In the order of the probes: bottom, right, top, left, corner, lower right half, upper
        // left half.
        bool lit[7];
    };
    // The strip joins corners 0-1-2-3 and leaves the left edge open; the loop closes it. Segments
    // pair the corners, 0-1 and 2-3, so bottom and top appear. Plain triangles use corners 0, 1, 2
    // and ignore the fourth. Index 4 lies past corners 0 to 3, and then nothing at all may be
    // drawn.
    const Case cases[] = {
        {"points", 0, {}, {false, false, false, false, true, false, false}},
        {"strip", 1, {}, {true, true, true, false, false, false, false}},
        {"loop", 2, {}, {true, true, true, true, false, false, false}},
        {"segments", 3, {}, {true, false, true, false, false, false, false}},
        {"triangles", 6, {}, {false, false, false, false, false, true, false}},
        {"indexed", 6, {0, 2, 3}, {false, false, false, false, false, false, true}},
        {"index past the points", 6, {0, 2, 4}, {false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit to a pixel, so the probes can be read directly as coordinates of the square.
        glOrtho(0, size, 0, size, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Moves a corner such as 4512308.5 to 8.5, the centre of pixel 8.
        glTranslated(-e, -n, 0); // GL's double matrix carries the offset
        // Known starting values that differ from what the container sets (width 3, point size 5,
        // depth test on), so a state left behind shows in the checks after the wave.
        glLineWidth(1);
        glPointSize(1);
        glDisable(GL_DEPTH_TEST);
        double before[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, before);

        AnemonePtr anemone(new Anemone);
        using Tentacle = Anemone::Tentacle;
        anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::Program, Tentacle>(program));
        // The reference from createFlag is a temporary that ends with this statement. The
        // container must hold the flag itself, or nothing would be left for the wave.
        anemone->insert(
            Kelbo::WeakPtrImpl<RenderBasin::RenderFlag, Tentacle>(basin->createFlag("GL_DEPTH_TEST", true)));
        anemone->insert(
            Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Tentacle>(basin->createParameter("color", {1, 0, 0, 1})));
        // Without the wider line the probes one pixel outside the square would stay dark.
        anemone->insert(
            Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Tentacle>(basin->createParameter("glLineWidth", {3})));
        anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Tentacle>(
            basin->createParameter("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})));
        anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Tentacle>(
            basin->createParameter("TranslationVector", {0, 0, 0})));
        // The two functions belong together: the first saves the point size on GL's attribute
        // stack and the second restores it, so each must run once in a wave or the stack gets out
        // of step.
        const Kelbo::StrongPtr<LambdaRenderParameter, Tentacle> pointSize(new LambdaRenderParameter(
            [] {
                glPushAttrib(GL_POINT_BIT);
                glPointSize(5);
            },
            [] { glPopAttrib(); }));
        anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Tentacle>(pointSize));
        RenderBasin::PainterPtr painter;
        if (c.indices.empty())
            painter = basin->createPainter(c.primitive, 0);
        else {
            const RenderBasin::IndexAttributePtr indices = basin->createIndexAttribute(triangles(c.indices));
            ASSERT_TRUE(indices);
            // The index attribute goes into the container as well as providing the painter, so
            // that it is active when the painter draws.
            anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Tentacle>(indices));
            painter = indices->createPainter(c.primitive, 0);
        }
        ASSERT_TRUE(painter);
        // The painter comes before the coordinates: it draws what the container holds when it waves.
        anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::Painter, Tentacle>(painter));
        anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Tentacle>(basin->createCoordinates(square)));
        // Up to here the container has merely been filled; the drawing and the undoing both happen
        // in this call.
        anemone->wave();

        const QImage image = gl.image();
        const char* dir = std::getenv("QTARN_TEST_BIN");
        // The picture is kept for looking at and plays no part in the result. It goes to the
        // directory named by the environment variable or else to the current one, for example as
        // Painter-index-past-the-points.png.
        image.save(QString::fromUtf8(dir ? dir : ".") + "/Painter-" + QString(c.name).replace(' ', '-') + ".png");
        for (int k = 0; k < 7; ++k) {
            SCOPED_TRACE(k);
            // Rows of the image run from the top.
            const QColor pixel = image.pixelColor(probes[k].x(), size - 1 - probes[k].y());
            EXPECT_EQ(pixel == Red, c.lit[k]) << pixel.name().toStdString();
        }
        // Everything the container set is back as it was.
        GLint program = -1, mode = 0;
        // `program` is now the number declared just above, which hides the basin's program of that
        // name. It starts at -1 so that an unanswered query cannot pass for the expected 0.
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        GLfloat width = 0, pointWidth = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        glGetFloatv(GL_POINT_SIZE, &pointWidth);
        double after[16];
        // Compared element by element and exactly: the matrix must be restored, since undoing a
        // translation by arithmetic could leave a rounding error at these magnitudes.
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_FLOAT_EQ(width, 1);
        EXPECT_FLOAT_EQ(pointWidth, 1);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(after[k], before[k]);
        // A draw is counted in the cases where some probe is lit. For the index past the points
        // the count must be 0: the painter declined to draw, rather than drawing where no probe
        // looks.
        EXPECT_EQ(painter->draws(), std::any_of(c.lit, c.lit + 7, [](bool b) { return b; }) ? 1u : 0u);
    }
}

// A container with coordinates and a painter but no program must leave the picture alone, without
// a fallback to GL's fixed drawing.
TEST(RenderBasin, NothingIsPaintedWithoutAProgram)
{
    qtarn::TestGLContext gl(16, 16);
    ASSERT_TRUE(gl.valid());
    RenderBasinPtr basin(new RenderBasin);
    AnemonePtr anemone(new Anemone);
    using Tentacle = Anemone::Tentacle;
    // Set up before the program is tried, so the report of its failure is caught.
    Wizt::VprintfCapture capture(0);
    // The program that does not build gives an empty reference, which the container refuses.
    EXPECT_FALSE(anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::Program, Tentacle>(
        basin->createProgram("void main (void) { broken }", FragmentShader, {}))));
    const RenderBasin::PainterPtr painter = basin->createPainter(6, 0);
    anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::Painter, Tentacle>(painter));
    // With GL's initial matrices this triangle covers the middle of the picture, so the pixel
    // probed below would change if anything were drawn.
    anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Tentacle>(
        basin->createCoordinates(pointChunk({point(-1, -1, 0), point(1, -1, 0), point(0, 1, 0)}))));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    anemone->wave();
    EXPECT_EQ(painter->draws(), 0u);
    EXPECT_EQ(gl.image().pixelColor(8, 8), QColor(0, 0, 0));
    // The one line comes from the program that did not build; the wave without a program adds
    // none.
    EXPECT_EQ(capture.lines.size(), 1u);
    // Coordinates want points.
    EXPECT_FALSE(basin->createCoordinates(ChunkPtr(new Kelbo::Chunk<double>(std::vector<double>{1, 2, 3}))));
}

// The program declares "color" with a shape the parameter does not fit. The wave must still draw,
// raise no GL error and leave the uniform as it is.
TEST(RenderBasin, AParameterLeavesAUniformOfAnotherShapeAlone)
{
    qtarn::TestGLContext gl(16, 16);
    ASSERT_TRUE(gl.valid());
    RenderBasinPtr basin(new RenderBasin);
    // "color" is a matrix here, which a colour must neither set nor be restored from.
    const RenderBasin::ProgramPtr program = basin->createProgram(
        VertexShader, "uniform mat4 color;\nvoid main (void) { gl_FragColor = color[0] + vec4(0.0, 1.0, 0.0, 1.0); }\n",
        {});
    ASSERT_TRUE(program);
    AnemonePtr anemone(new Anemone);
    using Tentacle = Anemone::Tentacle;
    anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::Program, Tentacle>(program));
    // Were red written into the first column of the matrix, the pixel would come out yellow. GL
    // starts uniforms at zero, so the untouched matrix adds nothing and the shader's green
    // remains.
    anemone->insert(
        Kelbo::WeakPtrImpl<RenderBasin::RenderParameter, Tentacle>(basin->createParameter("color", {1, 0, 0, 1})));
    const RenderBasin::PainterPtr painter = basin->createPainter(6, 0);
    anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::Painter, Tentacle>(painter));
    // Reaches beyond the right and upper border, so that one triangle covers the whole picture.
    anemone->insert(Kelbo::WeakPtrImpl<RenderBasin::VertexAttribute, Tentacle>(
        basin->createCoordinates(pointChunk({point(-1, -1, 0), point(3, -1, 0), point(-1, 3, 0)}))));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Empties GL's record of earlier errors, so that the check after the wave reports the wave's
    // alone. The limit of eight keeps the loop from running on if errors keep coming.
    for (int k = 0; k < 8 && glGetError() != GL_NO_ERROR; ++k) {
    }
    anemone->wave();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Confirms that drawing took place, so the absence of errors is not due to a painter that did
    // nothing.
    EXPECT_EQ(painter->draws(), 1u);
    EXPECT_EQ(gl.image().pixelColor(8, 8), QColor(0, 255, 0));
}

} // namespace
