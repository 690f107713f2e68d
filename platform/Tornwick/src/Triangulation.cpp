/*
 * Cuts a polygon with holes into triangles by ear clipping; no vertex is added, and triangles hold
 * indices into the caller's points. triangulatePolygon shifts the points near zero, turns the
 * outline counter-clockwise and the holes clockwise, lets bridge merge the holes into one ring and
 * hands that to clipEars. Both helpers rely on these orientations and on the tolerance in Frame.
 * The caller's list grows only after the last step succeeds, so it is unchanged when the answer is
 * false.
 */
#include <Tornwick/Triangulation.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tornwick {

namespace {

// Twice the signed area of the triangle o, a, b, positive for a left turn: (0,0), (1,0), (0,1)
// gives 1.
double cross(const Point2& o, const Point2& a, const Point2& b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Polygons in projected coordinates lie far from the origin; the work is done relative to a corner
// of the outline so that the areas of small ears keep their digits.
struct Frame {
    std::vector<Point2> p;
    // Compared with results of cross, so it is an area, not a length.
    double eps = 0.0;
};

// Needs a, b, c counter-clockwise; points on an edge, or outside it by no more than the tolerance,
// count as inside.
bool inside(const Point2& p, const Point2& a, const Point2& b, const Point2& c, double eps)
{
    return cross(a, b, p) >= -eps && cross(b, c, p) >= -eps && cross(c, a, p) >= -eps;
}

// Joins a hole (clockwise) into the polygon (counter-clockwise) by a bridge from the hole's rightmost
// vertex to a vertex of the polygon that it sees; both ends of the bridge appear twice afterwards.
bool bridge(const Frame& f, std::vector<unsigned int>& poly, const std::vector<unsigned int>& hole)
{
    // The rightmost vertex, the lowest of them on a tie.
    std::size_t m = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        const Point2& a = f.p[hole[i]];
        const Point2& b = f.p[hole[m]];
        if (a[0] > b[0] || (a[0] == b[0] && a[1] < b[1]))
            m = i;
    }
    const Point2 M = f.p[hole[m]];
    const std::size_t n = poly.size();
    double bestX = std::numeric_limits<double>::infinity();
    std::size_t edge = n;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = f.p[poly[i]];
        const Point2& b = f.p[poly[(i + 1) % n]];
        // A vertex at the ray's height counts as below it: for height 2, an edge from 0 to 2 is
        // skipped and one from 2 to 5 is crossed, so a ray through their shared vertex meets one
        // edge, not two.
        if (a[1] == b[1] || (a[1] > M[1]) == (b[1] > M[1]))
            continue;
        const double x = a[0] + (M[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        // The region lies left of its edges, so where the ray leaves it the edge runs upwards.
        if (x >= M[0] && x < bestX && b[1] > a[1]) {
            bestX = x;
            edge = i;
        }
    }
    if (edge == n)
        return false;
    const std::size_t ia = edge, ib = (edge + 1) % n;
    std::size_t target = f.p[poly[ia]][0] > f.p[poly[ib]][0] ? ia : ib;
    const Point2 I = {bestX, M[1]};
    const Point2 P = f.p[poly[target]];
    // A vertex of the polygon inside the triangle M, I, P hides P; the one nearest in angle to the
    // ray is seen instead.
    double bestTan = std::numeric_limits<double>::infinity(), bestDist = bestTan;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& q = f.p[poly[i]];
        if (i == target || q[0] < M[0] || (q[0] == P[0] && q[1] == P[1]))
            continue;
        const bool inTriangle = P[1] > M[1] ? inside(q, M, I, P, f.eps) : inside(q, M, P, I, f.eps);
        if (!inTriangle)
            continue;
        // The lower bound keeps the division defined for a vertex straight above or below M.
        const double dx = q[0] - M[0], tan = std::abs(q[1] - M[1]) / std::max(dx, 1e-300);
        const double dist = dx * dx + (q[1] - M[1]) * (q[1] - M[1]);
        if (tan < bestTan || (tan == bestTan && dist < bestDist)) {
            bestTan = tan;
            bestDist = dist;
            target = i;
        }
    }
    std::vector<unsigned int> joined;
    joined.reserve(n + hole.size() + 2);
    joined.insert(joined.end(), poly.begin(), poly.begin() + static_cast<std::ptrdiff_t>(target) + 1);
    // Running to hole.size() inclusive repeats the hole's first vertex. Ring 0 1 2 3 with target 1
    // and hole 4 5 6 from m = 0 becomes 0 1 4 5 6 4 1 2 3, two entries more than both together.
    for (std::size_t k = 0; k <= hole.size(); ++k)
        joined.push_back(hole[(m + k) % hole.size()]);
    joined.insert(joined.end(), poly.begin() + static_cast<std::ptrdiff_t>(target), poly.end());
    poly.swap(joined);
    return true;
}

bool clipEars(const Frame& f, std::vector<unsigned int> v, std::vector<Triangle>& out)
{
    std::size_t k = 0;
    std::size_t misses = 0;
    while (v.size() > 3) {
        const std::size_t n = v.size();
        k %= n;
        const std::size_t prev = (k + n - 1) % n, next = (k + 1) % n;
        const Point2 &a = f.p[v[prev]], &b = f.p[v[k]], &c = f.p[v[next]];
        bool ear = cross(a, b, c) > f.eps;
        for (std::size_t j = 0; ear && j < n; ++j) {
            if (j == prev || j == k || j == next)
                continue;
            const Point2& q = f.p[v[j]];
            if (q == a || q == b || q == c)
                continue; // the other end of a bridge
            ear = !inside(q, a, b, c, f.eps);
        }
        if (ear) {
            out.push_back({v[prev], v[k], v[next]});
            // k now names the vertex after the cut one; the modulo above wraps it at the end.
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
            misses = 0;
            continue;
        }
        if (++misses <= n) {
            ++k;
            continue;
        }
        // No ear in a whole round: a vertex on a straight line (or a spike) goes without a triangle.
        std::size_t flat = n;
        for (std::size_t j = 0; j < n && flat == n; ++j)
            if (std::abs(cross(f.p[v[(j + n - 1) % n]], f.p[v[j]], f.p[v[(j + 1) % n]])) <= f.eps)
                flat = j;
        if (flat == n)
            return false;
        // Shortening the ring guarantees progress, and the neighbours may form an ear now.
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(flat));
        misses = 0;
    }
    // A flat remainder is dropped and still counts as success.
    if (v.size() == 3 && cross(f.p[v[0]], f.p[v[1]], f.p[v[2]]) > f.eps)
        out.push_back({v[0], v[1], v[2]});
    return true;
}

} // namespace

// Sums a fan of triangles from the first vertex; parts outside a concave ring cancel by sign. The
// unit square counter-clockwise gives 1 + 1 = 2, and fewer than three vertices give 0.
double doubleSignedArea(const std::vector<Point2>& points, const std::vector<unsigned int>& ring)
{
    if (ring.empty())
        return 0.0;
    const Point2& o = points[ring[0]];
    double a = 0.0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i)
        a += cross(o, points[ring[i]], points[ring[i + 1]]);
    return a;
}

// Even-odd rule: each edge crossed to the right of q flips the answer, so the ring's orientation
// does not matter. An empty ring answers false.
bool ringContains(const std::vector<Point2>& p, const std::vector<unsigned int>& ring, const Point2& q)
{
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point2 &a = p[ring[i]], &b = p[ring[j]];
        if ((a[1] > q[1]) != (b[1] > q[1]) && q[0] < (b[0] - a[0]) * (q[1] - a[1]) / (b[1] - a[1]) + a[0])
            in = !in;
    }
    return in;
}

bool triangulatePolygon(const std::vector<Point2>& points, const std::vector<std::vector<unsigned int>>& rings,
                        std::vector<Triangle>& triangles)
{
    if (rings.empty() || rings[0].size() < 3)
        return false;
    Frame f;
    f.p.resize(points.size());
    const Point2 origin = points[rings[0][0]];
    double extent = 0.0;
    for (const auto& ring : rings)
        for (unsigned int i : ring) {
            if (i >= points.size())
                return false;
            f.p[i] = {points[i][0] - origin[0], points[i][1] - origin[1]};
            extent = std::max({extent, std::abs(f.p[i][0]), std::abs(f.p[i][1])});
        }
    // Scales with the square of the size, as areas do: an extent of 100 gives 1e-8.
    f.eps = 1e-12 * extent * extent;

    std::vector<unsigned int> poly = rings[0];
    const double area = doubleSignedArea(f.p, poly);
    // Negated this way, the test also turns away an area that is NaN.
    if (!(std::abs(area) > f.eps))
        return false;
    if (area < 0)
        std::reverse(poly.begin(), poly.end());

    std::vector<std::vector<unsigned int>> holes;
    for (std::size_t r = 1; r < rings.size(); ++r) {
        if (rings[r].size() < 3)
            continue;
        std::vector<unsigned int> hole = rings[r];
        if (doubleSignedArea(f.p, hole) > 0)
            std::reverse(hole.begin(), hole.end());
        holes.push_back(std::move(hole));
    }
    auto maxX = [&](const std::vector<unsigned int>& h) {
        double x = -std::numeric_limits<double>::infinity();
        for (unsigned int i : h)
            x = std::max(x, f.p[i][0]);
        return x;
    };
    // Rightmost hole first: a hole lying to the right of another is then already part of the ring
    // when the other one's ray looks for an edge.
    std::sort(holes.begin(), holes.end(), [&](const auto& a, const auto& b) { return maxX(a) > maxX(b); });
    for (const auto& hole : holes)
        if (!bridge(f, poly, hole))
            return false;

    std::vector<Triangle> out;
    if (!clipEars(f, std::move(poly), out))
        return false;
    // Appends, so one list can collect several polygons.
    triangles.insert(triangles.end(), out.begin(), out.end());
    return true;
}

} // namespace Tornwick
