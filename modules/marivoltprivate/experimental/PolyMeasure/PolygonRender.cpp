/*
 * Draws a polygon with its corners, height lines, border, fill, snap markers and labels.
 * renderPolygon is the entry: it fetches the containers, calls rebuild when frame.changed is set,
 * and then draws from what rebuild left in the caches. Geometry is stored relative to frame.origin
 * and moved into place through the modelview matrix, while the labels get world or screen
 * positions. While the polygon is unfinished drawMarkers may show the cursor and snap point; once
 * it is finished labelPass runs up to twice, with two fonts. The cached triangles, height points
 * and signed area come from one rebuild and belong together.
 */
#include "PolygonRender.hpp"

#include <fiberarrays/SimplexCell.hpp>
#include <objectmodel/Chunk.hpp>
#include <Rendova/GLFontManager.hpp>

#include <GL/gl.h>

#include <algorithm>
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
using Creator = Wizt::AnemoneCreator<Wizt::DefaultAnemoneInitializer>;

// The programs read the built-in matrices, which is why the glTranslated calls in renderPolygon
// and drawMarkers move what is drawn with them.
const char* const LineVertexText =
    "\n        void main (void)\n        {\n             vec4 vertex  = gl_ModelViewMatrix "
    "* gl_Vertex;\n             gl_Position  = gl_ProjectionMatrix * vertex;\n        "
    "}\n        ";
const char* const ColourFragmentText = "\n        uniform  vec4 color;\n        void main (void)\n        {\n      "
                                       "      gl_FragColor = color;\n        } \n        ";
// Scales the circle's points by a uniform, so a new snap radius needs no new coordinates: (1,0,0)
// with radius 0.5 lands at (0.5,0,0).
const char* const SphereVertexText =
    "\n        uniform float radius;\n        void main (void)\n        {\n            vec4 vert  = "
    "gl_ModelViewMatrix * vec4( gl_Vertex.xyz * radius, gl_Vertex.w );\n            gl_Position = "
    "gl_ProjectionMatrix * vert;\n        }\n        ";

// The size labels are made at.
const double BaseSize = 0.04;

// Skips a null container or tentacle, so callers can pass on the result of a create call without
// testing it first.
template <class T> void put(const AnemonePtr& container, const Kelbo::StrongPtr<T, Anemone::Tentacle>& tentacle)
{
    if (container && tentacle)
        container->insert(Kelbo::WeakPtrImpl<T, Anemone::Tentacle>(tentacle));
}

void putText(const AnemonePtr& container, const Anemone::TentaclePtr& label)
{
    if (container && label)
        container->insertTentacle(label->kind(), label);
}

bool finite(const point& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

point plus(const point& a, const point& b)
{
    return point(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}

// Works on its own copy and halves the alpha, 0.8 to 0.4, for the parts that lie behind other
// geometry.
rgba_float_t faded(rgba_float_t colour)
{
    colour[3] *= 0.5f;
    return colour;
}

double planeDistance(const PlanePoint& a, const PlanePoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Only what is finite is drawn; pairs go together.
std::vector<point> finitePoints(const std::vector<point>& points, std::size_t group = 1)
{
    std::vector<point> out;
    // Takes whole groups and drops a group when one of its points is not finite. With group 2 a
    // bad end removes its partner too; otherwise the segments after it would join the wrong
    // points.
    for (std::size_t i = 0; i + group <= points.size(); i += group)
        if (std::all_of(points.begin() + long(i), points.begin() + long(i + group), finite))
            out.insert(out.end(), points.begin() + long(i), points.begin() + long(i + group));
    return out;
}

// Makes the creator on first use and leaves it in the caches, so later frames ask the same one for
// the container.
AnemonePtr containerOf(Wizt::VRenderContext& context, PolygonCreatorPtr& creator)
{
    if (!creator)
        creator = PolygonCreatorPtr(new Creator(context.getRenderBasin()->getSeagrass(), AnemonePtr()));
    return creator->create(false);
}

RenderBasin::RenderParameterPtr colourParameter(RenderBasin& basin, const rgba_float_t& colour)
{
    // The name has to match the uniform in ColourFragmentText.
    return basin.createParameter("color", {colour[0], colour[1], colour[2], colour[3]});
}

// Empties the container, names it and sets its program, no lighting, blending and the depth test
// (no depth function: no test).
void setUp(RenderBasin& basin, const AnemonePtr& container, const RenderBasin::ProgramPtr& program, const char* name,
           int depthFunction)
{
    container->clear();
    container->setName(name);
    put(container, program);
    put(container, basin.createFlag("GL_LIGHTING", false));
    put(container, basin.createParameter("glBlendFunc", {double(GL_SRC_ALPHA), double(GL_ONE_MINUS_SRC_ALPHA)}));
    // 0 is free to mean "no test" because no OpenGL comparison has that value.
    if (depthFunction) {
        put(container, basin.createFlag("GL_DEPTH_TEST", true));
        put(container, depthPass(unsigned(depthFunction)));
    } else
        put(container, basin.createFlag("GL_DEPTH_TEST", false));
}

// The containers of one frame, fetched together by renderPolygon and handed to rebuild and
// drawMarkers.
struct Containers {
    AnemonePtr pointsFront, pointsBack, linesFront, linesBack, borderFront, borderBack, fillTriangles, snapMarker,
        snapSphere, clickMarker, labelContainer;
};

// Refills the caches and the containers from the frame. Colours, border type and height level are
// fixed here, so a change of these in the look, or of what makes the polygon closed, shows up
// after frame.changed is set again. The order matters: triangles first, then the height points
// they index, then the centroid from both.
void rebuild(Wizt::VRenderContext& context, PolygonRenderCaches& caches, const PolygonLook& look, PolygonFrame& frame,
             const Containers& c, bool closed)
{
    RenderBasin& basin = *context.getRenderBasin();
    frame.changed = false;
    caches.planePoints = planePoints(frame.points);
    caches.triangles.clear();
    double area = 0;
    if (closed) {
        area = signedArea(caches.planePoints);
        // The result can be ignored: on failure the list is empty, and that is what the code below
        // and renderPolygon test for.
        earClip(caches.planePoints, area < 0 ? -1 : 1, caches.triangles);
    }
    // Keeps the sign, because labelPass takes the side of the angles from it and the size for the
    // area text. An open line stores 0.
    caches.renderValue = area;

    // Starts from an empty range. If no z is finite, level comes out as NaN, and finitePoints then
    // drops all height points and vertical lines.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const point& p : frame.relativePoints)
        if (std::isfinite(p[2])) {
            low = std::min(low, p[2]);
            high = std::max(high, p[2]);
        }
    // Puts the polygon on one flat level between the lowest and highest corner: z from 2 to 6 with
    // look.height 0.5 gives 4.
    const double level = low + (high - low) * look.height;
    caches.heightPoints.clear();
    std::vector<point> verticals;
    for (const point& p : frame.relativePoints) {
        caches.heightPoints.emplace_back(p[0], p[1], level);
        // Each corner is followed by its height point; the pairs become the vertical segments, so
        // the two pushes must stay together and in step with the group of 2 below.
        verticals.push_back(p);
        verticals.push_back(caches.heightPoints.back());
    }
    // The fill's triangles index the height points; a corner outside them means no fill.
    for (const FillTriangle& t : caches.triangles)
        if (std::max({t.a, t.b, t.c}) >= caches.heightPoints.size()) {
            caches.triangles.clear();
            break;
        }
    caches.renderPoint = fillCentroid(caches.heightPoints, caches.triangles, area);

    const RenderBasin::ProgramPtr program =
        basin.createProgram(LineVertexText, ColourFragmentText, RenderBasin::ProgramPtr());
    auto coordinates = [&basin](const std::vector<point>& points) {
        return basin.createCoordinates(ChunkPtr(new Kelbo::Chunk<point>(points)));
    };
    const auto pointCoordinates = coordinates(finitePoints(frame.relativePoints));
    const auto verticalCoordinates = coordinates(finitePoints(verticals, 2));
    const auto heightCoordinates = coordinates(finitePoints(caches.heightPoints));

    // A loop adds the edge from the last corner back to the first; a strip leaves it out.
    const int border = closed ? RenderBasin::Painter::LineLoop : RenderBasin::Painter::LineStrip;
    // One row for each container. Front and back rows share coordinates but use opposite
    // comparisons, GL_LESS and GL_GEQUAL, so against the same stored depth a fragment passes
    // exactly one of them; the back row has the faded colour. The rows hold references to the
    // locals above and must not outlive this call.
    const struct {
        const AnemonePtr& container;
        const char* name;
        int depth;
        const RenderBasin::VertexAttributePtr& coordinates;
        int primitive;
        rgba_float_t colour;
    } drawn[] = {
        {c.pointsFront, "PolyMeasure_PointsFront", GL_LESS, pointCoordinates, RenderBasin::Painter::Points,
         look.pointColor},
        {c.pointsBack, "PolyMeasure_PointsBack", GL_GEQUAL, pointCoordinates, RenderBasin::Painter::Points,
         faded(look.pointColor)},
        {c.linesFront, "PolyMeasure_LinesFront", GL_LESS, verticalCoordinates, RenderBasin::Painter::Segments,
         look.heightColor},
        {c.linesBack, "PolyMeasure_LinessBack", GL_GEQUAL, verticalCoordinates, RenderBasin::Painter::Segments,
         faded(look.heightColor)},
        {c.borderFront, "PolyMeasure_PolygonBorderFront", GL_LESS, heightCoordinates, border, look.edgeColor},
        {c.borderBack, "PolyMeasure_PolygonBorderBack", GL_GEQUAL, heightCoordinates, border, faded(look.edgeColor)},
    };
    for (const auto& d : drawn) {
        setUp(basin, d.container, program, d.name, d.depth);
        put(d.container, d.coordinates);
        put(d.container, basin.createPainter(d.primitive, 0));
    }
    setUp(basin, c.clickMarker, program, "PolyMeasure_ClickPoint", GL_ALWAYS);
    // Lies at frame.zeroPoint, not at the cursor: drawMarkers translates it, so moving the cursor
    // needs no rebuild.
    put(c.clickMarker, coordinates({frame.zeroPoint}));
    put(c.clickMarker, basin.createPainter(RenderBasin::Painter::Points, 0));
    setUp(basin, c.snapMarker, program, "PolyMeasure_SnapPoints", GL_ALWAYS);
    put(c.snapMarker, coordinates(finitePoints(frame.snapPoint)));
    put(c.snapMarker, basin.createPainter(RenderBasin::Painter::Points, 0));
    // The circle is loaded once for these caches. Later rebuilds skip this block, so a change in
    // frame.circlePoints is not picked up, while radius and colour are put in again further down.
    if (!caches.renderFlags[1]) {
        const RenderBasin::ProgramPtr sphere =
            basin.createProgram(SphereVertexText, ColourFragmentText, RenderBasin::ProgramPtr());
        setUp(basin, c.snapSphere, sphere, "PolyMeasure_SnapSphere", GL_LESS);
        put(c.snapSphere, coordinates(frame.circlePoints));
        put(c.snapSphere, basin.createPainter(RenderBasin::Painter::LineLoop, 0));
        caches.renderFlags[1] = true;
    }
    // Without triangles the container keeps its former content; renderPolygon must therefore test
    // the triangle list before drawing it.
    if (!caches.triangles.empty()) {
        setUp(basin, c.fillTriangles, program, "PolyFillTriangleAnemone", 0);
        put(c.fillTriangles, heightCoordinates);
        std::vector<Fiber::TriangleCell> cells;
        for (const FillTriangle& t : caches.triangles) {
            Fiber::TriangleCell cell;
            cell[0] = t.a;
            cell[1] = t.b;
            cell[2] = t.c;
            cells.push_back(cell);
        }
        const RenderBasin::IndexAttributePtr indices =
            basin.createIndexAttribute(ChunkPtr(new Kelbo::Chunk<Fiber::TriangleCell>(cells)));
        put(c.fillTriangles, indices);
        if (indices)
            put(c.fillTriangles, indices->createPainter(RenderBasin::Painter::Triangles, 0));
    }

    // Kept in the caches because drawMarkers changes its value between two draws. renderPolygon
    // also takes it as the sign that a rebuild has happened.
    caches.renderParameters[2] = colourParameter(basin, look.outlineColor);
    put(c.clickMarker, caches.renderParameters[2]);
    for (const auto& d : drawn)
        put(d.container, colourParameter(basin, d.colour));
    if (!caches.triangles.empty())
        put(c.fillTriangles, colourParameter(basin, look.fillcolor));
    put(c.snapMarker, colourParameter(basin, look.snapColor));
    put(c.snapSphere, basin.createParameter("radius", {frame.snapRadius}));
    // A separate parameter from the click marker's, though it starts with the same colour, so that
    // drawMarkers can recolour the sphere alone.
    caches.renderParameters[1] = colourParameter(basin, look.outlineColor);
    put(c.snapSphere, caches.renderParameters[1]);
}

// Draws the snap point, if one is pending, and then the cursor's point and sphere. It needs the
// parameters that rebuild stored, and it changes colours through them instead of rebuilding the
// containers.
void drawMarkers(const PolygonRenderCaches& caches, const PolygonLook& look, const PolygonFrame& frame,
                 const Containers& c)
{
    const point& t = frame.translation;
    const RenderBasin::RenderParameterPtr& click = caches.renderParameters[2];
    const RenderBasin::RenderParameterPtr& sphere = caches.renderParameters[1];
    glMatrixMode(GL_MODELVIEW);
    if (frame.pending) {
        glPushMatrix();
        // The snap points are not relative to frame.origin, so the translation alone is taken off
        // here.
        glTranslated(-t[0], -t[1], -t[2]);
        // Two draws of the same points: 14 pixels in the outline colour, then 7 in the snap colour
        // on top, which leaves a rim. GL_ALWAYS in the container lets the second draw cover the
        // first.
        glPointSize(14);
        click->setValue(look.outlineColor);
        put(c.snapMarker, click);
        c.snapMarker->wave(~uint32_t(0));
        glPointSize(7);
        click->setValue(look.snapColor);
        c.snapMarker->wave(~uint32_t(0));
        glPopMatrix();
    }
    glPushMatrix();
    // Both containers hold geometry around their own zero, and this moves them to the cursor.
    glTranslated(frame.cursor[0] - t[0], frame.cursor[1] - t[1], frame.cursor[2] - t[2]);
    glPointSize(7);
    c.clickMarker->wave(~uint32_t(0));
    if (sphere) {
        sphere->setValue(look.outlineColor);
        glLineWidth(4);
        c.snapSphere->wave(~uint32_t(0));
        glLineWidth(2);
        // Reddish while there is no snap point, the snap colour once one is found.
        sphere->setValue(frame.snapPoint.empty() ? rgba_float_t(1.0f, 0.25f, 0.25f, 1.0f) : look.snapColor);
        c.snapSphere->wave(~uint32_t(0));
    }
    glPopMatrix();
}

// S(P): the world point's place on the viewport, at depth 0.
point screen(const Wizt::View& view, const point& world)
{
    point s = view.WorldToUnifiedScreen(world);
    s[2] = 0;
    return s;
}

// The point one unit from "from" towards "to": (0,0,0) to (3,4,0) gives (0.6,0.8,0). Coinciding
// points have no direction and give NaN.
point unitStep(const point& from, const point& to)
{
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0) || !std::isfinite(length))
        return point(NAN, NAN, NAN);
    return point(from[0] + d[0] / length, from[1] + d[1] / length, from[2] + d[2] / length);
}

// Adds the labels that the look asks for and draws them in one font, colour and line width. It
// reads points from the frame but heights, triangles and area from the caches; the size checks
// skip a label group when the two no longer match, which would otherwise index past the end.
void labelPass(Wizt::VRenderContext& context, const PolygonRenderCaches& caches, const PolygonLook& look,
               const PolygonFrame& frame, const AnemonePtr& labels, const FontPtr& font, const rgba_float_t& colour,
               double width, bool closed, bool fillShown)
{
    RenderBasin& basin = *context.getRenderBasin();
    const Wizt::View& view = context.getView();
    font->setSize(2);
    const std::size_t n = frame.points.size();
    // The number of edges: 4 corners have 4 when closed and 3 when open. The test for n keeps the
    // unsigned subtraction from wrapping at 0.
    const std::size_t m = closed ? n : (n ? n - 1 : 0);
    const std::vector<point>& h = caches.heightPoints;
    const std::vector<PlanePoint>& p = caches.planePoints;
    const point& origin = frame.origin;
    auto facing = [&](const std::string& text, const point& at, double scale, double angle, double anchor) {
        if (finite(at))
            putText(labels, Anemone::TentaclePtr(new FacingFontTentacle(font, text, at, scale, angle, anchor)));
    };

    if (look.positions)
        for (const point& q : frame.points)
            if (finite(q))
                facing(positionText(q, look.unit), screen(view, q), BaseSize * 0.5, 0, 0);

    if (look.lengths && n >= 2 && p.size() == n && h.size() == n)
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t a = i % n, b = (i + 1) % n;
            // Measured in the plane, so corners (0,0,0) and (3,4,12) are labelled 5.0.
            const double length = planeDistance(p[a], p[b]);
            if (!std::isfinite(length))
                continue;
            // Looks for the fill triangle on this edge and takes its third corner as the label's
            // reference. With triangles (0,1,2) and (2,3,0), edge 0-1 gets corner 2 and edge 2-3
            // gets corner 0. Without a match, as on an open line, it stays corner 0.
            std::size_t r = 0;
            for (const FillTriangle& t : caches.triangles) {
                const uint32_t corners[3] = {t.a, t.b, t.c};
                if (std::count(corners, corners + 3, a) && std::count(corners, corners + 3, b)) {
                    for (uint32_t k : corners)
                        if (k != a && k != b)
                            r = k;
                    break;
                }
            }
            Kelbo::StrongPtr<LineDescriptionTentacle, Anemone::Tentacle> label(new LineDescriptionTentacle);
            label->text = lengthText(length, look.unit);
            label->font = font;
            label->minScale = 0;
            label->maxScale = BaseSize;
            label->start = plus(origin, h[a]);
            label->end = plus(origin, h[b]);
            label->reference = plus(origin, h[r]);
            label->origin =
                Eagle::PhysicalSpace::vector(frame.translation[0], frame.translation[1], frame.translation[2]);
            label->sideOffset = 0.8;
            putText(labels, label);
        }

    if (look.totalLength && n > 2 && p.size() == n && !h.empty()) {
        double total = 0;
        // The modulo brings in the closing edge at i = n. Corners (0,0), (3,0), (3,4) sum to 3 + 4
        // + 5 = 12 when closed and to 7 when open.
        for (std::size_t i = 1; i <= m; ++i)
            total += planeDistance(p[i - 1], p[i % n]);
        point anchor = screen(view, plus(origin, h[0]));
        // Shifts the total by 0.06, as the first corner's position text may start at the same
        // place on the screen.
        if (look.positions)
            anchor[1] += BaseSize * 1.5;
        if (std::isfinite(total))
            facing(lengthText(total, look.unit), anchor, BaseSize * 1.25, 0, 0);
    }

    if (look.angles && n > 2 && p.size() == n && h.size() == n) {
        // An open line has area 0 and so takes +1: a right-angle turn to the left then reads 90
        // and one to the right 270.
        const double s = caches.renderValue < 0 ? -1 : 1;
        // Open lines have no angle at their two ends: 4 corners give 4 angles when closed, but 2,
        // at corners 1 and 2, when open.
        const std::size_t k = closed ? n : n - 2;
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t a = i % n, b = (i + 1) % n, c = (i + 2) % n;
            double degrees = 0;
            if (!cornerAngle(p[a], p[b], p[c], s, degrees))
                continue;
            const point hb = plus(origin, h[b]);
            // The angle's value comes from the plane, but the label's direction must follow the
            // edges as they appear on the screen, hence a unit step along each edge is projected.
            const point sb = screen(view, hb), sa = screen(view, unitStep(hb, plus(origin, h[a]))),
                        sc = screen(view, unitStep(hb, plus(origin, h[c])));
            AngleLabelPlace place{};
            if (!placeAngleLabel({sb[0], sb[1]}, {sa[0], sa[1]}, {sc[0], sc[1]}, degrees, s, place))
                continue;
            facing(angleText(degrees), point(place.x, place.y, 0), BaseSize * 0.75, place.rotation, place.anchor);
        }
    }

    // renderPoint is relative to the origin like the height points, so the origin is added before
    // projecting. Anchor 0.5 centres the text on the centroid.
    if (fillShown && look.area && std::fabs(caches.renderValue) > 0)
        facing(areaText(std::fabs(caches.renderValue), look.unit), screen(view, plus(origin, caches.renderPoint)),
               BaseSize * 1.25, 0, 0.5);

    const RenderBasin::ProgramPtr program =
        basin.createProgram(LineVertexText, ColourFragmentText, RenderBasin::ProgramPtr());
    if (program) {
        put(labels, basin.createFlag("GL_DEPTH_TEST", false));
        put(labels, program);
        put(labels, colourParameter(basin, colour));
        put(labels, basin.createParameter("glLineWidth", {width}));
    }
    labels->wave(~uint32_t(0));
}

} // namespace

// Draws one frame; it does nothing without a render basin. It clears frame.changed through rebuild
// and writes frame.translation, so the frame is both input and output. The caches must be kept
// between calls, as frames without a change draw from them.
void renderPolygon(Wizt::VRenderContext& context, const Wizt::FloatOrigin& floatOrigin, PolygonRenderCaches& caches,
                   const PolygonLook& look, PolygonFrame& frame)
{
    if (!context.getRenderBasin())
        return;
    // Held until the frame is drawn: the modelview draws relative to the translation.
    const Wizt::VRenderContext::ModelViewMatrixState held =
        floatOrigin.getCoordinateTranslation(context, frame.translation);
    const std::size_t n = frame.points.size();
    // Needs three corners and a finished polygon besides the look's wish, so an unfinished one is
    // drawn as an open line without fill.
    const bool closed = n >= 3 && frame.finished && look.closed;
    const Containers c{containerOf(context, caches.pointsFront),   containerOf(context, caches.pointsBack),
                       containerOf(context, caches.linesFront),    containerOf(context, caches.linesBack),
                       containerOf(context, caches.borderFront),   containerOf(context, caches.borderBack),
                       containerOf(context, caches.fillTriangles), containerOf(context, caches.snapMarker),
                       containerOf(context, caches.snapSphere),    containerOf(context, caches.clickMarker),
                       containerOf(context, caches.labelContainer)};
    if (frame.changed)
        rebuild(context, caches, look, frame, c, closed);
    const bool fillShown = closed && look.fill && !caches.triangles.empty();

    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glLineWidth(3);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const point& t = frame.translation;
    // Moves origin-relative geometry to its place relative to the translation: an origin x of
    // 5000010 and a translation of 5000000 leave a shift of 10, which keeps the matrix entries
    // small.
    glTranslated(frame.origin[0] - t[0], frame.origin[1] - t[1], frame.origin[2] - t[2]);
    // Comes before points and lines so that they end up on top. With its depth test off the fill
    // writes no depth either, so it cannot hide them.
    if (fillShown)
        c.fillTriangles->wave(~uint32_t(0));
    glPointSize(10);
    for (const AnemonePtr* container :
         {&c.pointsFront, &c.pointsBack, &c.borderFront, &c.borderBack, &c.linesFront, &c.linesBack})
        (*container)->wave(~uint32_t(0));
    glPopMatrix();

    // The last test guards against caches that rebuild has not filled yet, since drawMarkers uses
    // that parameter without checking it.
    if (frame.snap && !frame.finished && frame.firstButtonHeld && caches.renderParameters[2])
        drawMarkers(caches, look, frame, c);

    if (!frame.finished)
        return;
    // Cleared once per frame, ahead of both passes, because labelPass itself just adds labels.
    c.labelContainer->clear();
    c.labelContainer->setName("FontAnemone");
    Wizt::GLFontManager* manager = Wizt::GLFontManagerCreator::getFontManager();
    FontPtr labelFont(caches.labelFont);
    // Made on first use and again whenever the cached link yields no font; without a manager this
    // pass is skipped.
    if (!labelFont && manager) {
        labelFont = manager->createFont(1, 0, Wizt::GLFontManager::Outline);
        caches.labelFont = FontLink(labelFont);
    }
    if (labelFont)
        labelPass(context, caches, look, frame, c.labelContainer, labelFont, look.outlineColor, 3.0, closed, fillShown);
    Kelbo::StrongPtr<OutlinedPolygonFont, Wizt::VRenderContext::Font> outlined(caches.outlinedLabelFont);
    if (!outlined && manager) {
        outlined = Kelbo::StrongPtr<OutlinedPolygonFont, Wizt::VRenderContext::Font>(new OutlinedPolygonFont);
        caches.outlinedLabelFont = Kelbo::WeakPtrImpl<OutlinedPolygonFont, Wizt::VRenderContext::Font>(outlined);
    }
    // The second pass repeats the same labels in the edge colour with width 1, after the first
    // drew them in the outline colour with width 3.
    if (outlined)
        labelPass(context, caches, look, frame, c.labelContainer, FontPtr(outlined), look.edgeColor, 1.0, closed,
                  fillShown);
}

} // namespace Gaugework
