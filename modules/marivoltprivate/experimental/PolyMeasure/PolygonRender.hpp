#pragma once
// What the polygon tool draws: the measured points, a vertical from each to the height level, the
// border and the translucent fill at that level (each seen and, fainter, hidden), the snap markers
// while the user picks and, once finished, the length, angle, area and position labels. The
// containers live in the tool's per-viewer state and are filled again after every change.
#include "AnemoneCreator.hpp"
#include "LabelFonts.hpp"
#include "PolygonFigures.hpp"

#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/FloatOrigin.hpp>
#include <Wumbel/VRenderContext.hpp>

#include <string>
#include <vector>

namespace Gaugework {

using PolygonCreatorPtr = Kelbo::StrongPtr<Wizt::AnemoneCreator<Wizt::DefaultAnemoneInitializer>, Kelbo::Creature>;

// The render members of the polygon tool's per-viewer state.
struct PolygonRenderCaches {
    // The height points H, the plane points and the fill's triangles.
    std::vector<Eagle::PhysicalSpace::point> heightPoints;
    std::vector<PlanePoint> planePoints;
    std::vector<FillTriangle> triangles;
    Eagle::PhysicalSpace::point renderPoint{0, 0, 0}; // the fill's centroid, relative to the origin
    double renderValue = 0;                           // the signed area; 0 unless closed
    bool renderFlags[2] = {false, false};             // [1]: the sphere container is filled
    PolygonCreatorPtr pointsFront, pointsBack, linesFront, linesBack, borderFront, borderBack, fillTriangles,
        snapMarker, snapSphere, clickMarker, labelContainer;
    Wizt::RenderBasin::RenderParameterPtr renderParameters[3]; // [1] the sphere's, [2] the markers' colour
    FontLink labelFont;
    Kelbo::WeakPtrImpl<OutlinedPolygonFont, Wizt::VRenderContext::Font> outlinedLabelFont;
};

// The tool's slots as one frame reads them.
struct PolygonLook {
    bool closed = false;
    double height = 1.0;
    bool area = true, lengths = true, totalLength = false, positions = false, angles = false, fill = true;
    std::string unit = "m";
    Eagle::rgba_float_t pointColor{1, 1, 1, 1}, snapColor{0, 0.12f, 0, 1}, heightColor{1, 0, 0, 1},
        edgeColor{0.2f, 0.8f, 1, 1}, fillcolor{0, 0, 0, 0.2f}, outlineColor{0, 0, 0, 1};
};

// What of the tool's state one frame draws; `changed` is cleared by a rebuild. The points, the
// cursor and the snap point are world coordinates; `origin` is the first point, which the relative
// points are measured from.
struct PolygonFrame {
    std::vector<Eagle::PhysicalSpace::point> points, relativePoints, snapPoint, circlePoints;
    Eagle::PhysicalSpace::point cursor{0, 0, 0}, zeroPoint{0, 0, 0}, origin{0, 0, 0};
    Eagle::PhysicalSpace::point translation{0, 0, 0}; // the frame's floating origin, written by the drawing
    bool pending = false, finished = true, firstButtonHeld = false, changed = true, snap = false;
    double snapRadius = 2.0;
};

// Draws one frame in GL with the context's render basin current, relative to the floating origin
// that `floatOrigin` gives for the context.
void renderPolygon(Wizt::VRenderContext& context, const Wizt::FloatOrigin& floatOrigin, PolygonRenderCaches& caches,
                   const PolygonLook& look, PolygonFrame& frame);

} // namespace Gaugework
