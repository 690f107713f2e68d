#pragma once
// The typical spacing of a fragment's points, kept with the fragment as the attribute "CellSize"
// (a Kelbo::Chunk<double> of one value, in the unit of the coordinates). The measuring tools' snap
// finder searches a fragment within that distance.
#include <Ackra/CreativeArrayBase.hpp>
#include <qtarn/Export.hpp>

namespace Scanforge {

// Estimates the spacing of the creator's points from their box and count: diag × N^(−1/e), where
// e runs from 1.8 (points along one axis) through 2 (a flat square) to 2.2 (a cube), clamped to
// [5e-5, 20] and then scaled by factor when factor > 0. Stores it as "CellSize" and stamps the
// creator's attribute age with the next value of the global age counter.
// True when stored, and also when the creator's data are no array of points (nothing is done);
// false, storing nothing, when the points have no box, their box is a point (squared diagonal
// below 1e-12) or their count is 0 or unknown. Safe to call for different fragments at once.
QTARN_API bool setCellSizeAttribute(Fiber::CreativeArrayBase& creator, double factor);

} // namespace Scanforge
