#include <Tornwick/Triangulation.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tornwick {

namespace {

double cross(const Point2& o, const Point2& a, const Point2& b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Polygons in projected coordinates lie far from the origin; the work is done relative to a corner
// of the outline so that the areas of small ears keep their digits.
struct Frame {
    std::vector<Point2> p;
    double eps = 0.0;
};

bool inside(const Point2& p, const Point2& a, const Point2& b, const Point2& c, double eps)
{
    return cross(a, b, p) >= -eps && cross(b, c, p) >= -eps && cross(c, a, p) >= -eps;
}

// Joins a hole (clockwise) into the polygon (counter-clockwise) by a bridge from the hole's rightmost
// vertex to a vertex of the polygon that it sees; both ends of the bridge appear twice afterwards.
bool bridge(const Frame& f, std::vector<unsigned int>& poly, const std::vector<unsigned int>& hole)
{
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
    for (std::size_t k = 0; k <= hole.size(); ++k)
        joined.push_back(hole[(m + k) % hole.size()]);
    joined.insert(joined.end(), poly.begin() + static_cast<std::ptrdiff_t>(target), poly.end());
    poly.swap(joined);
    return true;
}

// An axis-parallel box.
struct Box {
    Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    void add(const Point2& p)
    {
        lo = {std::min(lo[0], p[0]), std::min(lo[1], p[1])};
        hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
    }
    bool meets(const Box& b) const
    {
        return lo[0] <= b.hi[0] && b.lo[0] <= hi[0] && lo[1] <= b.hi[1] && b.lo[1] <= hi[1];
    }
    bool holds(const Point2& p) const { return lo[0] <= p[0] && p[0] <= hi[0] && lo[1] <= p[1] && p[1] <= hi[1]; }
};

// The vertices that can spoil an ear, found by their place: a k-d tree over every vertex of the
// ring, built once, whose counts of active vertices per subtree let searches skip what has gone.
// A vertex is active while it is on the ring and not strictly convex: only such a vertex can lie
// inside an ear of a simple ring (a convex one inside pulls a reflex one in with it).
class VertexIndex {
public:
    explicit VertexIndex(const std::vector<Point2>& at)
        : at_(at), n_(static_cast<uint32_t>(at.size())), order_(n_), box_(n_), count_(n_, 0), slot_(n_), active_(n_, 0)
    {
        for (uint32_t i = 0; i < n_; ++i)
            order_[i] = i;
        build(0, n_);
        for (uint32_t s = 0; s < n_; ++s)
            slot_[order_[s]] = s;
    }

    void setActive(uint32_t node, bool on)
    {
        const uint32_t s = slot_[node];
        if ((active_[s] != 0) == on)
            return;
        active_[s] = on ? 1 : 0;
        uint32_t lo = 0, hi = n_;
        for (;;) {
            const uint32_t mid = lo + (hi - lo) / 2;
            count_[mid] = on ? count_[mid] + 1 : count_[mid] - 1;
            if (s == mid)
                return;
            if (s < mid)
                hi = mid;
            else
                lo = mid + 1;
        }
    }

    // Calls stop(node) for the active vertices that the region may hold until it answers true;
    // answers whether it did. The region tells whether it meets a box.
    template <class Region, class Stop> bool any(const Region& r, const Stop& stop) const
    {
        return search(0, n_, r, stop);
    }

private:
    template <class Region, class Stop> bool search(uint32_t lo, uint32_t hi, const Region& r, const Stop& stop) const
    {
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (count_[mid] == 0 || !r.meets(box_[mid]))
                return false;
            if (active_[mid] && stop(order_[mid]))
                return true;
            if (search(lo, mid, r, stop))
                return true;
            lo = mid + 1;
        }
        return false;
    }

    void build(uint32_t lo, uint32_t hi)
    {
        while (lo < hi) {
            Box b;
            for (uint32_t s = lo; s < hi; ++s)
                b.add(at_[order_[s]]);
            const uint32_t mid = lo + (hi - lo) / 2;
            box_[mid] = b;
            const int axis = b.hi[0] - b.lo[0] >= b.hi[1] - b.lo[1] ? 0 : 1;
            std::nth_element(order_.begin() + lo, order_.begin() + mid, order_.begin() + hi,
                             [&](uint32_t x, uint32_t y) { return at_[x][axis] < at_[y][axis]; });
            build(lo, mid);
            lo = mid + 1;
        }
    }

    const std::vector<Point2>& at_;
    uint32_t n_;
    std::vector<uint32_t> order_; // the vertices in tree order: a subtree is a range, its root the middle
    std::vector<Box> box_;        // per root: the box of its subtree
    std::vector<uint32_t> count_; // per root: the active vertices of its subtree
    std::vector<uint32_t> slot_;  // per vertex: its place in order_
    std::vector<uint8_t> active_; // per place
};

// A counter-clockwise ear as the region the index searches: a box meets it unless the two are apart
// along an axis or along the normal of an edge (the ear's test admits twice the area eps beyond
// each edge, and so does this). Thin ears across many vertices thus reach only the boxes they cross.
struct Ear {
    Ear(const Point2& a, const Point2& b, const Point2& c, double eps) : corners{a, b, c}, eps(eps)
    {
        for (const Point2& p : corners)
            box.add(p);
        // The test admits points within eps / length of an edge; the box grows by as much.
        double shortest = std::numeric_limits<double>::infinity();
        for (int k = 0; k < 3; ++k) {
            const Point2 &p = corners[k], &q = corners[(k + 1) % 3];
            shortest = std::min(shortest, std::hypot(q[0] - p[0], q[1] - p[1]));
        }
        const double margin = std::min(eps / shortest, std::max(box.hi[0] - box.lo[0], box.hi[1] - box.lo[1]));
        box.lo = {box.lo[0] - margin, box.lo[1] - margin};
        box.hi = {box.hi[0] + margin, box.hi[1] + margin};
        // An ear filling much of its box is searched by the box alone.
        thin = cross(a, b, c) < 0.5 * (box.hi[0] - box.lo[0]) * (box.hi[1] - box.lo[1]);
    }

    bool meets(const Box& b) const
    {
        if (!box.meets(b))
            return false;
        if (!thin)
            return true;
        const Point2 four[4] = {b.lo, {b.hi[0], b.lo[1]}, b.hi, {b.lo[0], b.hi[1]}};
        for (int k = 0; k < 3; ++k) {
            const Point2 &p = corners[k], &q = corners[(k + 1) % 3];
            if (std::all_of(std::begin(four), std::end(four), [&](const Point2& x) { return cross(p, q, x) < -eps; }))
                return false;
        }
        return true;
    }

    std::array<Point2, 3> corners;
    double eps;
    Box box;
    bool thin = false;
};

// Ear clipping of one counter-clockwise ring (holes bridged in) as a linked list. Ears are cut in
// rounds that step past the vertex after each cut, so the triangles of a round stay small and the
// index answers each test from a few vertices; the cost stays near n log n for footprints.
class EarClipper {
public:
    EarClipper(const Frame& f, const std::vector<unsigned int>& ring)
        : f_(f), v_(ring), n_(static_cast<uint32_t>(ring.size())), at_(n_), prev_(n_), next_(n_), index_(place())
    {
        for (uint32_t i = 0; i < n_; ++i) {
            prev_[i] = (i + n_ - 1) % n_;
            next_[i] = (i + 1) % n_;
        }
        for (uint32_t i = 0; i < n_; ++i)
            refresh(i);
    }

    bool run(std::vector<Triangle>& out)
    {
        uint32_t cur = 0, left = n_, misses = 0;
        while (left > 3) {
            const uint32_t a = prev_[cur], c = next_[cur];
            if (isEar(a, cur, c)) {
                out.push_back({v_[a], v_[cur], v_[c]});
                unlink(cur);
                --left;
                misses = 0;
                cur = next_[c];
                continue;
            }
            cur = c;
            if (++misses <= left)
                continue;
            // No ear in a whole round: vertices on a straight line (or spikes) go without a triangle.
            const uint32_t before = left;
            for (uint32_t k = 0, round = left; k < round && left > 3; ++k) {
                const uint32_t p = prev_[cur];
                if (std::abs(cross(at_[prev_[cur]], at_[cur], at_[next_[cur]])) <= f_.eps) {
                    unlink(cur);
                    --left;
                    cur = p;
                } else {
                    cur = next_[cur];
                }
            }
            if (left == before)
                return false;
            misses = 0;
        }
        const uint32_t a = prev_[cur], c = next_[cur];
        if (left == 3 && cross(at_[a], at_[cur], at_[c]) > f_.eps)
            out.push_back({v_[a], v_[cur], v_[c]});
        return true;
    }

private:
    const std::vector<Point2>& place()
    {
        for (uint32_t i = 0; i < n_; ++i)
            at_[i] = f_.p[v_[i]];
        return at_;
    }

    void refresh(uint32_t i) { index_.setActive(i, !(cross(at_[prev_[i]], at_[i], at_[next_[i]]) > f_.eps)); }

    void unlink(uint32_t i)
    {
        index_.setActive(i, false);
        const uint32_t a = prev_[i], c = next_[i];
        next_[a] = c;
        prev_[c] = a;
        refresh(a);
        refresh(c);
    }

    bool isEar(uint32_t ia, uint32_t ib, uint32_t ic) const
    {
        const Point2 &a = at_[ia], &b = at_[ib], &c = at_[ic];
        if (!(cross(a, b, c) > f_.eps))
            return false;
        const Ear ear(a, b, c, f_.eps);
        return !index_.any(ear, [&](uint32_t j) {
            const Point2& q = at_[j];
            if (j == ia || j == ib || j == ic || !ear.box.holds(q))
                return false;
            if (q == a || q == b || q == c)
                return false; // the other end of a bridge
            return inside(q, a, b, c, f_.eps);
        });
    }

    const Frame& f_;
    const std::vector<unsigned int>& v_;
    uint32_t n_;
    std::vector<Point2> at_;
    std::vector<uint32_t> prev_, next_;
    VertexIndex index_;
};

bool clipEars(const Frame& f, const std::vector<unsigned int>& v, std::vector<Triangle>& out)
{
    return EarClipper(f, v).run(out);
}

} // namespace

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
    if (rings.empty() || rings[0].size() < 3 || rings[0][0] >= points.size())
        return false;
    // The work numbers the polygon's own corners (one number per place in a ring), so that it costs
    // what the polygon has, however many points the others of the file hold.
    Frame f;
    std::vector<unsigned int> corner; // the point of each number
    std::vector<std::vector<unsigned int>> local(rings.size());
    const Point2 origin = points[rings[0][0]];
    double extent = 0.0;
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (unsigned int i : rings[r]) {
            if (i >= points.size())
                return false;
            local[r].push_back(static_cast<unsigned int>(corner.size()));
            corner.push_back(i);
            f.p.push_back({points[i][0] - origin[0], points[i][1] - origin[1]});
            extent = std::max({extent, std::abs(f.p.back()[0]), std::abs(f.p.back()[1])});
        }
    f.eps = 1e-12 * extent * extent;

    std::vector<unsigned int> poly = local[0];
    const double area = doubleSignedArea(f.p, poly);
    if (!(std::abs(area) > f.eps))
        return false;
    if (area < 0)
        std::reverse(poly.begin(), poly.end());

    std::vector<std::vector<unsigned int>> holes;
    for (std::size_t r = 1; r < rings.size(); ++r) {
        if (local[r].size() < 3)
            continue;
        std::vector<unsigned int> hole = local[r];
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
    std::sort(holes.begin(), holes.end(), [&](const auto& a, const auto& b) { return maxX(a) > maxX(b); });
    for (const auto& hole : holes)
        if (!bridge(f, poly, hole))
            return false;

    std::vector<Triangle> out;
    if (!clipEars(f, poly, out))
        return false;
    for (const Triangle& t : out)
        triangles.push_back({corner[t[0]], corner[t[1]], corner[t[2]]});
    return true;
}

} // namespace Tornwick
