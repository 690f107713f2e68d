/*
 * A counting sort in place: one pass finds the points' box in x and y, the next gives each point
 * its cell as a one-byte key and counts the cells, and the last swaps points and keys until each
 * cell's run is full.
 */
#include "DrawOrder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace QuonTarnModules {

using Eagle::PhysicalSpace::point;

void orderByCells(std::vector<point>& points, int cells)
{
    // At 16 the highest key is 15 + 15 * 16 = 255, which just fits the byte.
    cells = std::clamp(cells, 1, 16);
    if (points.size() < 2)
        return;
    double lo[2] = {points.front()[0], points.front()[1]}, hi[2] = {lo[0], lo[1]};
    for (const point& p : points)
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    double scale[2];
    for (int k = 0; k < 2; ++k)
        scale[k] = hi[k] > lo[k] ? cells / (hi[k] - lo[k]) : 0;
    // A point on the upper edge comes out as `cells`, one too many, and goes into the last cell.
    const auto cellOf = [&](const point& p, int k) { return std::min(cells - 1, int((p[k] - lo[k]) * scale[k])); };
    std::vector<std::uint8_t> key(points.size());
    std::array<std::size_t, 257> start{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        key[i] = std::uint8_t(cellOf(points[i], 0) + cellOf(points[i], 1) * cells);
        ++start[key[i] + 1u];
    }
    for (std::size_t b = 0; b < 256; ++b)
        start[b + 1] += start[b];
    // Each swap puts one point into its cell's place for good.
    std::array<std::size_t, 256> next;
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (std::size_t b = 0; b < 256; ++b)
        while (next[b] < start[b + 1]) {
            const std::size_t i = next[b], to = key[i];
            if (to == b) {
                ++next[b];
                continue;
            }
            // The key moves with its point, and i stays, as the point swapped in is looked at
            // next.
            std::swap(points[i], points[next[to]]);
            std::swap(key[i], key[next[to]]);
            ++next[to];
        }
}

} // namespace QuonTarnModules
