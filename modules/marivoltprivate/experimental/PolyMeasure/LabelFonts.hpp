#pragma once
// The measuring tools' text in the 3D view: an outlined font, labels that lie along a measured
// line, and labels that face the viewer at a fixed place on the screen.
//
// Labels are drawn in a screen frame of their own: while a label draws, the projection is the
// identity scaled by (1/a, 1, 1), a = P[5]/P[0] of the current projection P, and the modelview is
// the label's own transform, so a text unit measures the same across and up the viewport, whose
// x runs from -a to a and y from -1 to 1. Both matrices come back afterwards and the matrix mode
// is GL_MODELVIEW. A label whose font is gone, whose text has no width, whose line has no length
// on the screen or whose numbers are not finite draws nothing; activate still answers true.
#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/Anemone.hpp>
#include <Rendova/GLFontManager.hpp>
#include <Wumbel/VRenderContext.hpp>

#include <string>

namespace Gaugework {

using FontPtr = Kelbo::StrongPtr<Wizt::GLFontManager::Font, Wizt::VRenderContext::Font>;
using FontLink = Kelbo::WeakPtrImpl<Wizt::GLFontManager::Font, Wizt::VRenderContext::Font>;

// The kind number text tentacles are inserted under.
constexpr int TextTentacleKind = 16384;

// Two fonts of the manager drawn one over the other at the same place: the outline font (kind 2,
// GL lines, so the current line width makes the outline), then the filled font (kind 1). Without a
// font manager both are empty and nothing is drawn.
class OutlinedPolygonFont : public Wizt::VRenderContext::Font {
public:
    OutlinedPolygonFont();
    ~OutlinedPolygonFont() override;

    void render(const char* text) override;
    // The filled font's box; the outline font is not asked.
    void getBBox(const char* text, float& llx, float& lly, float& llz, float& urx, float& ury, float& urz) override;
    void setSize(int size) override;
    void setDepth(float depth) override;

    FontPtr outlineFont;
    FontPtr polygonFont;
};

// A label centred on a measured line, turned parallel to the line on the screen and kept upright,
// pushed `sideOffset` text heights to the side of the line away from `reference`. Its scale is the
// line's length on the screen over the text's width, within [minScale, maxScale]. The points are
// in the current modelview's coordinates after `origin` is subtracted. Where the line passes the
// near plane of a perspective view, only its visible part is labelled.
class LineDescriptionTentacle : public Wizt::Anemone::SpecializedTentacle<TextTentacleKind> {
public:
    LineDescriptionTentacle();
    ~LineDescriptionTentacle() override;

    bool activate(const Wizt::Anemone& anemone) override;
    bool deactivate(const Wizt::Anemone& anemone) override;

    std::string text;
    FontPtr font;
    double minScale = 0;
    double maxScale = 1;
    Eagle::PhysicalSpace::point start{0, 0, 0};
    Eagle::PhysicalSpace::point end{0, 0, 0};
    Eagle::PhysicalSpace::point reference{0, 0, 0};
    Eagle::PhysicalSpace::vector origin{0, 0, 0};
    double sideOffset = 0;
};

// A label at a fixed place of the viewport: `position` x and y from 0 to 1 across it, z the depth;
// scaled, turned by `angle` degrees and anchored at (alignX, alignY) of its box.
class FacingFontTentacle : public Wizt::Anemone::SpecializedTentacle<TextTentacleKind> {
public:
    // Sets the font's size to 2.
    FacingFontTentacle(const FontPtr& font, const std::string& text, const Eagle::PhysicalSpace::point& position,
                       double scale, double angle, double alignX);
    ~FacingFontTentacle() override;

    bool activate(const Wizt::Anemone& anemone) override;
    bool deactivate(const Wizt::Anemone& anemone) override;

    std::string text;
    Eagle::PhysicalSpace::point position;
    double scale;
    double angle;
    double alignX;
    double alignY = 0.5;
    double depthOffset = 0.1;
    FontPtr font;
};

// A number in fixed notation with the given decimals, whatever the process's locale ("12.35",
// never "12,35"); "nan" or "inf" for those.
std::string formatFixed(double value, int decimals);

} // namespace Gaugework
