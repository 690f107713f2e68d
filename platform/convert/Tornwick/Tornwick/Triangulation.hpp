#pragma once
// Triangulation of plane polygons with holes: a sweep cuts them into pieces monotone in y, each
// triangulated in one pass; O(n log n) in the corners, however they lie.
#include <qtarn/Export.hpp>

#include <array>
#include <vector>

namespace Tornwick {

using Point2 = std::array<double, 2>;
using Triangle = std::array<unsigned int, 3>;

// Triangulates the polygon whose first ring is the outline and every later ring a hole in it; the
// rings are lists of indices into points, not closed (the first index not repeated), of either
// orientation. Repeated points and spikes of no width are passed over; corners on a straight line
// get no triangle of their own, and a hole of no area is none. Appends triangles of the points'
// indices, counter-clockwise, to triangles and answers true; answers false (appending nothing) for
// an outline of no area, a point index out of range, a hole outside the outline or in another hole,
// or rings that cross (where the sweep meets it or the triangles' areas miss the polygon's).
QTARN_API bool triangulatePolygon(const std::vector<Point2>& points,
                                  const std::vector<std::vector<unsigned int>>& rings,
                                  std::vector<Triangle>& triangles);

// Twice the signed area of a ring (counter-clockwise positive).
QTARN_API double doubleSignedArea(const std::vector<Point2>& points, const std::vector<unsigned int>& ring);

// Whether q lies inside the ring (even-odd rule; a point on the boundary may go either way).
QTARN_API bool ringContains(const std::vector<Point2>& points, const std::vector<unsigned int>& ring, const Point2& q);

} // namespace Tornwick
