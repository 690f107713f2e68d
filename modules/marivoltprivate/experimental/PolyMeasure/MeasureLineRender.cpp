/*
 * Draws the measured triangle as three bordered, labelled lines, plus snap markers, through
 * containers of GPU objects kept in the viewer's caches. Each frame moves the points into the
 * floating origin's frame, derives the figures and texts, rebuilds the caches if one of the lines
 * has lost something, refreshes colours and labels, and then waves the containers. Containers and
 * caches share the same parameter objects, so setting a colour in a cache recolours the next draw
 * without refilling a container. Labels and fonts are held in the caches by weak links only, which
 * is why the caches are checked before they are used.
 */
#include "MeasureLineRender.hpp"

#include <objectmodel/Chunk.hpp>
#include <Rendova/GLFontManager.hpp>

#include <GL/gl.h>

#include <cmath>
#include <limits>

namespace Gaugework {

namespace {

using Eagle::rgba_float_t;
using Eagle::PhysicalSpace::point;
using Wizt::Anemone;
using Wizt::AnemonePtr;
using Wizt::RenderBasin;
using ChunkPtr = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>;
using LineLabelPtr = Kelbo::StrongPtr<LineDescriptionTentacle, Anemone::Tentacle>;
using Creator = Wizt::AnemoneCreator<Wizt::DefaultAnemoneInitializer>;

// Uses the built-in matrices, so the modelview set by the context, and the glTranslated of the
// snap markers, take effect without a uniform of their own.
const char* const VertexShader =
    "\n\nvoid main (void)\n{\n\tgl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n}\n\n";
// Only xyz is multiplied by the radius, before the modelview: scaling w too would cancel the
// effect in the perspective divide. The unit circle point (1, 0, 0) with radius 2 lands 2 units
// from the translated centre.
const char* const VertexScaleShader =
    "\nuniform float radius;\nvoid main (void)\n{\n    vec4 vert  = gl_ModelViewMatrix * vec4( gl_Vertex.xyz * radius, "
    "gl_Vertex.w );\n    gl_Position = gl_ProjectionMatrix * vert;\n}\n\n";
// The uniform's name must stay equal to the "color" given to createParameter, just as "radius" in
// the scaling shader must match its parameter.
const char* const FragmentShader =
    "\n\nuniform  vec4 color;\n\nvoid main (void)\n{\n        gl_FragColor = color;\n}\n\n";

// Does nothing when either side is null, so a resource that could not be made is left out of the
// container and the rest is still filled in.
template <class T> void put(const AnemonePtr& container, const Kelbo::StrongPtr<T, Anemone::Tentacle>& tentacle)
{
    if (container && tentacle)
        container->insert(Kelbo::WeakPtrImpl<T, Anemone::Tentacle>(tentacle));
}

// Takes the weak link to a strong pointer first; a label that no longer exists is skipped. The
// label goes in under the kind it reports itself.
void putLabel(const AnemonePtr& container, const LineLabelLink& label)
{
    const Anemone::TentaclePtr strong(label);
    if (container && strong)
        container->insertTentacle(strong->kind(), strong);
}

// Rejects NaN as well as both infinities, and is checked before any GPU object is touched.
bool finite(const point& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Left squared because the caller compares it with the double epsilon, about 2.2e-16. Points
// nearer to each other than about 1.5e-8 units therefore count as coincident.
double distanceSquared(const point& a, const point& b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Exact on purpose of the cache check, without a tolerance: the smallest move of an end has to
// bring new coordinates.
bool samePoint(const point& a, const point& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Works on its own copy, so the caller's colour keeps its alpha. An alpha of 0.8 with a factor of
// 0.5 gives 0.4, and red, green and blue stay as they are.
rgba_float_t faded(rgba_float_t colour, double alpha)
{
    colour[3] = float(colour[3] * alpha);
    return colour;
}

// Leaves an existing creator alone, so filling an element a second time goes on using the creator
// it already has.
void makeCreator(Wizt::VRenderContext& context, AnemoneCreatorPtr& creator)
{
    if (!creator)
        creator = AnemoneCreatorPtr(new Creator(context.getRenderBasin()->getSeagrass(), AnemonePtr()));
}

ChunkPtr pointChunk(const std::vector<point>& points)
{
    return ChunkPtr(new Kelbo::Chunk<point>(points));
}

// The line's ends, its label's reference and text, and its colour slot.
struct LineEnds {
    // The order of the members matters, as renderMeasureLine fills them by position. The reference
    // is the triangle corner that is not on the line; without a triangle the foot is p1, so the
    // connection line's reference is then its own end b.
    point a, b, reference;
    rgba_float_t colour;
    std::string text;
};

// Needs all four parameters to exist. The hidden parts take the same colours with alpha multiplied
// by backAlpha, while the labels share the unfaded parameters of the seen parts.
void setColours(LineRenderCache& cache, const rgba_float_t& colour, const MeasureLineLook& look)
{
    cache.lineColorParameter->setValue(colour);
    cache.borderColorParameter->setValue(look.borderColor);
    cache.lineBackParameter->setValue(faded(colour, look.backAlpha));
    cache.borderBackParameter->setValue(faded(look.borderColor, look.backAlpha));
}

// Holds just what can differ from frame to frame, so that newLabel and updateLine write it the
// same way.
void writeLabel(LineDescriptionTentacle& label, const LineEnds& ends)
{
    label.text = ends.text;
    label.start = ends.a;
    label.end = ends.b;
    label.reference = ends.reference;
}

// Sets the layout values that stay fixed for the label's life, then leaves the changing part to
// writeLabel.
LineLabelPtr newLabel(const FontPtr& font, const LineEnds& ends)
{
    LineLabelPtr label(new LineDescriptionTentacle);
    label->font = font;
    label->minScale = 0;
    label->maxScale = 0.06;
    label->origin = Eagle::PhysicalSpace::vector(0, 0, 0);
    label->sideOffset = 0.8;
    writeLabel(*label, ends);
    return label;
}

// Creates the parameters first, because setColours writes into them, and fills the containers
// last, because they take the parameters, coordinates and labels made before.
void buildLine(Wizt::VRenderContext& context, const RenderBasin::ProgramPtr& program, LineRenderCache& cache,
               const LineEnds& ends, const MeasureLineLook& look, const FontPtr& labelFont, const FontPtr& outlinedFont)
{
    RenderBasin& basin = *context.getRenderBasin();
    const double lw = look.lineWidth, bw = look.borderWidth;
    // The black is only a starting value; setColours replaces it before anything is drawn.
    cache.lineColorParameter = basin.createParameter("color", {0, 0, 0, 1});
    cache.borderColorParameter = basin.createParameter("color", {0, 0, 0, 1});
    cache.lineBackParameter = basin.createParameter("color", {0, 0, 0, 1});
    cache.borderBackParameter = basin.createParameter("color", {0, 0, 0, 1});
    setColours(cache, ends.colour, look);
    cache.ends = {ends.a, ends.b};
    // Border and coloured line share these coordinates, so both run through exactly the same ends.
    cache.coordinates = basin.createCoordinates(pointChunk(cache.ends));
    // The label containers hold the labels; the cache only looks at them.
    const LineLabelPtr lineLabel = newLabel(outlinedFont, ends);
    // Both strong pointers have to live until the UpdateLineElement calls below have put the
    // labels into their containers, since the links in the cache do not keep them alive.
    const LineLabelPtr borderLabel = newLabel(labelFont, ends);
    cache.lineLabel = LineLabelLink(lineLabel);
    cache.borderLabel = LineLabelLink(borderLabel);
    // Zero, because the ends already have the frame's translation subtracted.
    const point none(0, 0, 0);
    // The border is wider than the line by borderWidth in total: with the defaults it is 6.5 wide
    // under a line of 3, which leaves 1.75 showing on each side.
    UpdateLineElement(context, program, cache.border, cache.borderColorParameter, cache.borderBackParameter, bw + lw,
                      cache.coordinates, cache.borderLabel, none, bw + 1.0);
    UpdateLineElement(context, program, cache.line, cache.lineColorParameter, cache.lineBackParameter, lw,
                      cache.coordinates, cache.lineLabel, none, 1.0);
}

// Refreshes a line whose containers are intact. Geometry is touched only when linesChanged is set,
// colours and label on every call.
void updateLine(Wizt::VRenderContext& context, LineRenderCache& cache, const LineEnds& ends,
                const MeasureLineLook& look, bool linesChanged)
{
    if (linesChanged) {
        const std::vector<point> now{ends.a, ends.b};
        // New coordinates are made only if an end really moved, so a change flag raised for
        // unchanged points costs no new buffer.
        if (cache.ends.size() != 2 || !samePoint(now[0], cache.ends[0]) || !samePoint(now[1], cache.ends[1]) ||
            !cache.coordinates) {
            cache.ends = now;
            cache.coordinates = context.getRenderBasin()->createCoordinates(pointChunk(now));
        }
        // The containers are not cleared here: program, colours and painters stay as
        // UpdateLineElement put them, and only the coordinates go in again.
        for (LineRenderCacheElement* element : {&cache.border, &cache.line})
            for (AnemoneCreatorPtr* creator : {&element->front, &element->back})
                if (*creator)
                    put((*creator)->create(false), cache.coordinates);
    }
    // Done even when the points stand still, because colours, unit and horizon can change without
    // setting linesChanged.
    setColours(cache, ends.colour, look);
    for (const LineLabelLink& link : {cache.lineLabel, cache.borderLabel}) {
        const LineLabelPtr label(link);
        if (label)
            writeLabel(*label, ends);
    }
}

// Whether a line's containers and labels are still there: a creator made to forget its container,
// or a label gone with it, needs the caches built again.
bool intact(const LineRenderCache& cache)
{
    // Also the way a first frame is recognised, as a cache that was never built has no
    // coordinates.
    if (!cache.coordinates || !LineLabelPtr(cache.lineLabel) || !LineLabelPtr(cache.borderLabel))
        return false;
    for (const LineRenderCacheElement* element : {&cache.border, &cache.line})
        for (const AnemoneCreatorPtr* creator : {&element->front, &element->back, &element->label})
            if (!*creator || !(*creator)->hasData())
                return false;
    return true;
}

// Clears the container before filling it, so a rebuild does not add to old contents. Anything a
// marker needs beyond this has to be put in after the call.
void fillMarker(Wizt::VRenderContext& context, const AnemoneCreatorPtr& creator, const RenderBasin::ProgramPtr& program,
                const RenderBasin::RenderParameterPtr& colour, const std::vector<point>& points, int primitive)
{
    RenderBasin& basin = *context.getRenderBasin();
    const AnemonePtr container = creator->create(false);
    container->clear();
    put(container, basin.createFlag("GL_DEPTH_TEST", true));
    put(container, depthPass(GL_LESS));
    put(container, program);
    put(container, colour);
    put(container, basin.createCoordinates(pointChunk(points)));
    put(container, basin.createPainter(primitive, 0));
}

// Builds all three lines and the snap markers from the current ends, whichever of them was
// missing.
void build(Wizt::VRenderContext& context, MeasureLineRenderCaches& caches, const MeasureLineLook& look,
           MeasureLineFrame& frame, const LineEnds (&lines)[3])
{
    RenderBasin& basin = *context.getRenderBasin();
    // The lines are built from this frame's ends, so the updateLine calls that follow need not
    // look at the geometry again.
    frame.linesChanged = false;
    const RenderBasin::ProgramPtr lineProgram =
        basin.createProgram(VertexShader, FragmentShader, RenderBasin::ProgramPtr());

    // A font that is still alive is taken up again through its weak link; otherwise a new one is
    // made, provided there is a font manager.
    FontPtr labelFont(caches.labelFont);
    Kelbo::StrongPtr<OutlinedPolygonFont, Wizt::VRenderContext::Font> outlinedFont(caches.outlinedLabelFont);
    if (Wizt::GLFontManager* manager = Wizt::GLFontManagerCreator::getFontManager()) {
        if (!labelFont) {
            labelFont = manager->createFont(1, 0, Wizt::GLFontManager::Outline);
            if (labelFont)
                labelFont->setSize(2);
            caches.labelFont = FontLink(labelFont);
        }
        if (!outlinedFont) {
            outlinedFont = Kelbo::StrongPtr<OutlinedPolygonFont, Wizt::VRenderContext::Font>(new OutlinedPolygonFont);
            outlinedFont->setSize(2);
            caches.outlinedLabelFont =
                Kelbo::WeakPtrImpl<OutlinedPolygonFont, Wizt::VRenderContext::Font>(outlinedFont);
        }
    }
    const FontPtr outlined(outlinedFont);
    // Connection, height, distance: the same order as in the lines array and in renderMeasureLine.
    // A different order would give a line another one's ends, colour and label.
    LineRenderCache* const caches3[3] = {&caches.connectionLines, &caches.heightLines, &caches.distanceLines};
    for (int i = 0; i < 3; ++i)
        buildLine(context, lineProgram, *caches3[i], lines[i], look, labelFont, outlined);

    SnapRenderCache& snap = caches.snapMarkers;
    makeCreator(context, snap.pointMarker);
    makeCreator(context, snap.circle);
    makeCreator(context, snap.centre);
    snap.colorParameter = basin.createParameter("color", {0, 0, 0, 1});
    snap.colorParameter->setValue(look.snapColor);
    snap.radiusParameter = basin.createParameter("radius", {look.snapRadius});
    const RenderBasin::ProgramPtr circleProgram =
        basin.createProgram(VertexScaleShader, FragmentShader, RenderBasin::ProgramPtr());
    // A single point at zero is enough for both point markers, since glTranslated moves it to its
    // place when it is drawn.
    const std::vector<point> origin{point(0, 0, 0)};
    fillMarker(context, snap.centre, lineProgram, snap.colorParameter, origin, RenderBasin::Painter::Points);
    fillMarker(context, snap.pointMarker, lineProgram, snap.colorParameter, origin, RenderBasin::Painter::Points);
    fillMarker(context, snap.circle, circleProgram, snap.colorParameter,
               frame.circlePoints ? *frame.circlePoints : std::vector<point>(), RenderBasin::Painter::LineLoop);
    // Has to come after fillMarker, which clears the container and would drop the radius.
    put(snap.circle->create(false), snap.radiusParameter);
}

// Draws each marker twice from one container, first large in the border colour and then smaller in
// its own, by changing the shared colour parameter between the waves.
void renderSnapMarkers(const MeasureLineRenderCaches& caches, const MeasureLineLook& look,
                       const MeasureLineFrame& frame)
{
    const SnapRenderCache& snap = caches.snapMarkers;
    if (!snap.pointMarker || !snap.circle || !snap.centre || !snap.colorParameter || !snap.radiusParameter)
        return;
    const point& t = frame.translation;
    glEnable(GL_POINT_SMOOTH);
    glMatrixMode(GL_MODELVIEW);
    const AnemonePtr marker = snap.pointMarker->create(false);
    glPushMatrix();
    // The positions are in world coordinates while the modelview is relative to the translation,
    // so the translation is subtracted here as it is for the lines.
    glTranslated(frame.snappedPosition[0] - t[0], frame.snappedPosition[1] - t[1], frame.snappedPosition[2] - t[2]);
    glPointSize(14);
    snap.colorParameter->setValue(look.borderColor);
    marker->wave(~uint32_t(0));
    glPointSize(7);
    snap.colorParameter->setValue(look.snapColor);
    marker->wave(~uint32_t(0));
    glPopMatrix();

    const AnemonePtr circle = snap.circle->create(false);
    // Set for each frame, so a changed snapRadius resizes the circle without new circle points.
    snap.radiusParameter->setValue({look.snapRadius});
    glPushMatrix();
    glTranslated(frame.pointerPosition[0] - t[0], frame.pointerPosition[1] - t[1], frame.pointerPosition[2] - t[2]);
    glLineWidth(4);
    snap.colorParameter->setValue(look.borderColor);
    circle->wave(~uint32_t(0));
    glLineWidth(2);
    // The snap colour tells that the search has a hit; without one the circle and its centre turn
    // red.
    snap.colorParameter->setValue(frame.snapHit ? look.snapColor : rgba_float_t(1.0f, 0.25f, 0.25f, 1.0f));
    snap.centre->create(false)->wave(~uint32_t(0));
    circle->wave(~uint32_t(0));
    glPopMatrix();
}

} // namespace

void InsertRenderLine(Wizt::VRenderContext& context, const AnemonePtr& container,
                      const RenderBasin::VertexAttributePtr& coordinates, double width)
{
    RenderBasin& basin = *context.getRenderBasin();
    // Without blending by source alpha the faded colours of the hidden parts would show no
    // fainter.
    put(container, basin.createParameter("glBlendFunc", {double(GL_SRC_ALPHA), double(GL_ONE_MINUS_SRC_ALPHA)}));
    const float w = float(width);
    // The first function runs before the drawing and the second after it. The width is captured by
    // value because they run long after this function has returned.
    put(container, RenderBasin::RenderParameterPtr(new Wizt::LambdaRenderParameter(
                       [w] {
                           // Two pushes here need the two pops below: the point and line state,
                           // smoothing included, is put back so that this width does not leak into
                           // later drawing.
                           glPushAttrib(GL_POINT_BIT);
                           glPointSize(w);
                           glEnable(GL_POINT_SMOOTH);
                           glPushAttrib(GL_LINE_BIT);
                           glLineWidth(w);
                           glEnable(GL_LINE_SMOOTH);
                       },
                       [] {
                           glPopAttrib();
                           glPopAttrib();
                       })));
    put(container, coordinates);
    put(container, basin.createPainter(RenderBasin::Painter::Segments, 0));
    // Draws the same two ends again as smooth points as wide as the line, which rounds off its
    // square ends.
    put(container, basin.createPainter(RenderBasin::Painter::Points, 0));
}

void UpdateLineElement(Wizt::VRenderContext& context, const RenderBasin::ProgramPtr& program,
                       LineRenderCacheElement& element, const RenderBasin::RenderParameterPtr& frontColor,
                       const RenderBasin::RenderParameterPtr& backColor, double width,
                       const RenderBasin::VertexAttributePtr& coordinates, const LineLabelLink& label,
                       const point& translation, double labelWidth)
{
    RenderBasin& basin = *context.getRenderBasin();
    // Creators are made only where missing; the containers are then cleared and filled anew, so
    // the function serves a first build and a rebuild alike.
    makeCreator(context, element.front);
    makeCreator(context, element.back);
    makeCreator(context, element.label);

    // Where the line is seen, then where something hides it, in the fainter colour.
    const struct {
        // The members are references into the element and the arguments, so the creators made
        // above are used directly; the array must not outlive this call.
        AnemoneCreatorPtr& creator;
        // GL_LESS and GL_GEQUAL are opposites: against the same stored depth a fragment passes
        // exactly one of them, so no part of the line falls between the passes.
        unsigned depth;
        const RenderBasin::RenderParameterPtr& colour;
    } passes[] = {{element.front, GL_LESS, frontColor}, {element.back, GL_GEQUAL, backColor}};
    for (const auto& pass : passes) {
        const AnemonePtr container = pass.creator->create(false);
        container->clear();
        put(container, basin.createFlag("GL_DEPTH_TEST", true));
        put(container, depthPass(pass.depth));
        put(container, program);
        put(container, pass.colour);
        InsertRenderLine(context, container, coordinates, width);
    }

    const AnemonePtr container = element.label->create(false);
    container->clear();
    // With the depth test off the label stays readable where geometry hides the line, which is
    // also why it takes the front colour and has no fainter twin.
    put(container, basin.createFlag("GL_DEPTH_TEST", false));
    put(container, program);
    put(container, frontColor);
    put(container, basin.createParameter("glLineWidth", {labelWidth}));
    put(container, basin.createParameter("TranslationVector", {translation[0], translation[1], translation[2]}));
    putLabel(container, label);
}

void RenderLine(LineRenderCacheElement& element)
{
    // Creators that are still null are passed over, so an element that was never filled draws
    // nothing.
    for (AnemoneCreatorPtr* creator : {&element.front, &element.back, &element.label})
        if (*creator)
            (*creator)->create(false)->wave(~uint32_t(0));
}

void renderMeasureLine(Wizt::VRenderContext& context, const Wizt::FloatOrigin& floatOrigin,
                       MeasureLineRenderCaches& caches, const MeasureLineLook& look, MeasureLineFrame& frame)
{
    // Coincident points draw nothing, not even the markers; neither do points that are no numbers.
    if (!finite(frame.p0) || !finite(frame.p1) ||
        !(distanceSquared(frame.p0, frame.p1) >= std::numeric_limits<double>::epsilon()))
        return;
    if (!context.getRenderBasin())
        return;
    // Held until the frame is drawn: the modelview draws relative to the translation, so that the
    // single-precision coordinates stay small far from zero.
    const Wizt::VRenderContext::ModelViewMatrixState held =
        floatOrigin.getTranslationVector(context, frame.translation);
    // Taken only after getTranslationVector has written it. The figures come out the same from the
    // shifted points, as they are made of differences.
    const point& t = frame.translation;
    const point p0(frame.p0[0] - t[0], frame.p0[1] - t[1], frame.p0[2] - t[2]);
    const point p1(frame.p1[0] - t[0], frame.p1[1] - t[1], frame.p1[2] - t[2]);
    // A horizon of no direction has no foot point: only the connection line is drawn.
    const MeasureLineFigures figures = measureLineFigures(p0, p1, look.horizon);
    // With a horizon along z, p0 at (0, 0, 0) and p1 at (3, 4, 12), the foot is (3, 4, 0), and the
    // unit "m" gives "13.00m" for the connection, "5.00m" for the distance and "12.00m" for the
    // height.
    const MeasureLineTexts texts = measureLineTexts(figures, look.measureUnit);
    const point& foot = figures.foot;
    const bool triangle = figures.triangle;
    const LineEnds lines[3] = {{p0, p1, foot, look.connectionColor, texts.distance},
                               {foot, p1, p0, look.heightColor, texts.heightDifference},
                               {foot, p0, p1, look.distanceColor, texts.horizontalDistance}};
    // One lost container or label in any line rebuilds everything. It has to happen before
    // updateLine, which writes through the colour parameters that build creates.
    if (!intact(caches.connectionLines) || !intact(caches.heightLines) || !intact(caches.distanceLines))
        build(context, caches, look, frame, lines);

    LineRenderCache* const caches3[3] = {&caches.connectionLines, &caches.heightLines, &caches.distanceLines};
    // Runs for hidden lines too, so that they are up to date when they are switched on.
    for (int i = 0; i < 3; ++i)
        updateLine(context, *caches3[i], lines[i], look, frame.linesChanged);
    // Cleared only after all three lines have seen it; clearing it sooner would leave the later
    // ones with old ends.
    frame.linesChanged = false;

    // Without a triangle the foot is p1: the height line would have no length and the distance
    // line would lie on the connection line, so both are left out.
    const bool visible[3] = {look.connectionVisible, triangle && look.heightVisible, triangle && look.distanceVisible};
    // All borders and their labels under all coloured lines and theirs.
    for (int i = 0; i < 3; ++i)
        if (visible[i])
            RenderLine(caches3[i]->border);
    for (int i = 0; i < 3; ++i)
        if (visible[i])
            RenderLine(caches3[i]->line);

    // Comes last, after the lines have been waved, and needs snapping switched on as well as a
    // dragMode other than 0.
    if (frame.snap && frame.dragMode != 0)
        renderSnapMarkers(caches, look, frame);
}

} // namespace Gaugework
