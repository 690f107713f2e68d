/*
 * Computes the camera's matrices and maps points between world space and a unified screen whose
 * visible range is 0 to 1 on each axis. The View constructor builds projection and model-view once
 * and inverts their product, so both mappings work from the same matrices. Matrices are stored by
 * columns, element (row, column) at column * 4 + row, which is the layout OpenGL loads.
 */
#include <Wumbel/View.hpp>

#include <algorithm>
#include <cmath>

namespace Wizt {

using Eagle::PhysicalSpace::point;

Matrix4 identityMatrix()
{
    Matrix4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// The product a * b applies b to a point first, then a. The result is built in a separate matrix,
// so either argument may also be the target of the assignment.
Matrix4 multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

Matrix4 translationMatrix(double x, double y, double z)
{
    Matrix4 m = identityMatrix();
    // Elements 12 to 14 are the fourth column, which is added to a point whose w is 1.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

bool invert(const Matrix4& m, Matrix4& inverse)
{
    // Gauss-Jordan with partial pivoting on a row-major copy.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            // The right half starts as the identity; the row steps that turn the left half into
            // the identity turn this half into the inverse.
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // The largest remaining entry of the column is 0 or not finite, so there is no usable
        // inverse. The caller's matrix has not been written yet and keeps its content.
        if (a[pivot][c] == 0.0 || !std::isfinite(a[pivot][c]))
            return false;
        std::swap(a[pivot], a[c]);
        const double d = a[c][c];
        for (double& v : a[c])
            v /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                // The factor is saved first because the loop overwrites a[r][c] with its first
                // relevant step.
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverse[c * 4 + r] = a[r][c + 4];
    return true;
}

namespace {
Matrix4 lookAtMatrix(const VCamera& camera)
{
    double f[3], up[3], s[3], u[3];
    for (int i = 0; i < 3; ++i) {
        f[i] = camera.lookAt[i] - camera.position[i];
        up[i] = camera.up[i];
    }
    // Returns the length before scaling; a zero vector stays as it is, which lets the callers test
    // for the degenerate case.
    auto normalize = [](double* v) {
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (n > 0)
            for (int i = 0; i < 3; ++i)
                v[i] /= n;
        return n;
    };
    if (normalize(f) == 0)
        f[1] = -1; // standing on the look-at point: look along -y
    auto cross = [](const double* a, const double* b, double* r) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    cross(f, up, s);
    if (normalize(s) == 0) {
        // Looking along the up direction (a top view): take y as up on the screen.
        const double y[3] = {0, 1, 0};
        cross(f, y, s);
        // The view runs along y as well, so y cannot serve as up either. The x axis is then
        // perpendicular to f, and the cross product cannot vanish.
        if (normalize(s) == 0) {
            const double x[3] = {1, 0, 0};
            cross(x, f, s);
            normalize(s);
        }
    }
    // s and f are perpendicular unit vectors, so u needs no normalizing.
    cross(s, f, u);
    Matrix4 m = identityMatrix();
    for (int i = 0; i < 3; ++i) {
        // The rows are right, up and backward: the eye looks along negative z, hence -f. The
        // translation multiplied on below first moves the camera position to the origin.
        m[i * 4 + 0] = s[i];
        m[i * 4 + 1] = u[i];
        m[i * 4 + 2] = -f[i];
    }
    return multiply(m, translationMatrix(-camera.position[0], -camera.position[1], -camera.position[2]));
}

Matrix4 projectionMatrix(const VCamera& camera, const View::Lens& lens, int width, int height)
{
    const double aspect = double(std::max(width, 1)) / double(std::max(height, 1));
    const double n = lens.nearDistance, f = lens.farDistance;
    // The angle is vertical and kept inside 0 to 180 degrees, where the tangent of its half is
    // positive and finite.
    const double fov = std::clamp(camera.fieldOfView, 1e-3, 179.0) * M_PI / 180.0;
    Matrix4 p{};
    if (lens.orthographic) {
        // The look-at plane keeps the size it has in the perspective view.
        double distance = 0;
        for (int i = 0; i < 3; ++i)
            distance += (camera.lookAt[i] - camera.position[i]) * (camera.lookAt[i] - camera.position[i]);
        // Half the height seen at the look-at distance: at distance 10 and 90 degrees, top is 10 *
        // tan(45°) = 10.
        const double top = std::sqrt(distance) * std::tan(fov / 2), right = top * aspect;
        p[0] = 1 / right;
        p[5] = 1 / top;
        p[10] = -2 / (f - n);
        p[14] = -(f + n) / (f - n);
        p[15] = 1;
    } else {
        const double t = 1 / std::tan(fov / 2);
        // For 90 degrees and 800 by 600 pixels, t is 1 and this is 0.75, so a wider window shows
        // more at the sides and the same height.
        p[0] = t / aspect;
        p[5] = t;
        p[10] = (f + n) / (n - f);
        // This makes w the distance in front of the eye. With p[10] and p[14], z / w is -1 at the
        // near distance and 1 at the far one.
        p[11] = -1;
        p[14] = 2 * f * n / (n - f);
    }
    return p;
}
} // namespace

View::View() : View(VCamera(), Lens(), 1, 1) {}

View::View(const VCamera& camera, const Lens& lens, int width, int height)
    : camera_(camera), lens_(lens), width_(std::max(width, 1)), height_(std::max(height, 1)),
      projection_(projectionMatrix(camera, lens, width, height)), modelView_(lookAtMatrix(camera))
{
    if (!invert(multiply(projection_, modelView_), inverse_))
        inverse_ = identityMatrix();
}

point View::WorldToUnifiedScreen(const point& world) const
{
    const Matrix4 pm = multiply(projection_, modelView_);
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = pm[r] * world[0] + pm[4 + r] * world[1] + pm[8 + r] * world[2] + pm[12 + r];
    // Avoids a division by zero for points in the plane of the eye; their coordinates become huge
    // instead.
    const double w = clip[3] != 0 ? clip[3] : 1e-300;
    return point((clip[0] / w + 1) / 2, (clip[1] / w + 1) / 2, (clip[2] / w + 1) / 2);
}

point View::UnifiedScreenToWorld(double x, double y, double depth) const
{
    // Undoes the (v + 1) / 2 of WorldToUnifiedScreen: 0.5 becomes 0, the middle of the screen.
    // Depth 0 is the near plane and 1 the far plane.
    const double ndc[4] = {2 * x - 1, 2 * y - 1, 2 * depth - 1, 1};
    double r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = inverse_[row] * ndc[0] + inverse_[4 + row] * ndc[1] + inverse_[8 + row] * ndc[2] + inverse_[12 + row];
    const double w = r[3] != 0 ? r[3] : 1e-300;
    return point(r[0] / w, r[1] / w, r[2] / w);
}

} // namespace Wizt
