#pragma once
// What the two-point tool draws: the right triangle of connection, height and distance line with
// their labels, each line a border under a coloured line and each drawn once where it is seen and
// once, fainter, where it is hidden; and the snap markers while the user picks. The GPU objects
// live in caches of the tool's per-viewer state, built on the first frame and updated after.
#include "AnemoneCreator.hpp"
#include "LabelFonts.hpp"
#include "MeasureLineFigures.hpp"

#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/FloatOrigin.hpp>
#include <Wumbel/VRenderContext.hpp>

#include <string>
#include <vector>

namespace Gaugework {

using AnemoneCreatorPtr = Kelbo::StrongPtr<Wizt::AnemoneCreator<Wizt::DefaultAnemoneInitializer>, Kelbo::Creature>;
using LineLabelLink = Kelbo::WeakPtrImpl<LineDescriptionTentacle, Wizt::Anemone::Tentacle>;

// One drawn line with its label: a container each for the seen part, the hidden part and the label.
struct LineRenderCacheElement {
    AnemoneCreatorPtr front, back, label;
};

// One measured line: its border and its coloured line. Its members go in reverse order.
struct LineRenderCache {
    LineRenderCacheElement border;
    LineRenderCacheElement line;
    LineLabelLink lineLabel;   // drawn with the outlined font
    LineLabelLink borderLabel; // drawn with the outline (kind 2) font
    Wizt::RenderBasin::VertexAttributePtr coordinates;
    Wizt::RenderBasin::RenderParameterPtr lineColorParameter;
    Wizt::RenderBasin::RenderParameterPtr borderColorParameter;
    Wizt::RenderBasin::RenderParameterPtr lineBackParameter;
    Wizt::RenderBasin::RenderParameterPtr borderBackParameter;
    std::vector<Eagle::PhysicalSpace::point> ends; // what `coordinates` holds
};

struct SnapRenderCache {
    AnemoneCreatorPtr pointMarker; // a point at the origin, drawn at the snapped position
    AnemoneCreatorPtr circle;      // the marker circle around the pointer
    AnemoneCreatorPtr centre;      // a point at the origin, drawn at the pointer
    Wizt::RenderBasin::RenderParameterPtr colorParameter;
    Wizt::RenderBasin::RenderParameterPtr radiusParameter;
};

// The tool's slots as one frame reads them from its viewer's value pool.
struct MeasureLineLook {
    double backAlpha = 0.5;
    Eagle::rgba_float_t connectionColor{0, 0, 0, 1}, heightColor{0, 0, 0, 1}, distanceColor{0, 0, 0, 1};
    bool connectionVisible = true, heightVisible = true, distanceVisible = true;
    double lineWidth = 3.0;
    Eagle::rgba_float_t borderColor{0, 0, 0, 1};
    double borderWidth = 3.5;
    std::string measureUnit = "m";
    Eagle::PhysicalSpace::bivector horizon{0, 0, 1};
    double snapRadius = 2.0;
    Eagle::rgba_float_t snapColor{1, 1, 0.5f, 1};
};

// The render members of the tool's per-viewer state.
struct MeasureLineRenderCaches {
    LineRenderCache connectionLines, heightLines, distanceLines;
    SnapRenderCache snapMarkers;
    FontLink labelFont;
    Kelbo::WeakPtrImpl<OutlinedPolygonFont, Wizt::VRenderContext::Font> outlinedLabelFont;
};

// What of the tool's state one frame draws, in world coordinates. The frame's floating origin is
// written to `translation` once the points differ.
struct MeasureLineFrame {
    Eagle::PhysicalSpace::point p0, p1;
    Eagle::PhysicalSpace::point translation{0, 0, 0};
    bool linesChanged = true;
    bool snap = false;
    int dragMode = 0;
    bool snapHit = false;
    Eagle::PhysicalSpace::point snappedPosition{0, 0, 0}, pointerPosition{0, 0, 0};
    const std::vector<Eagle::PhysicalSpace::point>* circlePoints = nullptr;
};

// Draws one frame in GL with the context's render basin current, relative to the floating origin
// that `floatOrigin` gives for the context, and clears `linesChanged`. The lines and their labels
// are the sides and figures of measureLineFigures. Coincident points, or points
// that are no numbers, draw nothing; a zero horizon draws only the connection line and its label.
void renderMeasureLine(Wizt::VRenderContext& context, const Wizt::FloatOrigin& floatOrigin,
                       MeasureLineRenderCaches& caches, const MeasureLineLook& look, MeasureLineFrame& frame);

// Fills the three containers of one line element.
void UpdateLineElement(Wizt::VRenderContext& context, const Wizt::RenderBasin::ProgramPtr& program,
                       LineRenderCacheElement& element, const Wizt::RenderBasin::RenderParameterPtr& frontColor,
                       const Wizt::RenderBasin::RenderParameterPtr& backColor, double width,
                       const Wizt::RenderBasin::VertexAttributePtr& coordinates, const LineLabelLink& label,
                       const Eagle::PhysicalSpace::point& translation, double labelWidth);
// Adds the drawing of a line of `width` pixels, with round ends, to a container.
void InsertRenderLine(Wizt::VRenderContext& context, const Wizt::AnemonePtr& container,
                      const Wizt::RenderBasin::VertexAttributePtr& coordinates, double width);
// Waves the element's containers in the order seen part, hidden part, label.
void RenderLine(LineRenderCacheElement& element);

} // namespace Gaugework
