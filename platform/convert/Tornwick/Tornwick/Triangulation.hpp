#pragma once
// Triangulation of plane polygons with holes by ear clipping.
#include <qtarn/Export.hpp>

#include <array>
#include <vector>

namespace Tornwick {

using Point2 = std::array<double, 2>;
using Triangle = std::array<unsigned int, 3>;

// Triangulates the polygon whose first ring is the outline and every later ring a hole in it; the
// rings are lists of indices into points, not closed (the first index not repeated), of either
// orientation. Appends triangles of the points' indices, counter-clockwise, to triangles and answers
// true; answers false (appending nothing) for an outline of no area, a hole outside it, or rings
// that cross so that no ear is left.
QTARN_API bool triangulatePolygon(const std::vector<Point2>& points,
                                  const std::vector<std::vector<unsigned int>>& rings,
                                  std::vector<Triangle>& triangles);

// Twice the signed area of a ring (counter-clockwise positive).
QTARN_API double doubleSignedArea(const std::vector<Point2>& points, const std::vector<unsigned int>& ring);

// Whether q lies inside the ring (even-odd rule; a point on the boundary may go either way).
QTARN_API bool ringContains(const std::vector<Point2>& points, const std::vector<unsigned int>& ring, const Point2& q);

} // namespace Tornwick
