#include <Tornwick/Triangulation.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace Tornwick {

namespace {

double cross(const Point2& o, const Point2& a, const Point2& b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

double cross(const Point2& u, const Point2& w)
{
    return u[0] * w[1] - u[1] * w[0];
}

Point2 minus(const Point2& a, const Point2& b)
{
    return {a[0] - b[0], a[1] - b[1]};
}

// Whether direction d lies strictly inside the corner that turns counter-clockwise from direction
// out to direction in (the inside of a ring lies left of its edges).
bool inCorner(const Point2& out, const Point2& in, const Point2& d)
{
    if (cross(out, in) > 0)
        return cross(out, d) > 0 && cross(d, in) > 0;
    return !(cross(in, d) >= 0 && cross(d, out) >= 0);
}

// A ring without repeated points and without spikes of no width (a corner whose edges run back
// along each other): they bound nothing, and the sweep needs every corner to turn somewhere.
std::vector<uint32_t> cleaned(const std::vector<Point2>& p, const std::vector<uint32_t>& ring)
{
    const auto spike = [&](uint32_t a, uint32_t b, uint32_t c) {
        const Point2 u = minus(p[b], p[a]), w = minus(p[c], p[b]);
        return cross(u, w) == 0 && u[0] * w[0] + u[1] * w[1] < 0;
    };
    std::vector<uint32_t> out;
    for (uint32_t v : ring) {
        while (out.size() >= 2 && spike(out[out.size() - 2], out.back(), v))
            out.pop_back();
        if (out.empty() || p[out.back()] != p[v])
            out.push_back(v);
    }
    // Where the ring closes: the same, from both ends.
    std::size_t first = 0;
    for (bool changed = true; changed && out.size() - first >= 3;) {
        changed = false;
        const std::size_t last = out.size() - 1;
        if (p[out[last]] == p[out[first]] || spike(out[last - 1], out[last], out[first])) {
            out.pop_back();
            changed = true;
        } else if (spike(out[last], out[first], out[first + 1])) {
            ++first;
            changed = true;
        }
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
    if (out.size() < 3)
        out.clear();
    return out;
}

// Triangulation of a polygon with holes in two passes: a sweep from top to bottom (equal heights
// from left to right, as if the plane were turned a little) cuts it along diagonals into pieces
// that every horizontal line meets in one interval, then each piece is triangulated in one walk
// down its two sides. The sweep keeps the edges that the sweep line crosses ordered by place in a
// balanced tree: O(n log n) for any outline, however its corners lie.
class SweepTriangulator {
public:
    // Rings of corner numbers: the outline counter-clockwise, then the holes clockwise. The corners
    // are numbered anew in the order of the sweep, so that it walks its arrays front to back.
    SweepTriangulator(const std::vector<Point2>& at, const std::vector<std::vector<uint32_t>>& rings)
        : given_(at), n_(static_cast<uint32_t>(at.size())), p_(n_), original_(n_), next_(n_), prev_(n_), where_(n_)
    {
        // Sorted with their places at hand, first spread by height over buckets of a few corners
        // each: the sort then costs about as much per corner at any size.
        struct Key {
            double y, x;
            uint32_t v;
        };
        double top = -std::numeric_limits<double>::infinity(), bottom = -top;
        for (const Point2& q : at) {
            top = std::max(top, q[1]);
            bottom = std::min(bottom, q[1]);
        }
        const uint32_t buckets = std::max<uint32_t>(1, n_ / 4);
        const double scale = top > bottom ? double(buckets - 1) / (top - bottom) : 0.0;
        const auto bucketOf = [&](double y) { return std::min(buckets - 1, static_cast<uint32_t>((top - y) * scale)); };
        std::vector<uint32_t> begin(buckets + 1, 0);
        for (const Point2& q : at)
            ++begin[bucketOf(q[1]) + 1];
        for (uint32_t b = 0; b < buckets; ++b)
            begin[b + 1] += begin[b];
        std::vector<Key> order(n_);
        {
            std::vector<uint32_t> fill(begin.begin(), begin.end() - 1);
            for (uint32_t v = 0; v < n_; ++v)
                order[fill[bucketOf(at[v][1])]++] = {at[v][1], at[v][0], v};
        }
        for (uint32_t b = 0; b < buckets; ++b)
            std::sort(order.begin() + begin[b], order.begin() + begin[b + 1], [](const Key& a, const Key& b) {
                return a.y > b.y || (a.y == b.y && (a.x < b.x || (a.x == b.x && a.v < b.v)));
            });
        std::vector<uint32_t> rank(n_);
        for (uint32_t r = 0; r < n_; ++r) {
            rank[order[r].v] = r;
            original_[r] = order[r].v;
            p_[r] = {order[r].x, order[r].y};
        }
        for (const auto& ring : rings)
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const uint32_t a = rank[ring[i]], b = rank[ring[(i + 1) % ring.size()]];
                next_[a] = b;
                prev_[b] = a;
            }
        // The pieces' nodes in the order of the rings, so that walking a piece mostly reads ahead.
        nodes_.resize(n_);
        for (const auto& ring : rings)
            for (std::size_t i = 0; i < ring.size(); ++i)
                nodes_[ring[i]] = {rank[ring[i]], ring[i], ring[(i + 1) % ring.size()],
                                   ring[(i + ring.size() - 1) % ring.size()], NoNode};
    }

    // Appends counter-clockwise triangles of the corners' numbers as given; answers false where the
    // rings are not one polygon with holes inside it (a hole outside the outline, crossing rings).
    bool run(std::vector<Triangle>& out)
    {
        for (uint32_t v = 0; v < n_; ++v)
            if (!step(v))
                return false;
        return pieces(out);
    }

private:
    static constexpr uint32_t NoNode = std::numeric_limits<uint32_t>::max();
    static constexpr uint32_t Seen = NoNode - 1; // a node's copy once its piece is triangulated

    // A corner of a piece: the corner of the polygon it stands at and its neighbours in the piece.
    struct Node {
        uint32_t vertex, given; // the corner's number in the sweep and as given
        uint32_t next, prev;
        uint32_t copy; // the next node of the same corner
    };

    // Downward edges have the polygon on their right (east).
    bool downward(uint32_t e) const { return e < next_[e]; }

    // An edge that the sweep line crosses, with what ordering it needs at hand: the edge that
    // starts at corner id, from its upper end to its lower one, and its helper (the lowest corner
    // the sweep met right of it, where a diagonal may be due). Where one edge of a ring ends and
    // the next begins, the next takes its place in the tree, whose order stays.
    struct Edge {
        Point2 up, low;
        uint32_t upper, id; // upper: the place of the upper end in the sweep
        mutable uint32_t helper;
        mutable bool mergeHelper;                     // the helper is a merge corner
        bool downward() const { return upper == id; } // the polygon on its right (east)
    };

    Edge edge(uint32_t e, uint32_t helper) const
    {
        const bool down = downward(e);
        const uint32_t u = down ? e : next_[e], l = down ? next_[e] : e;
        return {p_[u], p_[l], u, e, helper, false};
    }

    // Whether q lies right of edge e, which the sweep line crosses at q's height.
    static bool rightOf(const Edge& e, const Point2& q) { return cross(e.up, e.low, q) > 0; }

    // Edges the sweep line crosses, from left to right: of two, the one that begins lower is placed
    // against the other by its upper end, or its lower end where that lies on the other's line.
    struct EdgeLess {
        using is_transparent = void;
        bool operator()(const Edge& a, const Edge& b) const
        {
            if (a.id == b.id)
                return false;
            const bool aLater = a.upper >= b.upper;
            const Edge &test = aLater ? a : b, &against = aLater ? b : a;
            double s = cross(against.up, against.low, test.up);
            if (s == 0)
                s = cross(against.up, against.low, test.low);
            if (s == 0)
                return a.id < b.id;
            // s > 0: the later edge lies right of the other.
            return aLater ? s < 0 : s > 0;
        }
        bool operator()(const Edge& e, const Point2& q) const { return rightOf(e, q); }
        bool operator()(const Point2& q, const Edge& e) const { return !rightOf(e, q); }
    };
    using Edges = std::set<Edge, EdgeLess>;
    using Place = Edges::iterator;

    // Puts edge e with corner v as its helper into the tree just before place at; answers its place.
    Place insert(Place at, uint32_t e, uint32_t v) { return where_[e] = edges_.insert(at, edge(e, v)); }

    // Edge e ends where edge f begins at corner v, which takes its place with v as its helper.
    void replace(uint32_t e, uint32_t f, uint32_t v)
    {
        const Place at = where_[e];
        *const_cast<Edge*>(&*at) = edge(f, v);
        where_[f] = at;
    }

    // The first edge in the tree that does not lie left of corner v, whose edges are both below it.
    // An edge of the ring next to them often runs close by: a few steps from it find the place;
    // else the tree is searched.
    Place placeOf(uint32_t v) const
    {
        const Point2& q = p_[v];
        const uint32_t pp = prev_[prev_[v]], n = next_[v];
        const uint32_t near = pp < v ? pp : next_[n] < v ? n : NoNode; // an edge the sweep line crosses
        if (near != NoNode) {
            Place it = where_[near];
            for (int k = 0; k < 8; ++k) {
                if (rightOf(*it, q)) {
                    if (++it == edges_.end() || !rightOf(*it, q))
                        return it;
                } else {
                    if (it == edges_.begin() || rightOf(*std::prev(it), q))
                        return it;
                    --it;
                }
            }
        }
        return edges_.lower_bound(q);
    }

    // Whether the polygon lies left of place at: the edge before it runs downward; answers it.
    bool insideBefore(Place at, Place& left) const
    {
        if (at == edges_.begin())
            return false;
        left = std::prev(at);
        return left->downward();
    }

    // The diagonal from v to the helper of edge e where that is a merge corner.
    void connectIfMerge(uint32_t v, const Edge& e, bool& ok)
    {
        if (e.mergeHelper)
            ok = ok && connect(v, e.helper);
    }

    // Corner v becomes the helper of edge e.
    static void help(const Edge& e, uint32_t v, bool merge)
    {
        e.helper = v;
        e.mergeHelper = merge;
    }

    // One corner of the sweep: the edges it ends leave the tree, those it begins enter it, and the
    // corners the sweep could not go on from (a split below, a merge above) get their diagonals.
    // Each corner must see the polygon on its left exactly where its kind says so. Only a corner
    // with both edges below it searches the tree; the others find their place by their edges.
    bool step(uint32_t v)
    {
        const uint32_t p = prev_[v], n = next_[v];
        const bool pAbove = p < v, nAbove = n < v;
        const bool convex = cross(p_[p], p_[v], p_[n]) > 0;
        bool ok = true;
        Place left;
        if (!pAbove && !nAbove) { // a start (convex) or a split
            const Place at = placeOf(v);
            if (insideBefore(at, left) == convex)
                return false;
            if (!convex) {
                ok = connect(v, left->helper);
                help(*left, v, false);
                insert(insert(at, v, v), p, v); // the edge from below left, then the one down right
            } else {
                insert(insert(at, p, v), v, v);
            }
        } else if (pAbove && nAbove) { // an end (convex) or a merge
            connectIfMerge(v, *where_[p], ok);
            // The two edges meet at v: side by side in the tree.
            const Place first = std::next(where_[p]) == where_[v] ? where_[p] : where_[v];
            const bool inside = insideBefore(first, left);
            if (inside == convex)
                return false;
            if (!convex) {
                connectIfMerge(v, *left, ok);
                help(*left, v, true);
            }
            edges_.erase(where_[p]);
            edges_.erase(where_[v]);
        } else if (pAbove) { // the polygon lies right of v
            connectIfMerge(v, *where_[p], ok);
            if (insideBefore(where_[p], left))
                return false;
            replace(p, v, v);
        } else { // the polygon lies left of v
            if (!insideBefore(where_[v], left))
                return false;
            connectIfMerge(v, *left, ok);
            help(*left, v, false);
            replace(v, p, v);
        }
        return ok;
    }

    // The node of corner v whose corner holds the direction towards corner w.
    uint32_t nodeToward(uint32_t v, uint32_t w) const
    {
        const uint32_t first = original_[v];
        if (nodes_[first].copy == NoNode)
            return first; // no diagonal at v yet: its one corner
        const Point2 d = minus(p_[w], p_[v]);
        for (uint32_t x = first; x != NoNode; x = nodes_[x].copy) {
            const Point2 out = minus(given_[nodes_[nodes_[x].next].given], p_[v]);
            const Point2 in = minus(given_[nodes_[nodes_[x].prev].given], p_[v]);
            if (inCorner(out, in, d))
                return x;
        }
        return NoNode;
    }

    uint32_t copyOf(uint32_t x)
    {
        const uint32_t c = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back({nodes_[x].vertex, nodes_[x].given, NoNode, NoNode, nodes_[x].copy});
        nodes_[x].copy = c;
        return c;
    }

    // Cuts the piece that holds both corners along the diagonal between them.
    bool connect(uint32_t a, uint32_t b)
    {
        const uint32_t x = nodeToward(a, b), y = nodeToward(b, a);
        if (x == NoNode || y == NoNode)
            return false;
        const uint32_t x2 = copyOf(x), y2 = copyOf(y);
        const uint32_t nx = nodes_[x].next, ny = nodes_[y].next;
        // One side: ... x, y2, ny ...; the other: ... y, x2, nx ...
        nodes_[x].next = y2;
        nodes_[y2].prev = x;
        nodes_[y2].next = ny;
        nodes_[ny].prev = y2;
        nodes_[y].next = x2;
        nodes_[x2].prev = y;
        nodes_[x2].next = nx;
        nodes_[nx].prev = x2;
        return true;
    }

    // A corner of a piece with what its triangulation needs at hand.
    struct Corner {
        Point2 at;
        uint32_t v, given;
        bool left; // on the piece's left side
    };

    static void emit(const Corner& a, const Corner& b, const Corner& c, std::vector<Triangle>& out)
    {
        const double s = cross(a.at, b.at, c.at);
        if (s > 0)
            out.push_back({a.given, b.given, c.given});
        else if (s < 0)
            out.push_back({a.given, c.given, b.given});
        // Corners on a straight line make no triangle.
    }

    // Every piece, walked from its top down both sides at once, leaves triangles behind it; the
    // corners not yet cut off form a chain on one side that turns away from the inside.
    bool pieces(std::vector<Triangle>& out)
    {
        std::vector<Corner> ring, sorted, stack;
        for (uint32_t start = 0; start < nodes_.size(); ++start) {
            if (nodes_[start].copy == Seen)
                continue;
            ring.clear();
            for (uint32_t x = start; nodes_[x].copy != Seen; x = nodes_[x].next) {
                Node& node = nodes_[x];
                node.copy = Seen; // the copies are no longer asked for
                ring.push_back({given_[node.given], node.vertex, node.given, false});
            }
            const std::size_t m = ring.size();
            if (m < 3)
                continue;
            std::size_t top = 0, bottom = 0;
            for (std::size_t i = 1; i < m; ++i) {
                if (ring[i].v < ring[top].v)
                    top = i;
                if (ring[i].v > ring[bottom].v)
                    bottom = i;
            }
            // Counter-clockwise from the top runs down the left side.
            sorted.clear();
            sorted.push_back(ring[top]);
            std::size_t i = (top + 1) % m, j = (top + m - 1) % m;
            while (i != bottom || j != bottom) {
                const bool takeLeft = j == bottom || (i != bottom && ring[i].v < ring[j].v);
                if (takeLeft) {
                    sorted.push_back(ring[i]);
                    sorted.back().left = true;
                    i = (i + 1) % m;
                } else {
                    sorted.push_back(ring[j]);
                    j = (j + m - 1) % m;
                }
                if (sorted.size() > m)
                    return false;
            }
            stack.assign(sorted.begin(), sorted.begin() + 2);
            for (std::size_t k = 2; k + 1 < m; ++k) {
                const Corner u = sorted[k];
                if (u.left != stack.back().left) {
                    for (std::size_t s = 0; s + 1 < stack.size(); ++s)
                        emit(u, stack[s], stack[s + 1], out);
                    stack = {sorted[k - 1], u};
                    continue;
                }
                Corner last = stack.back();
                stack.pop_back();
                while (!stack.empty()) {
                    const double turn = cross(stack.back().at, last.at, u.at);
                    if (!(u.left ? turn > 0 : turn < 0))
                        break;
                    emit(stack.back(), last, u, out);
                    last = stack.back();
                    stack.pop_back();
                }
                stack.push_back(last);
                stack.push_back(u);
            }
            for (std::size_t s = 0; s + 1 < stack.size(); ++s)
                emit(ring[bottom], stack[s], stack[s + 1], out);
        }
        return true;
    }

    const std::vector<Point2>& given_; // per corner as given
    uint32_t n_;
    std::vector<Point2> p_;             // per corner in the order of the sweep: from the top down
    std::vector<uint32_t> original_;    // its number as given
    std::vector<uint32_t> next_, prev_; // along the rings
    std::vector<Place> where_;
    std::vector<Node> nodes_;
    Edges edges_;
};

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
    // what the polygon has, however many points the others of the file hold. Projected coordinates
    // lie far from the origin: the work is done relative to a corner, so that small triangles keep
    // their digits.
    std::vector<unsigned int> corner; // the point of each number
    std::vector<Point2> at;
    std::vector<std::vector<uint32_t>> local(rings.size());
    const Point2 origin = points[rings[0][0]];
    double extent = 0.0;
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (unsigned int i : rings[r]) {
            if (i >= points.size())
                return false;
            local[r].push_back(static_cast<uint32_t>(corner.size()));
            corner.push_back(i);
            at.push_back(minus(points[i], origin));
            extent = std::max({extent, std::abs(at.back()[0]), std::abs(at.back()[1])});
        }
    const double eps = 1e-12 * extent * extent;

    // The corners that bound something, numbered anew, each ring turned as the sweep wants it.
    std::vector<Point2> p;
    std::vector<unsigned int> pointOf;
    std::vector<std::vector<uint32_t>> kept;
    double expected = 0; // twice the polygon's area
    for (std::size_t r = 0; r < local.size(); ++r) {
        std::vector<uint32_t> ring = cleaned(at, local[r]);
        const double area = doubleSignedArea(at, ring);
        if (!(std::abs(area) > eps)) {
            if (r == 0)
                return false;
            continue; // a courtyard of no area
        }
        if ((area > 0) != (r == 0))
            std::reverse(ring.begin(), ring.end());
        expected += r == 0 ? std::abs(area) : -std::abs(area);
        for (uint32_t& v : ring) {
            p.push_back(at[v]);
            pointOf.push_back(corner[v]);
            v = static_cast<uint32_t>(p.size() - 1);
        }
        kept.push_back(std::move(ring));
    }

    std::vector<Triangle> out;
    if (!SweepTriangulator(p, kept).run(out))
        return false;
    // Rings that cross or a hole outside the outline can slip past the sweep's checks but not past
    // the sum of the areas.
    double sum = 0;
    for (const Triangle& t : out)
        sum += cross(p[t[0]], p[t[1]], p[t[2]]);
    if (!(std::abs(sum - expected) <= 1e-9 * std::abs(expected) + eps))
        return false;
    for (const Triangle& t : out)
        triangles.push_back({pointOf[t[0]], pointOf[t[1]], pointOf[t[2]]});
    return true;
}

} // namespace Tornwick
