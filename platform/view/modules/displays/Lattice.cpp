#include "Lattice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

namespace QuonTarnModules {

using Eagle::PhysicalSpace::point;

namespace {

constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

// The lattices of the points and the points on none.
struct Lattices {
    std::vector<double> cellSizes; // per lattice
    std::vector<std::uint32_t> loose;
};

// Calls node(lattice, i, j, index) for every point on a lattice node, in the points' order.
template <class Node>
Lattices visitNodes(const std::vector<point>& points, const std::vector<FragmentSpacing>& fragments, const Node& node)
{
    Lattices found;
    // Each spacing's lattice is anchored at the first point of that spacing.
    std::map<double, std::pair<std::uint32_t, point>> lattices;
    constexpr double Reach = double(std::int64_t(1) << 40);
    std::size_t done = 0; // the points before it are placed
    for (std::size_t f = 0; f < fragments.size(); ++f) {
        const double cell = fragments[f].cellSize;
        const std::size_t first = std::clamp(fragments[f].first, done, points.size());
        const std::size_t next = f + 1 < fragments.size() ? fragments[f + 1].first : points.size();
        const std::size_t end = std::clamp(next, first, points.size());
        for (std::size_t k = done; k < first; ++k)
            found.loose.push_back(std::uint32_t(k));
        done = end;
        if (first == end)
            continue;
        if (!(cell > 0) || !std::isfinite(cell)) {
            for (std::size_t k = first; k < end; ++k)
                found.loose.push_back(std::uint32_t(k));
            continue;
        }
        const auto [lattice, anchor] =
            lattices.emplace(cell, std::make_pair(std::uint32_t(lattices.size()), points[first])).first->second;
        if (lattice == found.cellSizes.size())
            found.cellSizes.push_back(cell);
        for (std::size_t k = first; k < end; ++k) {
            const double x = (points[k][0] - anchor[0]) / cell, y = (points[k][1] - anchor[1]) / cell;
            const double i = std::round(x), j = std::round(y);
            if (std::abs(x) < Reach && std::abs(y) < Reach && std::abs(x - i) <= 0.25 && std::abs(y - j) <= 0.25)
                node(lattice, std::int64_t(i), std::int64_t(j), std::uint32_t(k));
            else
                found.loose.push_back(std::uint32_t(k));
        }
    }
    for (std::size_t k = done; k < points.size(); ++k)
        found.loose.push_back(std::uint32_t(k));
    return found;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct TileKey {
    std::uint32_t lattice;
    std::int64_t ti, tj;
    bool operator==(const TileKey& o) const { return lattice == o.lattice && ti == o.ti && tj == o.tj; }
    bool operator<(const TileKey& o) const { return std::tie(lattice, tj, ti) < std::tie(o.lattice, o.tj, o.ti); }
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& k) const
    {
        const std::uint64_t h = std::uint64_t(k.ti) * 0x9E3779B97F4A7C15ull ^
                                std::uint64_t(k.tj) * 0xC2B2AE3D27D4EB4Full ^
                                std::uint64_t(k.lattice) * 0x165667B19E3779F9ull;
        return std::size_t(h ^ (h >> 29));
    }
};

struct TileNode {
    std::uint16_t x, y; // within the tile
    std::uint32_t index;
};

// The nodes by tiles of `size` x `size` squares: a tile holds the nodes whose squares to the
// north-east it owns. The tile west of a node on a tile's west edge is made too, even without
// nodes of its own, since a square whose south-west corner is missing belongs to it.
struct Tiling {
    int size = 0;
    std::vector<TileKey> keys;
    std::vector<std::vector<TileNode>> nodes;
    std::unordered_map<TileKey, std::size_t, TileKeyHash> at;

    std::size_t tileOf(const TileKey& key)
    {
        const auto [found, made] = at.emplace(key, keys.size());
        if (made) {
            keys.push_back(key);
            nodes.emplace_back();
        }
        return found->second;
    }

    // A tile, or none.
    const std::vector<TileNode>* find(const TileKey& key) const
    {
        const auto found = at.find(key);
        return found == at.end() ? nullptr : &nodes[found->second];
    }
};

// Tiles as large as 64 x 64 squares as long as their squares are not many more than the nodes: a
// lattice whose points stand far apart gets smaller tiles, so the work stays linear in the points.
Tiling tilingOf(const std::vector<point>& points, const std::vector<FragmentSpacing>& fragments, Lattices& lattices)
{
    for (int size = 1 << (LatticeLevels - 1);; size /= 2) {
        Tiling tiling;
        tiling.size = size;
        TileKey last{None, 0, 0};
        std::size_t lastTile = 0, nodes = 0;
        lattices = visitNodes(points, fragments,
                              [&](std::uint32_t lattice, std::int64_t i, std::int64_t j, std::uint32_t index) {
                                  const TileKey key{lattice, floorDiv(i, size), floorDiv(j, size)};
                                  if (!(key == last)) {
                                      lastTile = tiling.tileOf(key);
                                      last = key;
                                  }
                                  const std::int64_t x = i - key.ti * size, y = j - key.tj * size;
                                  tiling.nodes[lastTile].push_back(TileNode{std::uint16_t(x), std::uint16_t(y), index});
                                  if (x == 0)
                                      tiling.tileOf(TileKey{key.lattice, key.ti - 1, key.tj});
                                  ++nodes;
                              });
        if (size <= 2 || double(tiling.keys.size()) * size * size <= 16.0 * double(nodes) + 4096)
            return tiling;
    }
}

// One tile's squares at every level, appended to the surface's indices.
class TileBuilder {
public:
    TileBuilder(int size, const std::vector<point>& points) : size_(size), side_(size + 1), points_(points)
    {
        for (int s = size; s > 0; s /= 2)
            ++levels_;
    }

    void build(const Tiling& tiling, std::size_t t, double cellSize, LatticeSurface& surface,
               std::vector<std::uint32_t>& loose)
    {
        place(tiling, t, loose);
        LatticeTile tile;
        tile.cellSize = cellSize;
        boxOf(tile);
        levelZero();
        pyramid();
        std::vector<std::uint32_t>& out = surface.indices;
        for (int level = 0; level < LatticeLevels; ++level) {
            if (level >= levels_) {
                tile.triangles[level] = tile.triangles[levels_ - 1];
                tile.dots[level] = tile.dots[levels_ - 1];
                continue;
            }
            corners_.clear();
            const int blocks = size_ >> level;
            for (int by = 0; by < blocks; ++by)
                for (int bx = 0; bx < blocks; ++bx)
                    addBlock(level, bx, by);
            tile.triangles[level] = {out.size(), corners_.size()};
            for (const std::uint32_t g : corners_)
                out.push_back(grid_[g]);
            tile.dots[level].first = out.size();
            dots(level, out);
            tile.dots[level].count = out.size() - tile.dots[level].first;
        }
        if (tile.triangles[0].count > 0 || tile.dots[0].count > 0)
            surface.tiles.push_back(tile);
    }

private:
    std::uint32_t at(int x, int y) const { return std::uint32_t(x + y * side_); }

    // The tile's nodes and those of its neighbours to the east, north and north-east on its edges;
    // a second point on a node goes to the loose ones.
    void place(const Tiling& tiling, std::size_t t, std::vector<std::uint32_t>& loose)
    {
        grid_.assign(std::size_t(side_) * side_, None);
        for (const TileNode& n : tiling.nodes[t]) {
            std::uint32_t& g = grid_[at(n.x, n.y)];
            if (g == None)
                g = n.index;
            else
                loose.push_back(n.index);
        }
        const TileKey& key = tiling.keys[t];
        const struct {
            std::int64_t di, dj;
        } neighbours[] = {{1, 0}, {0, 1}, {1, 1}};
        for (const auto& n : neighbours)
            if (const auto* nodes = tiling.find(TileKey{key.lattice, key.ti + n.di, key.tj + n.dj}))
                for (const TileNode& node : *nodes) {
                    if ((n.di && node.x != 0) || (n.dj && node.y != 0))
                        continue;
                    std::uint32_t& g = grid_[at(n.di ? size_ : node.x, n.dj ? size_ : node.y)];
                    if (g == None)
                        g = node.index;
                }
    }

    void boxOf(LatticeTile& tile) const
    {
        bool first = true;
        for (const std::uint32_t index : grid_) {
            if (index == None)
                continue;
            const point& p = points_[index];
            if (first)
                tile.lower = tile.upper = p;
            first = false;
            for (int k = 0; k < 3; ++k) {
                tile.lower[k] = std::min(tile.lower[k], p[k]);
                tile.upper[k] = std::max(tile.upper[k], p[k]);
            }
        }
    }

    // Per square: its corners present; per node: whether a square of level 0 names it.
    void levelZero()
    {
        corners0_.assign(std::size_t(size_) * size_, 0);
        named_.assign(grid_.size(), 0);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const std::uint32_t g[4] = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
                int n = 0;
                for (const std::uint32_t c : g)
                    n += grid_[c] != None;
                corners0_[std::size_t(x + y * size_)] = std::uint8_t(n);
                if (n >= 3)
                    for (const std::uint32_t c : g)
                        named_[c] |= grid_[c] != None;
            }
    }

    // Per level and block: whether all its squares have four corners, and whether any has three.
    void pyramid()
    {
        complete_.assign(std::size_t(levels_), {});
        any_.assign(std::size_t(levels_), {});
        complete_[0].resize(corners0_.size());
        any_[0].resize(corners0_.size());
        for (std::size_t s = 0; s < corners0_.size(); ++s) {
            complete_[0][s] = corners0_[s] == 4;
            any_[0][s] = corners0_[s] >= 3;
        }
        for (int level = 1; level < levels_; ++level) {
            const int blocks = size_ >> level, below = blocks * 2;
            complete_[level].assign(std::size_t(blocks) * blocks, false);
            any_[level].assign(std::size_t(blocks) * blocks, false);
            for (int by = 0; by < blocks; ++by)
                for (int bx = 0; bx < blocks; ++bx) {
                    bool all = true, some = false;
                    for (int c = 0; c < 4; ++c) {
                        const std::size_t child = std::size_t(2 * bx + c % 2 + (2 * by + c / 2) * below);
                        all = all && complete_[level - 1][child];
                        some = some || any_[level - 1][child];
                    }
                    complete_[level][std::size_t(bx + by * blocks)] = all;
                    any_[level][std::size_t(bx + by * blocks)] = some;
                }
        }
    }

    // The block's triangles at the level, as grid places: one square of two where all its squares
    // are complete, else its four children's.
    void addBlock(int level, int bx, int by)
    {
        const std::size_t block = std::size_t(bx + by * (size_ >> level));
        if (!any_[level][block])
            return;
        const int s = 1 << level;
        const std::uint32_t a = at(bx * s, by * s), b = at(bx * s + s, by * s), c = at(bx * s + s, by * s + s),
                            d = at(bx * s, by * s + s);
        if (complete_[level][block]) {
            corners_.insert(corners_.end(), {a, b, c, a, c, d});
            return;
        }
        if (level > 0) {
            for (int child = 0; child < 4; ++child)
                addBlock(level - 1, 2 * bx + child % 2, 2 * by + child / 2);
            return;
        }
        // Three corners: the triangle of those, still counter-clockwise.
        if (grid_[a] == None)
            corners_.insert(corners_.end(), {b, c, d});
        else if (grid_[b] == None)
            corners_.insert(corners_.end(), {a, c, d});
        else if (grid_[c] == None)
            corners_.insert(corners_.end(), {a, b, d});
        else
            corners_.insert(corners_.end(), {a, b, c});
    }

    // The tile's own nodes that the level's triangles name, and those no square names.
    void dots(int level, std::vector<std::uint32_t>& out)
    {
        if (level > 0) {
            seen_.assign(grid_.size(), 0);
            for (const std::uint32_t g : corners_)
                if (!seen_[g]) {
                    seen_[g] = 1;
                    // Places on the east and north edges are the neighbours' own.
                    if (g % unsigned(side_) != unsigned(size_) && g < unsigned(size_ * side_))
                        out.push_back(grid_[g]);
                }
        }
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const std::uint32_t g = grid_[at(x, y)];
                if (g != None && (level == 0 || !named_[at(x, y)]))
                    out.push_back(g);
            }
    }

    const int size_, side_;
    const std::vector<point>& points_;
    int levels_ = 0;
    std::vector<std::uint32_t> grid_; // (size + 1)^2 places: point index or None
    std::vector<std::uint8_t> corners0_;
    std::vector<std::uint8_t> named_, seen_;
    std::vector<std::vector<bool>> complete_, any_;
    std::vector<std::uint32_t> corners_; // grid places, three a triangle
};

} // namespace

LatticeSurface latticeSurface(const std::vector<point>& points, const std::vector<FragmentSpacing>& fragments)
{
    LatticeSurface surface;
    if (points.size() > std::numeric_limits<std::uint32_t>::max())
        return surface;
    Lattices found;
    const Tiling tiling = tilingOf(points, fragments, found);
    // Rows of tiles along each lattice, so that the tiles drawn one after another lie side by side.
    std::vector<std::size_t> order(tiling.keys.size());
    for (std::size_t t = 0; t < order.size(); ++t)
        order[t] = t;
    std::sort(order.begin(), order.end(),
              [&tiling](std::size_t a, std::size_t b) { return tiling.keys[a] < tiling.keys[b]; });
    surface.indices.reserve(points.size() * 9);
    TileBuilder builder(tiling.size, points);
    for (const std::size_t t : order)
        builder.build(tiling, t, found.cellSizes[tiling.keys[t].lattice], surface, found.loose);
    surface.loose = {surface.indices.size(), found.loose.size()};
    surface.indices.insert(surface.indices.end(), found.loose.begin(), found.loose.end());
    return surface;
}

int detailLevel(const LatticeTile& tile, const Wizt::View& view, double pixels)
{
    const Wizt::Matrix4& m = view.getModelView();
    const Wizt::Matrix4& p = view.getProjection();
    // The nearest depth of the tile's box before the eye: the least at one of its corners.
    double nearest = std::numeric_limits<double>::infinity();
    for (int c = 0; c < 8; ++c) {
        const point corner(c & 1 ? tile.upper[0] : tile.lower[0], c & 2 ? tile.upper[1] : tile.lower[1],
                           c & 4 ? tile.upper[2] : tile.lower[2]);
        nearest = std::min(nearest, -(m[2] * corner[0] + m[6] * corner[1] + m[10] * corner[2] + m[14]));
    }
    // Pixels a length of one shows at depth one (in perspective) or anywhere (orthographic).
    const double scale = std::max(std::abs(p[0]) * view.width(), std::abs(p[5]) * view.height()) / 2;
    const bool orthographic = p[15] != 0;
    if (!orthographic && !(nearest > 0))
        return 0;
    const double shown = tile.cellSize * scale / (orthographic ? 1.0 : nearest);
    if (!std::isfinite(shown))
        return 0;
    int level = 0;
    while (level + 1 < LatticeLevels && shown * double(1 << (level + 1)) <= pixels)
        ++level;
    return level;
}

} // namespace QuonTarnModules
