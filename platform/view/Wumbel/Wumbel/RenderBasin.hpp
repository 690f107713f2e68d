#pragma once
// The render basin of one GL context: it makes the tentacles that render objects put into their
// containers (Wizt::Anemone) and keeps what is worth sharing, the programs by their text.
//
// Every operation that talks to GL runs with the basin's context current. A tentacle applies its
// state when its container waves and undoes it afterwards, so nothing set here leaks into the
// drawing of other objects. Bad input (a text that does not compile, an unknown name or primitive,
// a chunk of the wrong element type) gives an empty reference, with one line through Vprintf.
#include <Kelbo/ChunkBase.hpp>
#include <Wumbel/Anemone.hpp>
#include <Wumbel/GLVertexBuffer.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Wizt {

class QTARN_API RenderBasin : public Kelbo::ReferenceBase<RenderBasin> {
public:
    // Kind numbers of the basin's tentacles.
    enum Kind { ProgramKind = 1, FlagKind = 2, ParameterKind = 4, AttributeKind = 8, PainterKind = 16 };

    // A linked GLSL program, bound while its container waves.
    class QTARN_API Program : public Anemone::Tentacle {
    public:
        Program(unsigned id, std::string vertexText, std::string fragmentText);
        ~Program() override;
        bool activate(const Anemone&) override;
        bool deactivate(const Anemone&) override;
        bool isStateSetting() const override { return true; }

        unsigned id() const { return id_; }
        const std::string& vertexText() const { return vertexText_; }
        const std::string& fragmentText() const { return fragmentText_; }

    private:
        unsigned id_;
        std::string vertexText_, fragmentText_;
        const void* glContext_;     // the GL context the program lives in
        std::vector<int> previous_; // one entry per activation: a container may hold it twice
    };
    using ProgramPtr = Kelbo::StrongPtr<Program, Anemone::Tentacle>;

    // A GL capability switched on or off ("GL_DEPTH_TEST", "GL_LIGHTING", "GL_BLEND",
    // "GL_LINE_SMOOTH", "GL_POINT_SMOOTH", "GL_CULL_FACE"), restored afterwards.
    class QTARN_API RenderFlag : public Anemone::Tentacle {
    public:
        RenderFlag(const std::string& name, unsigned capability, bool on);
        bool activate(const Anemone&) override;
        bool deactivate(const Anemone&) override;
        bool isStateSetting() const override { return true; }
        std::string getName() const override { return name_; }
        bool isOn() const { return on_; }

    private:
        std::string name_;
        unsigned capability_;
        bool on_;
        std::vector<bool> was_; // one entry per activation
    };
    using RenderFlagPtr = Kelbo::StrongPtr<RenderFlag, Anemone::Tentacle>;

    // A named value the container sets while it waves:
    //   "color" (4 values)       the uniform vec4 "color" of the bound program
    //   "radius" (1)             the uniform float "radius" of the bound program
    //   "glBlendFunc" (2)        blending on with that source and destination factor
    //   "glLineWidth" (1)        the line width
    //   "TranslationVector" (3)  a translation of the modelview matrix
    // Any other name sets the uniform of that name (1 to 4 floats) of the bound program. A value
    // of the wrong size, or one that is not finite, is not set; nor is a uniform whose type is not
    // a float or float vector of as many values.
    class QTARN_API RenderParameter : public Anemone::Tentacle {
    public:
        explicit RenderParameter(const std::string& name, std::vector<double> values = {});
        ~RenderParameter() override;
        bool activate(const Anemone&) override;
        bool deactivate(const Anemone&) override;
        bool isStateSetting() const override { return true; }
        std::string getName() const override { return name_; }

        // The value operation; false (and the value kept) for a size the name does not take.
        virtual bool setValue(const std::vector<double>& values);
        bool setValue(std::initializer_list<double> values) { return setValue(std::vector<double>(values)); }
        bool setValue(const float* values, std::size_t count);
        bool setValue(const unsigned* values, std::size_t count);
        bool setValue(const Eagle::rgba_float_t& colour);
        std::vector<double> getValue() const;

        // How many values the name takes; 0 for any from 1 to 4 (a uniform of another name).
        static std::size_t valueCount(const std::string& name);

    protected:
        // Lambda parameters have no name and no value.
        RenderParameter();

    private:
        // What one activation changed, to restore.
        struct Saved {
            bool applied = false;
            int location = -1;
            int program = 0;
            int count = 0;
            float values[4] = {0, 0, 0, 0};
            unsigned char blend = 0;
            int factors[4] = {0, 0, 0, 0};
        };

        std::string name_;
        mutable std::mutex mutex_; // the value is set by the render objects, read while waving
        std::vector<double> values_;
        std::vector<Saved> saved_; // one entry per activation: a parameter may sit in several places
    };
    using RenderParameterPtr = Kelbo::StrongPtr<RenderParameter, Anemone::Tentacle>;

    // Points drawn by the container's painters, relative to a base of their own in float.
    class QTARN_API VertexAttribute : public Anemone::Tentacle {
    public:
        VertexAttribute(const std::string& name, const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& chunk);
        ~VertexAttribute() override;
        bool activate(const Anemone&) override { return true; }
        bool deactivate(const Anemone&) override { return true; }
        bool isStateSetting() const override { return true; }
        std::string getName() const override { return name_; }
        uint64_t memsize() const override;
        unsigned long NumberOfElements() const override;

        const GLVertexBuffer& buffer() const { return buffer_; }

    protected:
        VertexAttribute(const std::string& name, std::size_t elements);
        GLVertexBuffer buffer_;
        std::size_t elements_;

    private:
        std::string name_;
    };
    using VertexAttributePtr = Kelbo::StrongPtr<VertexAttribute, Anemone::Tentacle>;

    class Painter;
    using PainterPtr = Kelbo::StrongPtr<Painter, Anemone::Tentacle>;

    // Corner indices into the container's vertex coordinates (triangle cells of three 32-bit
    // indices, or single indices); it makes the painter that draws through them.
    class QTARN_API IndexAttribute : public VertexAttribute {
    public:
        IndexAttribute(const std::string& name, const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& chunk);
        // Empty for an unknown primitive number.
        PainterPtr createPainter(int primitive, int flags) const;
        std::size_t indexCount() const { return buffer_.indexCount(); }
        uint32_t largestIndex() const { return largest_; }

    private:
        uint32_t largest_ = 0;
    };
    using IndexAttributePtr = Kelbo::StrongPtr<IndexAttribute, Anemone::Tentacle>;

    // Draws the container's vertex coordinates (attribute name AttributeNames(0)) as one primitive,
    // through the bound program: without a program, or without coordinates, nothing is drawn.
    class QTARN_API Painter : public Anemone::Tentacle {
    public:
        // The primitive numbers of the basin.
        enum Primitive { Points = 0, LineStrip = 1, LineLoop = 2, Segments = 3, Triangles = 6 };

        Painter(int primitive, const IndexAttributePtr& indices = IndexAttributePtr());
        bool activate(const Anemone& anemone) override;
        bool deactivate(const Anemone&) override { return true; }
        int primitive() const { return primitive_; }
        // How many times it drew (for tests and diagnostics).
        unsigned long draws() const { return draws_; }

        // The GL primitive of a basin number; false for an unknown number.
        static bool glPrimitive(int primitive, GLVertexBuffer::Primitive& out);

    private:
        int primitive_;
        IndexAttributePtr indices_;
        unsigned long draws_ = 0;
    };

    RenderBasin();
    // Deletes the programs when its GL context is current.
    ~RenderBasin() override;

    // The name under which vertex attributes of a type go into a container: 0 the coordinates,
    // 1 normals, 2 colours, 3 texture coordinates, 4 indices; empty for other types.
    static const char* AttributeNames(int type);

    // A program from the two texts, made once per pair of texts; `previous`, when alive and of the
    // same texts, is answered as it is. A text that does not compile or link gives an empty
    // reference and one diagnostic with the compiler's log (the same texts are not tried again).
    ProgramPtr createProgram(const std::string& vertexText, const std::string& fragmentText,
                             const std::string& vertexName, const std::string& fragmentName,
                             const ProgramPtr& previous);
    // The render objects' shortcuts: a program under the usual shader names, and coordinates
    // under AttributeNames(0). Their code comes with the render objects that use them.
    inline ProgramPtr createProgram(const std::string& vertexText, const std::string& fragmentText,
                                    const ProgramPtr& previous);
    inline VertexAttributePtr createCoordinates(const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& chunk);

    RenderFlagPtr createFlag(const std::string& name, bool on);
    RenderParameterPtr createParameter(const std::string& name, const std::vector<double>& values);
    RenderParameterPtr createParameter(const std::string& name, std::initializer_list<double> values)
    {
        return createParameter(name, std::vector<double>(values));
    }
    // Vertex coordinates from a chunk of points (Eagle::PhysicalSpace::point) under a name.
    VertexAttributePtr createVertexAttribute(const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& chunk,
                                             const std::string& name);
    IndexAttributePtr createIndexAttribute(const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& chunk);
    // A painter of a primitive number (0 points, 1 line strip, 2 line loop, 3 segments,
    // 6 triangles); empty for another number.
    PainterPtr createPainter(int primitive, int flags);

    // What creators of containers of this basin are made over.
    Seagrass getSeagrass() const;

    // How many programs were compiled (not taken from the cache).
    std::size_t compiledPrograms() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, ProgramPtr> programs_;
    std::set<std::pair<std::string, std::string>> failed_;
    std::size_t compiled_ = 0;
};

using RenderBasinPtr = Kelbo::StrongPtr<RenderBasin, RenderBasin>;

// A parameter whose effect is two functions: one run when its container applies it, one when
// the container undoes it. It has no name, so it never replaces another parameter.
class QTARN_API LambdaRenderParameter : public RenderBasin::RenderParameter {
public:
    LambdaRenderParameter(std::function<void()> apply, std::function<void()> undo);
    bool activate(const Anemone&) override;
    bool deactivate(const Anemone&) override;
    bool setValue(const std::vector<double>&) override { return false; }

private:
    std::function<void()> apply_, undo_;
};

} // namespace Wizt
