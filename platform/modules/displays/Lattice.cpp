#include "Lattice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace QuonTarnModules {

using Eagle::PhysicalSpace::point;

namespace {

// A point on a node of the lattice of one spacing.
struct Node {
    std::size_t lattice;
    std::int64_t i, j;
    std::uint32_t index;

    bool operator<(const Node& o) const { return std::tie(lattice, j, i) < std::tie(o.lattice, o.j, o.i); }
};

} // namespace

std::vector<std::uint32_t> latticeTriangles(const std::vector<point>& points,
                                            const std::vector<FragmentSpacing>& fragments)
{
    std::vector<std::uint32_t> triangles;
    if (points.size() > std::numeric_limits<std::uint32_t>::max())
        return triangles;
    // Each spacing's lattice is anchored at the first point of that spacing.
    std::map<double, std::pair<std::size_t, point>> lattices;
    std::vector<Node> nodes;
    constexpr double Reach = double(std::int64_t(1) << 40);
    for (std::size_t f = 0; f < fragments.size(); ++f) {
        const double cell = fragments[f].cellSize;
        const std::size_t end = f + 1 < fragments.size() ? fragments[f + 1].first : points.size();
        if (!(cell > 0) || !std::isfinite(cell))
            continue;
        for (std::size_t k = std::min(fragments[f].first, end); k < end; ++k) {
            const auto lattice = lattices.emplace(cell, std::make_pair(lattices.size(), points[k])).first->second;
            const double x = (points[k][0] - lattice.second[0]) / cell, y = (points[k][1] - lattice.second[1]) / cell;
            if (!(std::abs(x) < Reach && std::abs(y) < Reach))
                continue;
            const double i = std::round(x), j = std::round(y);
            if (std::abs(x - i) <= 0.25 && std::abs(y - j) <= 0.25)
                nodes.push_back(Node{lattice.first, std::int64_t(i), std::int64_t(j), std::uint32_t(k)});
        }
    }
    // The first point on a node holds it.
    std::stable_sort(nodes.begin(), nodes.end());
    nodes.erase(
        std::unique(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return !(a < b) && !(b < a); }),
        nodes.end());
    const auto add = [&triangles](std::int64_t a, std::int64_t b, std::int64_t c) {
        triangles.insert(triangles.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
    };
    // Neighbours by position, not by search: in this order a node's east neighbour follows it and its
    // west one precedes it, and the row above comes in the same order, so a cursor that only moves
    // forward finds the three nodes above.
    std::size_t above = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Node& n = nodes[k];
        const auto on = [&nodes, &n](std::size_t p, std::int64_t i, std::int64_t j) -> std::int64_t {
            return p < nodes.size() && nodes[p].lattice == n.lattice && nodes[p].i == i && nodes[p].j == j
                       ? std::int64_t(nodes[p].index)
                       : -1;
        };
        const Node upLeftNode{n.lattice, n.i - 1, n.j + 1, 0};
        while (above < nodes.size() && nodes[above] < upLeftNode)
            ++above;
        const std::int64_t upLeft = on(above, n.i - 1, n.j + 1);
        const std::size_t upAt = above + (upLeft >= 0 ? 1 : 0);
        const std::int64_t a = n.index;
        const std::int64_t b = on(k + 1, n.i + 1, n.j);
        const std::int64_t d = on(upAt, n.i, n.j + 1);
        const std::int64_t c = on(upAt + (d >= 0 ? 1 : 0), n.i + 1, n.j + 1);
        // The square to the north-east, whose south-west corner this point is.
        const int corners = (b >= 0) + (c >= 0) + (d >= 0);
        if (corners == 3) {
            add(a, b, c);
            add(a, c, d);
        } else if (corners == 2)
            b < 0 ? add(a, c, d) : c < 0 ? add(a, b, d) : add(a, b, c);
        // The square to the north-west when it lacks its south-west corner.
        if ((k == 0 || on(k - 1, n.i - 1, n.j) < 0) && d >= 0 && upLeft >= 0)
            add(a, d, upLeft);
    }
    return triangles;
}

} // namespace QuonTarnModules
