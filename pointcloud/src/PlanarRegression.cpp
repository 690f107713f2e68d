// Least-squares planes: sums over the points in their order, then Cramer's rule.
#include <Scanforge/PlanarRegression.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Scanforge {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

namespace {

// The sums of the normal equations of z = a x + b y + c, about the reference.
struct PlaneSums {
    // Coordinates are taken relative to this reference before they are multiplied, so the squares
    // and products stay small and keep their digits when the points lie far from the origin but
    // near the reference. The c of the solution is therefore a height relative to rz.
    double rx, ry, rz;
    double Sx = 0, Sy = 0, Sz = 0, Sxx = 0, Syy = 0, Sxy = 0, Sxz = 0, Syz = 0;
    uint64_t n = 0;

    explicit PlaneSums(const vector& r) : rx(r[0]), ry(r[1]), rz(r[2]) {}

    void add(const point& p)
    {
        const double dx = p[0] - rx, dy = p[1] - ry, dz = p[2] - rz;
        Sx += dx;
        Sy += dy;
        Sz += dz;
        Sxx += dx * dx;
        Syy += dy * dy;
        Sxy += dx * dy;
        Sxz += dx * dz;
        Syz += dy * dz;
        ++n;
    }

    // Cramer's rule; a zero determinant gives infinite or not-a-number coefficients.
    vector solve() const
    {
        const double N = double(n);
        // D is the determinant of the 3 by 3 normal matrix. For the places (0,0), (1,0) and (0,1),
        // N is 3, Sx, Sy, Sxx and Syy are 1 and Sxy is 0, so D = 3 - 1 - 1 = 1. Places on one line
        // in x and y bring it to zero, up to rounding.
        const double D = N * Sxx * Syy - N * Sxy * Sxy - Sxx * Sy * Sy - Syy * Sx * Sx + 2 * Sx * Sy * Sxy;
        const double Na = Sxz * (N * Syy - Sy * Sy) + Sz * (Sxy * Sy - Sx * Syy) + Syz * (Sx * Sy - N * Sxy);
        const double Nb = Syz * (N * Sxx - Sx * Sx) + Sxz * (Sx * Sy - N * Sxy) + Sz * (Sx * Sxy - Sxx * Sy);
        const double Nc = Sz * (Sxx * Syy - Sxy * Sxy) + Syz * (Sxy * Sx - Sxx * Sy) + Sxz * (Sxy * Sy - Syy * Sx);
        const double inverse = 1.0 / D;
        return vector(Na * inverse, Nb * inverse, Nc * inverse);
    }
};

} // namespace

bool sortPoint(const point& a, const point& b)
{
    return a[2] < b[2];
}

bool planarRegression(const vector& reference, std::vector<point> points, vector& plane, unsigned int quantile)
{
    const uint64_t count = points.size();
    // A quantile of 100 or more would leave nothing (and past the count, sort beyond the end).
    if (quantile >= 100)
        return false;
    // The product is cut to a whole number: 5 percent of 50 points is 2.5 and rejects 2, while 10
    // percent of 5 is 0.5 and is raised to 1 below.
    uint64_t rejected = uint64_t(double(uint64_t(quantile) * count) * 0.01);
    if (quantile > 0 && rejected == 0)
        rejected = 1;
    // The first test keeps the unsigned subtraction from wrapping; the second leaves the three
    // points a plane needs.
    if (rejected >= count || count - rejected < 3)
        return false;
    // Brings the lowest points to the front, where the sums skip them. The vector is a copy, so
    // the caller's order stays as it was.
    if (rejected > 0)
        std::partial_sort(points.begin(), points.begin() + std::ptrdiff_t(rejected), points.end(), sortPoint);

    PlaneSums sums(reference);
    for (auto p = points.begin() + std::ptrdiff_t(rejected); p != points.end(); ++p)
        sums.add(*p);
    // True means that enough points were summed, not that the coefficients are finite.
    plane = sums.solve();
    return true;
}

template <class Index> bool planarRegression(const vector& reference, const std::vector<Index>& indices,
                                             const Fiber::MultiArray<1, point>& positions, vector& plane)
{
    if (indices.size() < 3)
        return false;
    const uint64_t size = positions.Size()[0];
    // Every index is checked before anything is summed, so a refusal leaves plane untouched.
    for (const Index i : indices)
        if (uint32_t(i) >= size)
            return false;

    PlaneSums sums(reference);
    for (const Index i : indices)
        sums.add(positions[uint32_t(i)]);
    plane = sums.solve();
    return true;
}

// The template's body is visible in this source only, so other sources can link just the index
// types instantiated here.
template QTARN_API bool planarRegression<unsigned int>(const vector&, const std::vector<unsigned int>&,
                                                       const Fiber::MultiArray<1, point>&, vector&);
template QTARN_API bool planarRegression<unsigned long long>(const vector&, const std::vector<unsigned long long>&,
                                                             const Fiber::MultiArray<1, point>&, vector&);

double computeDistanceOfPointFromPlane(const vector& plane, point p, const vector& reference)
{
    // Must be the reference the plane was fitted about, since c is relative to it.
    const double dx = p[0] - reference[0], dy = p[1] - reference[1], dz = p[2] - reference[2];
    const double a = plane[0], b = plane[1], c = plane[2];
    // The sign is positive above the plane: with a = b = 0, c = 1 and dz = 3 the result is 2. The
    // root turns the vertical gap into the perpendicular one.
    return -((a * dx + b * dy) + (c - dz)) / std::sqrt(a * a + b * b + 1.0);
}

} // namespace Scanforge
