#pragma once
// What a viewer sees: a camera, its lens and the viewport, as projection and modelview matrices
// computed in double (column-major, as GL loads them). World points far from zero project without
// float steps because nothing here is single precision.
#include <Hoxel/PhysicalSpace.hpp>
#include <Kravo/VCamera.hpp>
#include <qtarn/Export.hpp>

#include <array>

namespace Wizt {

using Matrix4 = std::array<double, 16>;

QTARN_API Matrix4 identityMatrix();
QTARN_API Matrix4 multiply(const Matrix4& a, const Matrix4& b);
// False (and `inverse` untouched) for a singular matrix.
QTARN_API bool invert(const Matrix4& m, Matrix4& inverse);
QTARN_API Matrix4 translationMatrix(double x, double y, double z);

class QTARN_API View {
public:
    struct Lens {
        bool orthographic = false;
        double nearDistance = 0.1;
        double farDistance = 1000;
    };

    View();
    View(const VCamera& camera, const Lens& lens, int width, int height);

    const VCamera& getCamera() const { return camera_; }
    const Lens& getLens() const { return lens_; }
    int width() const { return width_; }
    int height() const { return height_; }

    const Matrix4& getProjection() const { return projection_; }
    // World to eye coordinates.
    const Matrix4& getModelView() const { return modelView_; }

    // A world point's place on the viewport: x and y from 0 to 1 across it (y upwards), and its
    // depth from 0 at the near to 1 at the far plane, as the depth buffer holds it.
    Eagle::PhysicalSpace::point WorldToUnifiedScreen(const Eagle::PhysicalSpace::point& world) const;
    // The reverse: the world point at that place and depth.
    Eagle::PhysicalSpace::point UnifiedScreenToWorld(double x, double y, double depth) const;

private:
    VCamera camera_;
    Lens lens_;
    int width_ = 1;
    int height_ = 1;
    Matrix4 projection_;
    Matrix4 modelView_;
    Matrix4 inverse_; // of projection times modelview
};

} // namespace Wizt
