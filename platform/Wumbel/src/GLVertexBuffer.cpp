/*
 * Keeps points with optional colours, normals and triangle indices in OpenGL buffer objects and
 * draws them through client vertex arrays. upload() stores the points as floats relative to the
 * centre of their bounding box, and draw() passes that centre to the model-view state. upload()
 * has to come first: uploadNormals() takes its size from the count stored there, and draw()
 * returns at once without points. Buffer names are made at first use and filled again by later
 * uploads until release() deletes them.
 */
#include <Wizt/GLVertexBuffer.hpp>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace Wizt {

using Eagle::PhysicalSpace::point;

GLVertexBuffer::GLVertexBuffer() = default;

GLVertexBuffer::~GLVertexBuffer()
{
    // GL calls need a context that is current on this thread, so release() is left out when there
    // is none.
    if (glXGetCurrentContext())
        release();
}

void GLVertexBuffer::release()
{
    // glDeleteBuffers ignores zeros, so buffers that were never made can stay in the list.
    const GLuint names[4] = {vertices_, colours_, indices_, normals_};
    if (vertices_ || colours_ || indices_ || normals_)
        glDeleteBuffers(4, names);
    // Zero names make a second release() do nothing and make the next upload generate new buffers.
    vertices_ = colours_ = indices_ = normals_ = 0;
    hasNormals_ = false;
    count_ = indexCount_ = 0;
}

void GLVertexBuffer::upload(const point* points, std::size_t count, const float* rgba)
{
    double lo[3], hi[3];
    // Starting from the infinities, the first point sets both corners. A NaN coordinate compares
    // false and leaves the box as it was.
    std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], points[i][k]);
            hi[k] = std::max(hi[k], points[i][k]);
        }
    // Subtracting in double keeps detail that float would lose: x values 16777217 and 16777219
    // give the centre 16777218 and the offsets -1 and 1, while 16777217 itself has no float.
    base_ = count ? point((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2) : point(0, 0, 0);
    std::vector<float> relative(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            relative[i * 3 + k] = float(points[i][k] - base_[k]);
    if (!vertices_)
        glGenBuffers(1, &vertices_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(relative.size() * sizeof(float)), relative.data(), GL_STATIC_DRAW);
    // Without colours an earlier colour buffer is kept for reuse, but draw() passes it over.
    hasColours_ = rgba != nullptr;
    if (hasColours_) {
        if (!colours_)
            glGenBuffers(1, &colours_);
        glBindBuffer(GL_ARRAY_BUFFER, colours_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * 4 * sizeof(float)), rgba, GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    count_ = count;
    // New points have no normals until they are given.
    hasNormals_ = false;
    ++uploads_;
}

void GLVertexBuffer::uploadNormals(const float* xyz)
{
    if (!normals_)
        glGenBuffers(1, &normals_);
    glBindBuffer(GL_ARRAY_BUFFER, normals_);
    // xyz must hold three floats for each point of the last upload().
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count_ * 3 * sizeof(float)), xyz, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    hasNormals_ = true;
}

void GLVertexBuffer::uploadIndices(const std::uint32_t* indices, std::size_t count)
{
    if (!indices_)
        glGenBuffers(1, &indices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count * sizeof(std::uint32_t)), indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    indexCount_ = count;
}

void GLVertexBuffer::draw(const VRenderContext& context, Primitive primitive) const
{
    if (!vertices_ || count_ == 0)
        return;
    // A named local, so that it lives until the draw calls below are done.
    VRenderContext::ModelViewMatrixState relative(context, base_);
    // Saves the client array state, so the arrays enabled here do not stay enabled for other
    // drawing code.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, the null pointer is offset 0 into it. The call takes the buffer bound
    // at that moment, so each bind must precede its pointer call.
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
    // Triangles are drawn by index only; without indices nothing is drawn.
    if (primitive == Triangles) {
        if (indices_ && indexCount_) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
            glDrawElements(GL_TRIANGLES, GLsizei(indexCount_), GL_UNSIGNED_INT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
    } else
        glDrawArrays(primitive == Points ? GL_POINTS : GL_LINES, 0, GLsizei(count_));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}

} // namespace Wizt
