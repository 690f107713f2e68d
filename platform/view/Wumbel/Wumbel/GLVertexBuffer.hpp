#pragma once
// Points on the GPU: uploaded once per data change as floats relative to a base point of their
// own, drawn with a double matrix that carries the base. Kept per GL context; the render basin of
// the measuring tools draws through it as the display objects do.
#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/VRenderContext.hpp>
#include <qtarn/Export.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Wizt {

class QTARN_API GLVertexBuffer {
public:
    GLVertexBuffer();
    // Frees the buffers when a GL context is current (the one that made them).
    ~GLVertexBuffer();
    GLVertexBuffer(const GLVertexBuffer&) = delete;
    GLVertexBuffer& operator=(const GLVertexBuffer&) = delete;

    // Replaces the points (and, when given, their colours, four floats each). The base is the
    // middle of the points' box, so the floats stay small.
    void upload(const Eagle::PhysicalSpace::point* points, std::size_t count, const float* rgba = nullptr);
    // New colours for the uploaded points, four floats each; the points stay as they are.
    void uploadColours(const float* rgba);
    // Triangles over the uploaded points, three indices each.
    void uploadIndices(const std::uint32_t* indices, std::size_t count);
    // A unit normal per uploaded point, three floats each, for lit drawing.
    void uploadNormals(const float* xyz);

    enum Primitive { Points, Lines, Triangles, LineStrip, LineLoop };
    // Draws in the context's view; triangles need indices.
    void draw(const VRenderContext& context, Primitive primitive) const;
    // Indices [first, first + count) of the uploaded ones.
    struct Range {
        std::size_t first;
        std::size_t count;
    };
    // Draws the points that the ranges of the uploaded indices name, in one call, in the context's
    // view; a range beyond the indices is left out.
    void drawRanges(const VRenderContext& context, Primitive primitive, const std::vector<Range>& ranges) const;
    // Draws in the current GL matrices (the base added to the modelview), through the indices
    // uploaded to `indices` when given (all of them must name uploaded points), else every point
    // in order.
    void drawHere(Primitive primitive, const GLVertexBuffer* indices = nullptr) const;

    std::size_t size() const { return count_; }
    std::size_t indexCount() const { return indexCount_; }
    const Eagle::PhysicalSpace::point& base() const { return base_; }
    // How many times points were uploaded.
    std::size_t uploads() const { return uploads_; }

    void release();

private:
    void drawArrays(Primitive primitive, const GLVertexBuffer* indices,
                    const std::vector<Range>* ranges = nullptr) const;

    unsigned vertices_ = 0;
    unsigned colours_ = 0;
    unsigned indices_ = 0;
    unsigned normals_ = 0;
    std::size_t count_ = 0;
    std::size_t indexCount_ = 0;
    std::size_t uploads_ = 0;
    bool hasColours_ = false;
    bool hasNormals_ = false;
    Eagle::PhysicalSpace::point base_{0, 0, 0};
};

} // namespace Wizt
