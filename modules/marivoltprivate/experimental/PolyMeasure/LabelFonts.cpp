/*
 * Draws text labels with OpenGL, either along a line in space or at a fixed place on the screen,
 * and formats the numbers for them. Both tentacles read the current projection, work out a place
 * in screen units of -1..1, enter a LabelFrame that replaces the matrices while it lives, and let
 * the font draw. x is multiplied by the aspect factor while lengths and angles are measured, and
 * the frame divides it out again. Input that is missing, not finite or without extent ends in
 * nothing drawn.
 */
#include "LabelFonts.hpp"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Gaugework {

using Eagle::PhysicalSpace::point;

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(const Vec3& p, const Vec3& q)
{
    return {p.x + q.x, p.y + q.y, p.z + q.z};
}
Vec3 operator-(const Vec3& p, const Vec3& q)
{
    return {p.x - q.x, p.y - q.y, p.z - q.z};
}
Vec3 operator*(const Vec3& p, double t)
{
    return {p.x * t, p.y * t, p.z * t};
}

bool finite(const Vec3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// M times (p - origin, 1), without the division by w.
Vec3 toEye(const double* m, const point& p, const Eagle::PhysicalSpace::vector& origin)
{
    // OpenGL stores matrices by column, so m[12] to m[14] are the translation. The origin is
    // subtracted in double precision before the matrix is applied.
    const double x = p[0] - origin[0], y = p[1] - origin[1], z = p[2] - origin[2];
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// The current projection and its aspect factor P[5]/P[0]; false when they are of no use.
bool readProjection(double* p, double& aspect)
{
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    if (!std::all_of(p, p + 16, [](double v) { return std::isfinite(v); }))
        return false;
    aspect = p[5] / p[0];
    // Also catches P[0] = 0, which makes the quotient infinite or not a number. With P[0] = 1 and
    // P[5] = 1.5 the factor is 1.5.
    return std::isfinite(aspect) && aspect != 0;
}

// The label's screen frame: while it lives the projection is the identity scaled by (1/a, 1, 1)
// and the modelview the identity; both come back when it goes, with the matrix mode GL_MODELVIEW.
class LabelFrame {
public:
    explicit LabelFrame(double aspect)
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Undoes the aspect factor in x, so that text keeps its proportions when rotated.
        glScalef(float(1.0 / aspect), 1.0f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    ~LabelFrame()
    {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    LabelFrame(const LabelFrame&) = delete;
    LabelFrame& operator=(const LabelFrame&) = delete;
};

struct Box {
    float llx = 0, lly = 0, llz = 0, urx = 0, ury = 0, urz = 0;
};

Box boxOf(Wizt::VRenderContext::Font& font, const char* text)
{
    Box b;
    font.getBBox(text, b.llx, b.lly, b.llz, b.urx, b.ury, b.urz);
    return b;
}

// Moves Q along the segment toward T until it lies within -1..1, first in x, then in y.
void clampToward(Vec3& q, const Vec3& t)
{
    // Pointers to members let one loop treat x and y alike, with the other coordinate following.
    double Vec3::*axes[2] = {&Vec3::x, &Vec3::y};
    for (int k = 0; k < 2; ++k) {
        double Vec3::*axis = axes[k];
        double Vec3::*other = axes[1 - k];
        if (!(q.*axis < -1 || q.*axis > 1))
            continue;
        const double bound = q.*axis < -1 ? -1.0 : 1.0;
        // The share of the way to t: from (3, 3) toward (0, 0) f is (3-1)/(3-0) = 2/3, and y
        // becomes 3 * 1/3 = 1. If both points have the same x outside the range, f is infinite and
        // activate() drops the label at its next finite() check.
        const double f = (q.*axis - bound) / (q.*axis - t.*axis);
        q.*axis = bound;
        q.*other = q.*other * (1 - f) + t.*other * f;
        q.z = q.z * (1 - f) + t.z * f;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
OutlinedPolygonFont::OutlinedPolygonFont()
{
    // Without a font manager both fonts stay empty: render() draws nothing and getBBox() gives a
    // box of no width.
    if (Wizt::GLFontManager* manager = Wizt::GLFontManagerCreator::getFontManager()) {
        outlineFont = manager->createFont(1, 0, Wizt::GLFontManager::Outline);
        polygonFont = manager->createFont(1, 0, Wizt::GLFontManager::Filled);
    }
}

OutlinedPolygonFont::~OutlinedPolygonFont() = default;

void OutlinedPolygonFont::render(const char* text)
{
    if (outlineFont) {
        GLint mode = GL_MODELVIEW;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glMatrixMode(GL_MODELVIEW);
        // Whatever the outline does to the modelview is undone, so the filled letters start at the
        // same place.
        glPushMatrix();
        outlineFont->render(text);
        // Set again because the font may have changed the mode, and the pop acts on the current
        // one.
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GLenum(mode));
    }
    if (polygonFont)
        polygonFont->render(text);
}

void OutlinedPolygonFont::getBBox(const char* text, float& llx, float& lly, float& llz, float& urx, float& ury,
                                  float& urz)
{
    llx = lly = llz = urx = ury = urz = 0;
    if (polygonFont)
        polygonFont->getBBox(text, llx, lly, llz, urx, ury, urz);
}

void OutlinedPolygonFont::setSize(int size)
{
    if (outlineFont)
        outlineFont->setSize(size);
    if (polygonFont)
        polygonFont->setSize(size);
}

void OutlinedPolygonFont::setDepth(float depth)
{
    if (outlineFont)
        outlineFont->setDepth(depth);
    if (polygonFont)
        polygonFont->setDepth(depth);
}

// ---------------------------------------------------------------------------------------------
LineDescriptionTentacle::LineDescriptionTentacle() = default;
LineDescriptionTentacle::~LineDescriptionTentacle() = default;

// Brings both ends and the reference point to the screen, cuts the line to its visible part and
// lays the text on its middle. Returns true on every path, also when nothing is drawn.
bool LineDescriptionTentacle::activate(const Wizt::Anemone&)
{
    if (!font)
        return true;
    double m[16], p[16], aspect = 1;
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    if (!readProjection(p, aspect))
        return true;
    Vec3 a = toEye(m, start, origin), b = toEye(m, end, origin), r = toEye(m, reference, origin);
    if (!finite(a) || !finite(b) || !finite(r))
        return true;

    // A perspective view is clipped at its near plane z = -d; an orthographic one is not clipped.
    if (p[15] == 0) {
        // Near distance from the matrix: near 1 and far 3 give P[10] = -2 and P[14] = -3, so d =
        // -3 / -3 = 1.
        const double d = p[14] / (p[10] - 1.0);
        if (!std::isfinite(d))
            return true;
        // Positive means nearer than the near plane: z = -0.5 with d = 1 gives 0.5.
        const double u = d + a.z, v = d + b.z;
        if (u >= 0 && v >= 0)
            return true; // both ends behind the near plane
        Vec3 kept = a;
        if (u > 0) {
            kept = b;
            // Moves the end onto the plane: u = 0.5 and v = -2 give the share 0.2, so z goes from
            // -0.5 to -1 when b lies at -3.
            a = a + (b - a) * (-u / (v - u));
        } else if (v > 0)
            b = b + (a - b) * (-v / (u - v));
        // The reference point is pulled toward an end that was not cut, as it is projected too and
        // has to lie in front.
        if (d + r.z > 0)
            r = r + (kept - r) * (-(d + r.z) / ((d + kept.z) - (d + r.z)));
    }

    // Onto the square -1..1 (x, y) with the depth from 0 to 1.
    static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static const GLint viewport[4] = {-1, -1, 2, 2};
    for (Vec3* q : {&a, &b, &r})
        if (gluProject(q->x, q->y, q->z, identity, p, viewport, &q->x, &q->y, &q->z) != GL_TRUE)
            return true;
    clampToward(a, b);
    clampToward(b, a);
    // Makes x and y equal units, so that length and angle are those seen on the screen.
    a.x *= aspect;
    b.x *= aspect;
    r.x *= aspect;
    if (!finite(a) || !finite(b) || !finite(r))
        return true;

    const double dx = b.x - a.x, dy = b.y - a.y;
    const double mx = a.x + dx / 2, my = a.y + dy / 2, z = a.z + (b.z - a.z) * 0.5;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a length that is not a number is refused too.
    if (!(length > 1e-12))
        return true; // no direction to lie along
    const double sx = std::signbit(dx) ? -1.0 : 1.0;
    // +1 when the reference lies to the left of the direction from a to b, else -1.
    const double sr = std::signbit(dx * (r.y - a.y) - dy * (r.x - a.x)) ? -1.0 : 1.0;
    const double phi = std::acos(std::max(-1.0, std::min(1.0, dy / length)));

    const Box box = boxOf(*font, text.c_str());
    const double width = double(box.urx) - double(box.llx);
    if (!(width > 0))
        return true;
    // Stretches the text to the line within the limits: width 4 on length 1 gives 0.25. minScale
    // wins if the limits cross.
    const double s = std::max(minScale, std::min(maxScale, length / width));
    if (!std::isfinite(s) || !std::isfinite(sideOffset))
        return true;
    const long double pi = 3.14159265358979323846264338327950288L;
    // Keeps the text within -90..90 degrees and so never upside down: (1, 1) gives 45, and (-1, 1)
    // gives -45, not 135.
    const long double degrees = (90.0L - std::fabs(static_cast<long double>(phi) * 180.0L / pi)) * sx;

    LabelFrame frame(aspect);
    glTranslatef(float(mx), float(my), float(z));
    glScalef(float(s), float(s), float(s));
    glRotatef(float(degrees), 0.0f, 0.0f, 1.0f);
    // Centres the text and shifts it by sideOffset heights. For a line to the right with the
    // reference above it, sr * sx is 1 and a positive offset moves the text below, away from the
    // reference; 0 leaves it on the line.
    glTranslatef(float((box.llx - box.urx) * 0.5), float((box.lly - box.ury) * (sr * sx * sideOffset + 0.5)), 0.0f);
    font->render(text.c_str());
    return true;
}

bool LineDescriptionTentacle::deactivate(const Wizt::Anemone&)
{
    return true;
}

// ---------------------------------------------------------------------------------------------
FacingFontTentacle::FacingFontTentacle(const FontPtr& font, const std::string& text, const point& position,
                                       double scale, double angle, double alignX)
    : text(text), position(position), scale(scale), angle(angle), alignX(alignX), font(font)
{
    // The parameter hides the member of the same name, hence this->font.
    if (this->font)
        this->font->setSize(2);
}

FacingFontTentacle::~FacingFontTentacle() = default;

bool FacingFontTentacle::activate(const Wizt::Anemone&)
{
    if (!font)
        return true;
    double p[16], aspect = 1;
    if (!readProjection(p, aspect))
        return true;
    const Box box = boxOf(*font, text.c_str());
    const double values[] = {position[0], position[1], position[2], scale, angle, alignX, alignY, depthOffset};
    if (!(double(box.urx) - double(box.llx) > 0) ||
        !std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); }))
        return true;

    LabelFrame frame(aspect);
    // The position runs from 0 to 1 across the view: 0.5 gives 0, the middle, and 1 gives aspect,
    // which the frame scales back to the right edge.
    glTranslatef(float((2 * position[0] - 1) * aspect), float(2 * position[1] - 1), float(position[2]));
    glScalef(float(scale), float(scale), float(scale));
    glRotatef(float(angle), 0.0f, 0.0f, 1.0f);
    // alignX 0 leaves the text's origin at the position; for a box starting at 0, 0.5 centres it
    // and 1 lets it end there.
    glTranslatef(float((box.llx - box.urx) * alignX), float((box.lly - box.ury) * alignY), float(depthOffset));
    font->render(text.c_str());
    return true;
}

bool FacingFontTentacle::deactivate(const Wizt::Anemone&)
{
    return true;
}

// ---------------------------------------------------------------------------------------------
std::string formatFixed(double value, int decimals)
{
    // Fixed notation of the largest double has 309 digits before the point.
    char text[400];
    // With at most 30 decimals the longest result is sign, 309 digits, point and 30 digits, 341
    // characters, so it fits. The point does not depend on the locale.
    const auto result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, std::max(0, std::min(decimals, 30)));
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

} // namespace Gaugework
