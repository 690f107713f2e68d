/*
 * Turns a render-state container into plain values that a test can compare. The descriptions come
 * from the stored tentacles alone, without drawing, while the log fills only as the container
 * waves, through a probe that is itself inserted as a tentacle. A description taken after the
 * probe went in therefore has a line for it as well.
 */
#pragma once
// What a measuring tool put into a render-state container, one line per tentacle, and what GL
// and the container's colour were each time the container waved.
#include "LabelFonts.hpp"

#include <Wumbel/RenderBasin.hpp>

#include <GL/gl.h>

#include <sstream>
#include <string>
#include <vector>

namespace containers {

// Uses the stream's default six significant digits, so a float widened to double prints short:
// 0.2f gives "0.2". No values give an empty string.
inline std::string numbers(const std::vector<double>& values)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// One line per tentacle, in insertion order.
inline std::vector<std::string> describe(const Wizt::AnemonePtr& container)
{
    using Wizt::RenderBasin;
    std::vector<std::string> out;
    for (const auto& entry : container->tentacles()) {
        Wizt::Anemone::Tentacle* t = entry.second.rawptr();
        // The first cast that succeeds names the tentacle, so the order matters for a type that
        // satisfies several. An unrecognised one still adds "?", which keeps one line per
        // tentacle.
        if (auto* flag = dynamic_cast<RenderBasin::RenderFlag*>(t))
            out.push_back(flag->getName() + (flag->isOn() ? " on" : " off"));
        else if (auto* program = dynamic_cast<RenderBasin::Program*>(t))
            out.push_back(program->vertexText().find("radius") != std::string::npos ? "circle program"
                                                                                    : "line program");
        else if (dynamic_cast<Wizt::LambdaRenderParameter*>(t))
            out.push_back("lambda");
        else if (auto* parameter = dynamic_cast<RenderBasin::RenderParameter*>(t))
            out.push_back(parameter->getName() + " " + numbers(parameter->getValue()));
        else if (auto* painter = dynamic_cast<RenderBasin::Painter*>(t))
            out.push_back("painter " + std::to_string(painter->primitive()));
        else if (auto* indices = dynamic_cast<RenderBasin::IndexAttribute*>(t))
            out.push_back("indices " + std::to_string(indices->NumberOfElements()));
        else if (auto* coordinates = dynamic_cast<RenderBasin::VertexAttribute*>(t))
            out.push_back("coordinates " + std::to_string(coordinates->NumberOfElements()));
        else if (auto* label = dynamic_cast<Gaugework::LineDescriptionTentacle*>(t))
            out.push_back("label " + label->text);
        else
            out.push_back("?");
    }
    return out;
}

inline std::vector<double> colour(const Eagle::rgba_float_t& c, double alpha = 1)
{
    // The product is rounded to float before it is widened, to equal a value that was stored as
    // float: alpha 0.2 on an opaque colour gives double(0.2f), about 0.200000003, not 0.2.
    return {c[0], c[1], c[2], double(float(c[3] * alpha))};
}

// What GL and the container's colour were while a container waved.
struct Wave {
    std::string name;
    bool depthTest;
    int depthFunction;
    bool depthWrites;
    float lineWidth;
    float pointSize;
    std::vector<double> colour;
};

// From now on (until the container is emptied) every wave of the container is logged under `name`.
inline void watch(const Wizt::AnemonePtr& container, const std::string& name, std::vector<Wave>& log)
{
    using Wizt::RenderBasin;
    // The container holds the lambda, so the lambda borrows it by raw pointer instead of owning
    // its own holder.
    Wizt::Anemone* raw = container.rawptr();
    // Only the vector's address is captured: the log must stay alive and in place while the
    // container can still wave.
    std::vector<Wave>* waves = &log;
    container->insertTentacle(RenderBasin::ParameterKind,
                              Wizt::Anemone::TentaclePtr(new Wizt::LambdaRenderParameter(
                                  [name, raw, waves] {
                                      // Reads GL's state at the moment of the wave, so a context
                                      // must be current.
                                      Wave w{name, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, 0, true, 0, 0, {}};
                                      glGetIntegerv(GL_DEPTH_FUNC, &w.depthFunction);
                                      GLboolean writes = GL_TRUE;
                                      glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
                                      w.depthWrites = writes == GL_TRUE;
                                      glGetFloatv(GL_LINE_WIDTH, &w.lineWidth);
                                      glGetFloatv(GL_POINT_SIZE, &w.pointSize);
                                      // Looked up at each wave, so later changes show. Without a
                                      // "color" entry the vector stays empty; an entry of another
                                      // type throws std::bad_cast.
                                      if (const auto c = raw->find(RenderBasin::ParameterKind, "color"))
                                          w.colour = dynamic_cast<RenderBasin::RenderParameter&>(*c).getValue();
                                      waves->push_back(w);
                                  },
                                  [] {})));
}

} // namespace containers
