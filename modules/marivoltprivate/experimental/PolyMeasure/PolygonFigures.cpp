/*
 * Works out the numbers and strings for a polygon's drawing, as functions that keep no state.
 * planePoints flattens the corners, and the sign of signedArea gives the orientation s that
 * earClip and cornerAngle expect. The triangles from earClip then feed fillCentroid, which needs
 * the area of the same polygon. cornerAngle measures in the plane while placeAngleLabel works from
 * screen positions, so the angle is handed from one to the other.
 */
#include "PolygonFigures.hpp"

#include "LabelFonts.hpp"

#include <algorithm>
#include <cmath>

namespace Gaugework {

using Eagle::PhysicalSpace::point;

namespace {

const double Degrees = 180.0 / 3.14159265358979323846;

double cross(const PlanePoint& a, const PlanePoint& b)
{
    return a.x * b.y - a.y * b.x;
}

PlanePoint minus(const PlanePoint& a, const PlanePoint& b)
{
    return {a.x - b.x, a.y - b.y};
}

bool finite(const PlanePoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The unit vector of v; false for one without length or not finite.
bool unit(const PlanePoint& v, PlanePoint& u)
{
    const double length = std::hypot(v.x, v.y);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    u = {v.x / length, v.y / length};
    return true;
}

// acos in degrees of a dot product that rounding may have pushed past 1.
double angleOf(double dot)
{
    return std::acos(std::max(-1.0, std::min(1.0, dot))) * Degrees;
}

} // namespace

std::vector<PlanePoint> planePoints(const std::vector<point>& points)
{
    std::vector<PlanePoint> out;
    out.reserve(points.size());
    for (const point& p : points)
        out.push_back({p[0], p[1]});
    return out;
}

// Fans triangles out from p[0]; parts outside the polygon cancel by sign. The square (0,0), (1,0),
// (1,1), (0,1) gives two crosses of 1, so +1, and -1 when listed the other way round.
double signedArea(const std::vector<PlanePoint>& p)
{
    if (p.size() < 3 || !std::all_of(p.begin(), p.end(), finite))
        return 0;
    double sum = 0;
    for (std::size_t i = 1; i + 1 < p.size(); ++i)
        sum += cross(minus(p[i], p[0]), minus(p[i + 1], p[0]));
    return sum / 2;
}

bool earClip(const std::vector<PlanePoint>& p, double s, std::vector<FillTriangle>& triangles)
{
    triangles.clear();
    if (p.size() < 3 || !std::all_of(p.begin(), p.end(), finite))
        return false;
    std::vector<uint32_t> corners(p.size());
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = uint32_t(i);
    std::size_t c = corners.size(), v = 0;
    // Failed starts still allowed in a row. A cut resets it to the corners left minus one, so the
    // loop ends even when no ear turns up.
    long tries = long(c);
    while (c > 2 && tries > 0) {
        const uint32_t u = corners[v % c], b = corners[(v + 1) % c], w = corners[(v + 2) % c];
        const PlanePoint a = minus(p[u], p[b]), e = minus(p[w], p[b]);
        // Negative at a convex corner: u (0,0), b (1,0), w (1,1) with s = 1 give k = -1 and an
        // area of 0.5. A collinear corner has k = 0 and still counts as an ear.
        const double k = s * cross(a, e);
        bool ear = !(k > 0);
        for (std::size_t i = v + 3; ear && c != 3 && i < v + c; ++i) {
            const PlanePoint q = minus(p[corners[i % c]], p[b]);
            const double d1 = s * cross(a, q), d2 = s * cross(e, q);
            // Holds for a corner strictly inside the triangle; one on its edge, such as a repeated
            // point, does not block the ear.
            if (d1 < 0 && d2 > 0 && d1 - d2 > k)
                ear = false;
        }
        if (ear) {
            triangles.push_back({u, b, w, -k / 2});
            corners.erase(corners.begin() + long((v + 1) % c));
            --c;
            v = (v + 1) % c;
            tries = long(c) - 1;
        } else {
            --tries;
            v = (v + 1) % c;
        }
    }
    if (tries == 0) {
        triangles.clear();
        return false;
    }
    return true;
}

point fillCentroid(const std::vector<point>& h, const std::vector<FillTriangle>& triangles, double area)
{
    if (triangles.empty() || h.empty() || !(std::fabs(area) > 0))
        return point(0, 0, 0);
    const point& h0 = h[0];
    double sum[3] = {0, 0, 0};
    for (const FillTriangle& t : triangles) {
        if (t.a >= h.size() || t.b >= h.size() || t.c >= h.size())
            continue;
        for (int k = 0; k < 3; ++k)
            sum[k] += t.area / 3 * (h[t.a][k] + h[t.b][k] + h[t.c][k] - 3 * h0[k]);
    }
    // The areas from earClip are never negative, whatever the orientation, so the divisor drops
    // its sign too.
    const double f = 1 / std::fabs(area);
    return point(h0[0] + f * sum[0], h0[1] + f * sum[1], h0[2] + f * sum[2]);
}

bool cornerAngle(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c, double s, double& degrees)
{
    PlanePoint u, w;
    if (!unit(minus(a, b), u) || !unit(minus(c, b), w))
        return false;
    degrees = angleOf(u.x * w.x + u.y * w.y);
    // A positive value marks a reflex corner: the directions (-1,0) and (0,1) give -1, which stays
    // 90 for s = 1 but becomes 270 for s = -1.
    if (s * (u.x * w.y - w.x * u.y) > 0)
        degrees = 360 - degrees;
    return true;
}

bool placeAngleLabel(const PlanePoint& b, const PlanePoint& ba, const PlanePoint& bc, double degrees, double s,
                     AngleLabelPlace& place)
{
    PlanePoint ea, ec, d;
    if (!finite(b) || !unit(minus(ba, b), ea) || !unit(minus(bc, b), ec))
        return false;
    double f = 1;
    if (!unit({ea.x + ec.x, ea.y + ec.y}, d)) {
        // A straight corner has no bisector: the label goes square to the edges, to the inside.
        d = {s * -ec.y, s * ec.x};
    } else if (degrees > 180) {
        d = {-d.x, -d.y};
    } else {
        // g is the cosine of half the angle on the screen and g / root its cotangent, so narrow
        // corners push the label outwards: 90 degrees gives 1, 30 about 3.7. The limit of 20 holds
        // it within 0.6 of the corner.
        const double g = std::max(-1.0, std::min(1.0, ea.x * d.x + ea.y * d.y));
        const double root = std::sqrt(1 - g * g);
        f = root > 0 ? std::max(1.0, std::min(20.0, g / root)) : 20.0;
    }
    // Keeps the text from turning upside down: d = (-0.6, 0.8) gives about -53 with the text
    // ending at the corner, d = (0.6, 0.8) gives +53 with it starting there.
    place.rotation = angleOf(d.y) - 90;
    place.anchor = 1;
    if (d.x >= 0) {
        place.rotation = -place.rotation;
        place.anchor = 0;
    }
    place.x = b.x + d.x * f * 0.03;
    place.y = b.y + d.y * f * 0.03;
    return true;
}

std::string lengthText(double length, const std::string& unit)
{
    return formatFixed(length, 1) + unit;
}

std::string areaText(double area, const std::string& unit)
{
    return formatFixed(area, 1) + unit + "^2";
}

std::string angleText(double degrees)
{
    return formatFixed(degrees, 1) + "deg";
}

std::string positionText(const point& p, const std::string& unit)
{
    return "(" + formatFixed(p[0], 1) + unit + ", " + formatFixed(p[1], 1) + unit + ", " + formatFixed(p[2], 1) + unit +
           ")";
}

} // namespace Gaugework
