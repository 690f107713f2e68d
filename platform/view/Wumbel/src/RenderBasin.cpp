/*
 * Makes the pieces a scene is drawn from, as tentacles of an anemone: programs, flags and
 * parameters that change GL state, attributes that hold points or indices in GL buffers, and
 * painters that issue the draw. State tentacles save what they find in `activate` and put it back
 * in `deactivate`, on a stack, so they can be nested. A painter finds its points through the
 * anemone it is run from and needs a program bound by then. The basin's factory methods check
 * their input and answer an empty pointer, with a message, when it does not fit; programs are also
 * cached by their source text.
 */
#include <Wumbel/RenderBasin.hpp>

#include <Driftel/Vprintf.hpp>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace Wizt {

using Eagle::PhysicalSpace::point;
using ChunkPtr = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>;

namespace {

GLint currentProgram()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// The log of a shader or program object.
std::string infoLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the closing null, and `written` does not: a length of 13 gives 12
    // characters. At least one byte is kept so that `&log[0]` is a valid place to write even when
    // there is no log.
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    if (program)
        glGetProgramInfoLog(object, GLsizei(log.size()), &written, &log[0]);
    else
        glGetShaderInfoLog(object, GLsizei(log.size()), &written, &log[0]);
    log.resize(std::size_t(std::max(written, 0)));
    return log;
}

// A compiled shader, or 0 with the compiler's log in `log`.
GLuint compile(GLenum type, const std::string& text, std::string& log)
{
    const GLuint shader = glCreateShader(type);
    if (!shader) {
        log = "no shader object";
        return 0;
    }
    // No lengths are passed below, so GL reads the text up to its null; `text` has to outlive the
    // call, which it does as a reference.
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log = infoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

struct FlagName {
    const char* name;
    GLenum capability;
};
// The names `createFlag` accepts; a capability not listed here cannot be switched by name.
const FlagName Flags[] = {
    {"GL_DEPTH_TEST", GL_DEPTH_TEST},   {"GL_LIGHTING", GL_LIGHTING},         {"GL_BLEND", GL_BLEND},
    {"GL_LINE_SMOOTH", GL_LINE_SMOOTH}, {"GL_POINT_SMOOTH", GL_POINT_SMOOTH}, {"GL_CULL_FACE", GL_CULL_FACE}};

// Whether the program's active uniform of that name is a float or a float vector of `count`
// values: GL would refuse to set another, and reading one back could write past our copy.
bool uniformTakes(GLuint program, const char* name, std::size_t count)
{
    static const GLenum types[] = {GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4};
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &name, &index);
    // The range check also guards the table lookup below, where `count - 1` is the index.
    if (index == GL_INVALID_INDEX || count < 1 || count > 4)
        return false;
    GLint type = 0;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
    return GLenum(type) == types[count - 1];
}

bool allFinite(const std::vector<double>& values)
{
    // Turns away NaN as well as the infinities, before a value gets to GL.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
RenderBasin::Program::Program(unsigned id, std::string vertexText, std::string fragmentText)
    : Anemone::Tentacle(ProgramKind, ~uint32_t(0)), id_(id), vertexText_(std::move(vertexText)),
      fragmentText_(std::move(fragmentText)), glContext_(glXGetCurrentContext())
{
}

RenderBasin::Program::~Program()
{
    // Program names belong to their context; another context's name would be another program.
    if (id_ && glContext_ && glXGetCurrentContext() == glContext_)
        glDeleteProgram(id_);
}

bool RenderBasin::Program::activate(const Anemone&)
{
    // A stack rather than one value, because the same program may be activated again before it is
    // deactivated; each `deactivate` returns to the program of its own level.
    previous_.push_back(currentProgram());
    glUseProgram(id_);
    return true;
}

bool RenderBasin::Program::deactivate(const Anemone&)
{
    // Without a matching `activate` there is nothing to go back to, and the bound program is left
    // alone.
    if (previous_.empty())
        return false;
    glUseProgram(GLuint(previous_.back()));
    previous_.pop_back();
    return true;
}

// ---------------------------------------------------------------------------------------------
RenderBasin::RenderFlag::RenderFlag(const std::string& name, unsigned capability, bool on)
    : Anemone::Tentacle(FlagKind, ~uint32_t(0)), name_(name), capability_(capability), on_(on)
{
}

bool RenderBasin::RenderFlag::activate(const Anemone&)
{
    // Remembers the state found, so a flag that was already as wanted stays that way after
    // `deactivate`.
    was_.push_back(glIsEnabled(capability_) == GL_TRUE);
    if (on_)
        glEnable(capability_);
    else
        glDisable(capability_);
    return true;
}

bool RenderBasin::RenderFlag::deactivate(const Anemone&)
{
    if (was_.empty())
        return false;
    if (was_.back())
        glEnable(capability_);
    else
        glDisable(capability_);
    was_.pop_back();
    return true;
}

// ---------------------------------------------------------------------------------------------
RenderBasin::RenderParameter::RenderParameter() : Anemone::Tentacle(ParameterKind, ~uint32_t(0)) {}

RenderBasin::RenderParameter::RenderParameter(const std::string& name, std::vector<double> values)
    : Anemone::Tentacle(ParameterKind, ~uint32_t(0)), name_(name)
{
    // A refused value leaves `values_` empty, by which `createParameter` recognises the failure.
    setValue(values);
}

RenderBasin::RenderParameter::~RenderParameter() = default;

// The number of values a known name must have. Zero means the name is not fixed here: it is taken
// as a uniform of one to four values.
std::size_t RenderBasin::RenderParameter::valueCount(const std::string& name)
{
    if (name == "color")
        return 4;
    if (name == "radius" || name == "glLineWidth")
        return 1;
    if (name == "glBlendFunc")
        return 2;
    if (name == "TranslationVector")
        return 3;
    return 0;
}

bool RenderBasin::RenderParameter::setValue(const std::vector<double>& values)
{
    const std::size_t wanted = valueCount(name_);
    // "color" with three values is refused because it wants four, while a name unknown to
    // `valueCount` may have three but not five.
    const bool sized = wanted ? values.size() == wanted : (values.size() >= 1 && values.size() <= 4);
    // The size is tested before `values[0]` is read, so an empty list never gets that far. GL
    // rejects line widths of zero or less.
    if (name_.empty() || !sized || !allFinite(values) || (name_ == "glLineWidth" && values[0] <= 0))
        return false;
    // Taken only after the checks, so a refused value leaves the old one in force. The name is
    // read without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = values;
    return true;
}

bool RenderBasin::RenderParameter::setValue(const float* values, std::size_t count)
{
    return setValue(std::vector<double>(values, values + count));
}

bool RenderBasin::RenderParameter::setValue(const unsigned* values, std::size_t count)
{
    // Unsigned 32-bit numbers fit a double exactly, so GL constants such as blend factors survive
    // the conversion and the cast back in `activate`.
    return setValue(std::vector<double>(values, values + count));
}

bool RenderBasin::RenderParameter::setValue(const Eagle::rgba_float_t& colour)
{
    return setValue({colour[0], colour[1], colour[2], colour[3]});
}

std::vector<double> RenderBasin::RenderParameter::getValue() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

bool RenderBasin::RenderParameter::activate(const Anemone&)
{
    // One copy for the whole call, so its size and contents agree even if another thread sets a
    // new value meanwhile.
    const std::vector<double> v = getValue();
    // Pushed before anything can fail, since `wave` deactivates this tentacle in either case and
    // `deactivate` must find one entry for each `activate`. Only `applied`, set at the very end,
    // marks an entry as having something to undo.
    saved_.emplace_back();
    Saved& s = saved_.back();
    if (v.empty())
        return false;
    if (name_ == "glBlendFunc") {
        s.blend = glIsEnabled(GL_BLEND);
        // `glBlendFunc` sets the colour and alpha factors alike, but they may have differed
        // before, so all four are saved.
        const GLenum which[4] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA};
        for (int k = 0; k < 4; ++k)
            glGetIntegerv(which[k], &s.factors[k]);
        glEnable(GL_BLEND);
        glBlendFunc(GLenum(v[0]), GLenum(v[1]));
    } else if (name_ == "glLineWidth") {
        glGetFloatv(GL_LINE_WIDTH, s.values);
        glLineWidth(GLfloat(v[0]));
    } else if (name_ == "TranslationVector") {
        // For this parameter `location` keeps the matrix mode instead of a uniform's location.
        glGetIntegerv(GL_MATRIX_MODE, &s.location);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Multiplies onto the pushed modelview, so the translation applies on top of whatever the
        // caller had loaded. The push must be matched by the pop in `deactivate`.
        glTranslated(v[0], v[1], v[2]);
        glMatrixMode(GLenum(s.location));
    } else {
        // A uniform of the bound program; nothing without a program or without that uniform.
        s.program = currentProgram();
        s.location = s.program ? glGetUniformLocation(GLuint(s.program), name_.c_str()) : -1;
        // A location of -1 means that the program has no such active uniform. The type check must
        // precede the read of the old value below, which is limited to four floats by it.
        if (s.location < 0 || !uniformTakes(GLuint(s.program), name_.c_str(), v.size()))
            return false;
        glGetUniformfv(GLuint(s.program), s.location, s.values);
        const float f[4] = {float(v[0]), v.size() > 1 ? float(v[1]) : 0.0f, v.size() > 2 ? float(v[2]) : 0.0f,
                            v.size() > 3 ? float(v[3]) : 0.0f};
        // Tells `deactivate` which `glUniform` call fits, as the parameter may hold another number
        // of values by then.
        s.count = int(v.size());
        switch (v.size()) {
        case 1:
            glUniform1f(s.location, f[0]);
            break;
        case 2:
            glUniform2f(s.location, f[0], f[1]);
            break;
        case 3:
            glUniform3f(s.location, f[0], f[1], f[2]);
            break;
        default:
            glUniform4f(s.location, f[0], f[1], f[2], f[3]);
            break;
        }
    }
    s.applied = true;
    return true;
}

bool RenderBasin::RenderParameter::deactivate(const Anemone&)
{
    if (saved_.empty())
        return false;
    const Saved s = saved_.back();
    saved_.pop_back();
    // The entry of a failed `activate` is dropped without touching GL; that counts as success
    // because the stack is level again.
    if (!s.applied)
        return true;
    if (name_ == "glBlendFunc") {
        // The factors go back even if blending was off before, so later code that enables it finds
        // its own setting.
        glBlendFuncSeparate(GLenum(s.factors[0]), GLenum(s.factors[1]), GLenum(s.factors[2]), GLenum(s.factors[3]));
        if (!s.blend)
            glDisable(GL_BLEND);
    } else if (name_ == "glLineWidth")
        glLineWidth(s.values[0]);
    else if (name_ == "TranslationVector") {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GLenum(s.location));
    } else {
        // The uniform goes back in the program that was bound when it was set.
        const GLint bound = currentProgram();
        // `glUniform` writes to the bound program, so the recorded one is bound for a moment and
        // the present one restored after.
        glUseProgram(GLuint(s.program));
        switch (s.count) {
        case 1:
            glUniform1f(s.location, s.values[0]);
            break;
        case 2:
            glUniform2f(s.location, s.values[0], s.values[1]);
            break;
        case 3:
            glUniform3f(s.location, s.values[0], s.values[1], s.values[2]);
            break;
        default:
            glUniform4fv(s.location, 1, s.values);
            break;
        }
        glUseProgram(GLuint(bound));
    }
    return true;
}

LambdaRenderParameter::LambdaRenderParameter(std::function<void()> apply, std::function<void()> undo)
    : apply_(std::move(apply)), undo_(std::move(undo))
{
}

// Runs the caller's function in place of a named GL setting. An empty function is skipped, since
// calling one would throw; nothing is saved here, so `undo_` itself must know what to put back.
bool LambdaRenderParameter::activate(const Anemone&)
{
    if (apply_)
        apply_();
    return true;
}

bool LambdaRenderParameter::deactivate(const Anemone&)
{
    if (undo_)
        undo_();
    return true;
}

// ---------------------------------------------------------------------------------------------
RenderBasin::VertexAttribute::VertexAttribute(const std::string& name, std::size_t elements)
    : Anemone::Tentacle(AttributeKind, ~uint32_t(0)), elements_(elements), name_(name)
{
}

RenderBasin::VertexAttribute::VertexAttribute(const std::string& name, const ChunkPtr& chunk)
    : VertexAttribute(name, std::size_t(0))
{
    // Anything but a chunk of points leaves the attribute with no elements and an empty buffer,
    // which a painter refuses to draw.
    if (!chunk || chunk->getType() != typeid(point))
        return;
    elements_ = std::size_t(chunk->elements());
    // Copies the points into GL buffers at once, so a GL context must be current when the
    // attribute is made.
    buffer_.upload(static_cast<const point*>(chunk->const_data_ptr()), elements_);
}

RenderBasin::VertexAttribute::~VertexAttribute() = default;

uint64_t RenderBasin::VertexAttribute::memsize() const
{
    // Counts positions and indices: 100 points take 1200 bytes and 30 indices another 120.
    return uint64_t(buffer_.size()) * 3 * sizeof(float) + uint64_t(buffer_.indexCount()) * sizeof(uint32_t);
}

unsigned long RenderBasin::VertexAttribute::NumberOfElements() const
{
    // These are elements of the chunk, not indices: an index attribute made from 4 triangles
    // answers 4, though its buffer holds 12.
    return static_cast<unsigned long>(elements_);
}

namespace {
// Chunks of corner indices: single 32-bit indices, edges or triangles.
bool isIndexChunk(const Kelbo::ChunkBase& chunk)
{
    const int size = chunk.element_size();
    // Edges and triangles are recognised by their size, 8 or 12 bytes. A double has 8 bytes too,
    // so it is excluded by its type.
    return chunk.getType() == typeid(unsigned int) ||
           ((size == 2 * int(sizeof(uint32_t)) || size == 3 * int(sizeof(uint32_t))) &&
            chunk.getType() != typeid(double) && chunk.getType() != typeid(float));
}
} // namespace

RenderBasin::IndexAttribute::IndexAttribute(const std::string& name, const ChunkPtr& chunk)
    : VertexAttribute(name, std::size_t(0))
{
    if (!chunk || !isIndexChunk(*chunk))
        return;
    elements_ = std::size_t(chunk->elements());
    // Flattens the elements to single indices: 4 triangles of 12 bytes give 4 * 12 / 4 = 12.
    const std::size_t count = elements_ * std::size_t(chunk->element_size()) / sizeof(uint32_t);
    const auto* indices = static_cast<const uint32_t*>(chunk->const_data_ptr());
    // Nothing to upload, and `max_element` over an empty range would return an end that must not
    // be read.
    if (!indices || count == 0)
        return;
    // Found once here, so a painter can check the whole index buffer against its points with a
    // single comparison.
    largest_ = *std::max_element(indices, indices + count);
    buffer_.uploadIndices(indices, count);
}

RenderBasin::PainterPtr RenderBasin::IndexAttribute::createPainter(int primitive, int) const
{
    GLVertexBuffer::Primitive mode;
    if (!Painter::glPrimitive(primitive, mode))
        return PainterPtr();
    // The painter gets a reference to this attribute and so keeps the index buffer alive for as
    // long as it may draw.
    return PainterPtr(
        new Painter(primitive, IndexAttributePtr(static_cast<const Kelbo::ReferenceBase<Tentacle>*>(this))));
}

// ---------------------------------------------------------------------------------------------
RenderBasin::Painter::Painter(int primitive, const IndexAttributePtr& indices)
    : Anemone::Tentacle(PainterKind, ~uint32_t(0)), primitive_(primitive), indices_(indices)
{
}

// Translates a basin primitive to the vertex buffer's; for an unknown number it returns false and
// leaves `out` as it was.
bool RenderBasin::Painter::glPrimitive(int primitive, GLVertexBuffer::Primitive& out)
{
    // The basin's numbers are not GL's: GL's 1 would be separate lines and 3 a strip.
    switch (primitive) {
    case Points:
        out = GLVertexBuffer::Points;
        return true;
    case LineStrip:
        out = GLVertexBuffer::LineStrip;
        return true;
    case LineLoop:
        out = GLVertexBuffer::LineLoop;
        return true;
    case Segments:
        out = GLVertexBuffer::Lines;
        return true;
    case Triangles:
        out = GLVertexBuffer::Triangles;
        return true;
    default:
        return false;
    }
}

bool RenderBasin::Painter::activate(const Anemone& anemone)
{
    GLVertexBuffer::Primitive mode;
    // A painter draws through the bound program and not with GL's fixed functions, so without a
    // program it does nothing.
    if (!glPrimitive(primitive_, mode) || !currentProgram())
        return false;
    // The points are looked up anew on each activation under the name "Coordinates", so an
    // attribute replaced in the anemone is picked up without making a new painter.
    const Kelbo::StrongPtr<VertexAttribute, Tentacle> coordinates(anemone.find(AttributeKind, AttributeNames(0)));
    if (!coordinates || coordinates->buffer().size() == 0)
        return false;
    if (indices_) {
        // Indices past the points would make GL read beyond the buffer.
        if (indices_->indexCount() == 0 || indices_->largestIndex() >= coordinates->buffer().size())
            return false;
        // Uses the matrices as they stand, so a "TranslationVector" activated earlier in the wave
        // moves what is drawn.
        coordinates->buffer().drawHere(mode, &indices_->buffer());
    } else
        coordinates->buffer().drawHere(mode);
    ++draws_;
    return true;
}

// ---------------------------------------------------------------------------------------------
RenderBasin::RenderBasin() : Kelbo::ReferenceBase<RenderBasin>(this) {}

RenderBasin::~RenderBasin() = default;

// The position in this table is the number callers pass: 0 is the name painters look up and 4 the
// one index attributes get. A number outside it yields an empty name rather than a bad read.
const char* RenderBasin::AttributeNames(int type)
{
    static const char* const names[] = {"Coordinates", "Normals", "Colors", "TextureCoordinates", "Indices"};
    return type >= 0 && type < int(sizeof(names) / sizeof(names[0])) ? names[type] : "";
}

RenderBasin::ProgramPtr RenderBasin::createProgram(const std::string& vertexText, const std::string& fragmentText,
                                                   const std::string& vertexName, const std::string& fragmentName,
                                                   const ProgramPtr& previous)
{
    // A caller that passes the program it already has, with unchanged texts, gets it back without
    // the lock or the lookup.
    if (previous && previous->vertexText() == vertexText && previous->fragmentText() == fragmentText)
        return previous;
    // The key is the pair of full texts; the names serve only for messages, so equal sources under
    // different names share a program.
    const auto key = std::make_pair(vertexText, fragmentText);
    // Held until the program is linked and stored, so two threads asking for the same pair cannot
    // both compile it.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = programs_.find(key);
    if (found != programs_.end())
        return found->second;
    // Texts that failed once are not tried again, so a caller asking on every frame gets one
    // message and not one a frame.
    if (failed_.count(key))
        return ProgramPtr();
    // Not recorded in `failed_`, because the texts may be fine: a later call with a current
    // context can still succeed.
    if (!glXGetCurrentContext()) {
        Vprintf(0, "RenderBasin: no GL context for the program of \"%s\" and \"%s\"\n", vertexName.c_str(),
                fragmentName.c_str());
        return ProgramPtr();
    }
    std::string log;
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexText, log);
    if (!vs) {
        Vprintf(0, "RenderBasin: \"%s\" does not compile:\n%s\n", vertexName.c_str(), log.c_str());
        failed_.insert(key);
        return ProgramPtr();
    }
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentText, log);
    if (!fs) {
        Vprintf(0, "RenderBasin: \"%s\" does not compile:\n%s\n", fragmentName.c_str(), log.c_str());
        // The vertex shader compiled, but no program will own it, so it has to be deleted by hand.
        glDeleteShader(vs);
        failed_.insert(key);
        return ProgramPtr();
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it when the program goes. Doing it
    // before the link is checked covers both outcomes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        Vprintf(0, "RenderBasin: \"%s\" and \"%s\" do not link:\n%s\n", vertexName.c_str(), fragmentName.c_str(),
                infoLog(program, true).c_str());
        glDeleteProgram(program);
        failed_.insert(key);
        return ProgramPtr();
    }
    // Counts programs that linked; cache hits and failures leave it unchanged.
    ++compiled_;
    ProgramPtr made(new Program(program, vertexText, fragmentText));
    programs_.emplace(key, made);
    return made;
}

std::size_t RenderBasin::compiledPrograms() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return compiled_;
}

RenderBasin::RenderFlagPtr RenderBasin::createFlag(const std::string& name, bool on)
{
    for (const FlagName& f : Flags)
        if (name == f.name)
            return RenderFlagPtr(new RenderFlag(name, f.capability, on));
    Vprintf(0, "RenderBasin: no flag \"%s\"\n", name.c_str());
    return RenderFlagPtr();
}

RenderBasin::RenderParameterPtr RenderBasin::createParameter(const std::string& name, const std::vector<double>& values)
{
    RenderParameterPtr made(new RenderParameter(name, values));
    // The constructor cannot report a refusal, so an empty value stands for it; an accepted value
    // has at least one number.
    if (made->getValue().empty()) {
        Vprintf(0, "RenderBasin: the parameter \"%s\" takes no value of %zu numbers\n", name.c_str(), values.size());
        return RenderParameterPtr();
    }
    return made;
}

RenderBasin::VertexAttributePtr RenderBasin::createVertexAttribute(const ChunkPtr& chunk, const std::string& name)
{
    if (!chunk || chunk->getType() != typeid(point)) {
        Vprintf(0, "RenderBasin: the vertex attribute \"%s\" needs a chunk of points\n", name.c_str());
        return VertexAttributePtr();
    }
    return VertexAttributePtr(new VertexAttribute(name, chunk));
}

RenderBasin::IndexAttributePtr RenderBasin::createIndexAttribute(const ChunkPtr& chunk)
{
    if (!chunk || !isIndexChunk(*chunk)) {
        Vprintf(0, "RenderBasin: the index attribute needs a chunk of 32-bit corner indices\n");
        return IndexAttributePtr();
    }
    // Named "Indices", so the lookup of "Coordinates" in a painter does not find it although both
    // are attributes.
    return IndexAttributePtr(new IndexAttribute(AttributeNames(4), chunk));
}

RenderBasin::PainterPtr RenderBasin::createPainter(int primitive, int)
{
    // Needed only for the check, so that a painter with an unknown primitive is never made; the
    // painter translates the number again when it draws.
    GLVertexBuffer::Primitive mode;
    if (!Painter::glPrimitive(primitive, mode)) {
        Vprintf(0, "RenderBasin: no painter for the primitive %d\n", primitive);
        return PainterPtr();
    }
    // Without indices it draws the points in their stored order; `IndexAttribute::createPainter`
    // makes the indexed kind.
    return PainterPtr(new Painter(primitive));
}

Seagrass RenderBasin::getSeagrass() const
{
    return Seagrass(static_cast<const Kelbo::ReferenceBase<RenderBasin>*>(this));
}

} // namespace Wizt
