/*
 * Draws text from a table of glyph polylines in immediate-mode GL and logs the drawings on
 * request. Fonts made by createFont() keep a reference to their manager; render() walks the
 * strokes in grid units, scales them by unit() and emits line strips or triangles. While recording
 * is on, render() first hands the text and the current GL state to record(), and takeRecordings()
 * empties that log. The mutex covers the flag and the log, not a font's size. Rendering needs a
 * current GL context.
 */
#include <Rendova/GLFontManager.hpp>

#include "StrokeGlyphs.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace Wizt {

namespace {

// Half the width of a filled stroke, in grid units.
constexpr float FilledHalfWidth = 0.4f;

// Does not own its manager, which must outlive the font. The kind is fixed at creation, while the
// size may change between renders.
class StrokeFont : public VRenderContext::Font {
public:
    StrokeFont(GLFontManager& manager, int kind) : manager_(manager), kind_(kind) {}

    void render(const char* text) override;
    void getBBox(const char* text, float& llx, float& lly, float& llz, float& urx, float& ury, float& urz) override;
    void setSize(int size) override { size_ = size; }
    void setDepth(float depth) override { depth_ = depth; } // kept; the glyphs are flat

private:
    // Text units per grid unit.
    float unit() const { return float(size_) / (2.0f * StrokeGlyphs::CapHeight); }
    // Emits two triangles, so it belongs between glBegin(GL_TRIANGLES) and glEnd().
    void strokeLine(float x0, float y0, float x1, float y1) const;

    GLFontManager& manager_;
    const int kind_;
    int size_ = 2;
    float depth_ = 0;
};

// Calls `vertex(x, y, first)` in grid units for every point of every polyline of the text, `first`
// telling where a polyline begins, and `end()` after each.
template <class Vertex, class End> void walk(const char* text, Vertex vertex, End end)
{
    // Counts bytes, including those without a glyph, so a UTF-8 letter of two bytes takes two
    // columns.
    int column = 0;
    for (const char* c = text; *c; ++c, ++column) {
        const char* s = StrokeGlyphs::strokes(static_cast<unsigned char>(*c));
        if (!s)
            continue;
        const float base = float(column * StrokeGlyphs::Advance);
        while (*s) {
            bool first = true;
            for (; s[0] && s[0] != ' ' && s[1]; s += 2) {
                // With the baseline at 2, the pair "48" in column 1 becomes x = 6 + 4 = 10 and y =
                // 8 - 2 = 6.
                vertex(base + float(s[0] - '0'), float(s[1] - '0' - StrokeGlyphs::Baseline), first);
                first = false;
            }
            end();
            while (*s == ' ')
                ++s;
        }
    }
}

void StrokeFont::strokeLine(float x0, float y0, float x1, float y1) const
{
    // A band around the segment, lengthened by the half width so that strokes meet at corners.
    const float h = FilledHalfWidth;
    float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
        dx /= length;
        dy /= length;
    } else {
        // Two equal points have no direction. Any unit vector avoids the division by zero and
        // turns the dot into a square of 0.8 grid units.
        dx = 0;
        dy = 1;
    }
    const float ax = x0 - dx * h, ay = y0 - dy * h, bx = x1 + dx * h, by = y1 + dy * h;
    // The normal, as long as the half width. A segment from (0, 0) to (4, 0) becomes a band from
    // (-0.4, -0.4) to (4.4, 0.4).
    const float nx = -dy * h, ny = dx * h;
    const float u = unit();
    glVertex2f((ax + nx) * u, (ay + ny) * u);
    glVertex2f((ax - nx) * u, (ay - ny) * u);
    glVertex2f((bx - nx) * u, (by - ny) * u);
    glVertex2f((ax + nx) * u, (ay + ny) * u);
    glVertex2f((bx - nx) * u, (by - ny) * u);
    glVertex2f((bx + nx) * u, (by + ny) * u);
}

void StrokeFont::render(const char* text)
{
    if (!text)
        return;
    if (manager_.isRecording()) {
        GLFontManager::Rendering r;
        r.text = text;
        r.kind = kind_;
        r.size = size_;
        // GL allows no glGet calls between glBegin and glEnd, so the state is read before the
        // drawing starts.
        glGetDoublev(GL_MODELVIEW_MATRIX, r.modelView.data());
        glGetDoublev(GL_PROJECTION_MATRIX, r.projection.data());
        glGetFloatv(GL_LINE_WIDTH, &r.lineWidth);
        glGetIntegerv(GL_CURRENT_PROGRAM, &r.program);
        manager_.record(std::move(r));
    }
    const float u = unit();
    if (kind_ == GLFontManager::Outline) {
        bool open = false;
        walk(
            text,
            [u, &open](float x, float y, bool first) {
                if (first) {
                    glBegin(GL_LINE_STRIP);
                    open = true;
                }
                glVertex2f(x * u, y * u);
            },
            [&open] {
                // walk() calls this even after a polyline without points, where no glBegin was
                // made.
                if (open)
                    glEnd();
                open = false;
            });
        return;
    }
    // Triangles are independent of one another, so one block serves the whole text, unlike the
    // strips above.
    glBegin(GL_TRIANGLES);
    float px = 0, py = 0;
    walk(
        text,
        [this, &px, &py](float x, float y, bool first) {
            // The first point only sets the start, so separate polylines are not joined.
            if (!first)
                strokeLine(px, py, x, y);
            px = x;
            py = y;
        },
        [] {});
    glEnd();
}

void StrokeFont::getBBox(const char* text, float& llx, float& lly, float& llz, float& urx, float& ury, float& urz)
{
    llx = lly = llz = urx = ury = urz = 0;
    const std::size_t n = text ? std::strlen(text) : 0;
    if (n == 0)
        return;
    const float u = unit();
    // The last character counts with its cell, the others with their advance: six characters at
    // size 2 give (5 * 6 + 4) / 6, about 5.67. An empty text has returned above, as n - 1 would
    // wrap around.
    urx = float((n - 1) * StrokeGlyphs::Advance + StrokeGlyphs::Width) * u;
    ury = float(StrokeGlyphs::CapHeight) * u;
    if (kind_ == GLFontManager::Filled) {
        const float h = FilledHalfWidth * u;
        llx -= h;
        lly -= h;
        urx += h;
        ury += h;
    }
}

} // namespace

GLFontManager::FontPtr GLFontManager::createFont(int family, int style, int kind)
{
    if (family != 1 || style != 0 || (kind != Filled && kind != Outline))
        return FontPtr();
    return FontPtr(new StrokeFont(*this, kind));
}

// Switching off keeps the log, which can still be taken afterwards.
void GLFontManager::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

bool GLFontManager::isRecording() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recording_;
}

std::vector<GLFontManager::Rendering> GLFontManager::takeRecordings()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Rendering> out;
    out.swap(recordings_);
    return out;
}

void GLFontManager::record(Rendering rendering)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Asked again under the lock, because recording may have been switched off since render()
    // looked.
    if (recording_)
        recordings_.push_back(std::move(rendering));
}

GLFontManager* GLFontManagerCreator::getFontManager()
{
    // Never destroyed: fonts held by objects that outlive the statics still reach it.
    static GLFontManager* manager = new GLFontManager;
    return manager;
}

} // namespace Wizt
