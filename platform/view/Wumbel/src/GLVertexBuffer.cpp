/*
 * Holds points in GL buffers as floats relative to the centre of their box, and draws them with
 * the centre put back through the modelview matrix in double. `upload` comes first, since it sets
 * the point count by which colours and normals are measured; indices are counted apart and outlast
 * a new upload. `draw` and `drawRanges` load the view's own matrices, whereas `drawHere` adds to
 * the current ones, and the three end in `drawArrays`.
 */
#include <Wumbel/GLVertexBuffer.hpp>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace Wizt {

using Eagle::PhysicalSpace::point;

namespace {
// Fills the buffer (made on first use) of the target with the bytes.
void fill(unsigned& buffer, GLenum target, std::size_t bytes, const void* data)
{
    // A buffer name is reused once made, so a repeated upload only replaces the contents.
    if (!buffer)
        glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(target, 0);
}
} // namespace

GLVertexBuffer::GLVertexBuffer() = default;

GLVertexBuffer::~GLVertexBuffer()
{
    // Deleting buffers is a GL call and needs a current context, so without one the release is
    // skipped.
    if (glXGetCurrentContext())
        release();
}

void GLVertexBuffer::release()
{
    const GLuint names[4] = {vertices_, colours_, indices_, normals_};
    // GL ignores zeros among the names, so one call serves however many buffers were made.
    if (vertices_ || colours_ || indices_ || normals_)
        glDeleteBuffers(4, names);
    vertices_ = colours_ = indices_ = normals_ = 0;
    hasNormals_ = false;
    count_ = indexCount_ = 0;
}

void GLVertexBuffer::upload(const point* points, std::size_t count, const float* rgba)
{
    double lo[3], hi[3];
    // Starting from the infinities lets the first point set both bounds; without points they stay
    // infinite, which is why the base falls back to zero below.
    std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], points[i][k]);
            hi[k] = std::max(hi[k], points[i][k]);
        }
    // Subtracting the centre in double keeps the detail that float would lose. With x from 1000000
    // to 1000010 the base is 1000005 and the stored values run from -5 to 5, while floats near
    // 1000000 lie 0.0625 apart.
    base_ = count ? point((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2) : point(0, 0, 0);
    std::vector<float> relative(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            relative[i * 3 + k] = float(points[i][k] - base_[k]);
    fill(vertices_, GL_ARRAY_BUFFER, relative.size() * sizeof(float), relative.data());
    // Without colours an older colour buffer is kept for reuse but no longer drawn with.
    hasColours_ = rgba != nullptr;
    if (hasColours_)
        fill(colours_, GL_ARRAY_BUFFER, count * 4 * sizeof(float), rgba);
    count_ = count;
    // New points have no normals until they are given.
    hasNormals_ = false;
    ++uploads_;
}

void GLVertexBuffer::uploadColours(const float* rgba)
{
    // `rgba` must hold four floats for each point of the last `upload`; the size comes from
    // `count_`, not from the caller.
    fill(colours_, GL_ARRAY_BUFFER, count_ * 4 * sizeof(float), rgba);
    hasColours_ = true;
}

void GLVertexBuffer::uploadNormals(const float* xyz)
{
    // Three floats a point, again by `count_`. This has to follow each `upload`, which switches
    // the normals off.
    fill(normals_, GL_ARRAY_BUFFER, count_ * 3 * sizeof(float), xyz);
    hasNormals_ = true;
}

void GLVertexBuffer::uploadIndices(const std::uint32_t* indices, std::size_t count)
{
    fill(indices_, GL_ELEMENT_ARRAY_BUFFER, count * sizeof(std::uint32_t), indices);
    indexCount_ = count;
}

void GLVertexBuffer::draw(const VRenderContext& context, Primitive primitive) const
{
    if (!vertices_ || count_ == 0)
        return;
    VRenderContext::ModelViewMatrixState relative(context, base_);
    // Triangles are drawn only through indices here.
    if (primitive == Triangles && !(indices_ && indexCount_))
        return;
    // Only triangles use the indices; the other primitives take the points in stored order even
    // when indices were uploaded.
    drawArrays(primitive, primitive == Triangles ? this : nullptr);
}

void GLVertexBuffer::drawRanges(const VRenderContext& context, Primitive primitive,
                                const std::vector<Range>& ranges) const
{
    if (!vertices_ || count_ == 0 || !indices_ || ranges.empty())
        return;
    VRenderContext::ModelViewMatrixState relative(context, base_);
    drawArrays(primitive, this, &ranges);
}

void GLVertexBuffer::drawHere(Primitive primitive, const GLVertexBuffer* indices) const
{
    // `indices` may belong to another buffer object, so its own index buffer and count are checked
    // here, not this object's.
    if (!vertices_ || count_ == 0 || (indices && !(indices->indices_ && indices->indexCount_)))
        return;
    // The matrix mode is saved because the push and the translation must act on the modelview
    // whatever mode the caller was in.
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(base_[0], base_[1], base_[2]);
    drawArrays(primitive, indices);
    glPopMatrix();
    glMatrixMode(GLenum(mode));
}

void GLVertexBuffer::drawArrays(Primitive primitive, const GLVertexBuffer* indices,
                                const std::vector<Range>* ranges) const
{
    // Indexed by `Primitive`, so the order here must match that enum.
    static const GLenum modes[] = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_LINE_STRIP, GL_LINE_LOOP};
    // Saves the array pointers and enabled arrays, so the changes below do not leak into the
    // caller's drawing.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, the null pointer means offset 0 in it. The pointer call latches the
    // buffer bound at that moment, hence each array binds its own just before.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    if (hasColours_) {
        glBindBuffer(GL_ARRAY_BUFFER, colours_);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, nullptr);
    }
    if (hasNormals_) {
        glBindBuffer(GL_ARRAY_BUFFER, normals_);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, nullptr);
    }
    if (indices && ranges) {
        std::vector<GLsizei> counts;
        std::vector<const void*> offsets;
        // Ranges that are empty or pass the end are dropped. The test subtracts because `first +
        // count` could overflow: of 12 indices, a range from 9 may have 3, but 4 is more than 12 -
        // 9 and is left out.
        for (const Range& r : *ranges)
            if (r.count > 0 && r.first <= indices->indexCount_ && r.count <= indices->indexCount_ - r.first) {
                counts.push_back(GLsizei(r.count));
                // Offsets are in bytes: a range starting at index 9 begins at byte 36.
                offsets.push_back(reinterpret_cast<const void*>(r.first * sizeof(std::uint32_t)));
            }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->indices_);
        glMultiDrawElements(modes[primitive], counts.data(), GL_UNSIGNED_INT, offsets.data(), GLsizei(counts.size()));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else if (indices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->indices_);
        glDrawElements(modes[primitive], GLsizei(indices->indexCount_), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else
        glDrawArrays(modes[primitive], 0, GLsizei(count_));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}

} // namespace Wizt
