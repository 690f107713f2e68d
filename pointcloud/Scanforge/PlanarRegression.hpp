#pragma once
// Least-squares plane of a point set, as the graph of a function of x and y about a reference r
// that the caller chooses:
//
//     z - r.z = a (x - r.x) + b (y - r.y) + c,   plane = (a, b, c)
//
// The same reference goes to computeDistanceOfPointFromPlane. The fit is one pass of sums and a
// closed-form 3 x 3 solution by Cramer's rule; the determinant is not tested, so points on one line
// in x and y (or on fewer than three distinct x-y positions) answer true with coefficients that are
// infinite or not a number: callers that need a usable plane test them. All functions are pure and
// safe to call from any number of threads.
#include <Hoxel/PhysicalSpace.hpp>
#include <fiberarrays/MemArray.hpp>
#include <qtarn/Export.hpp>

#include <vector>

namespace Scanforge {

// Whether a lies lower than b (z only).
QTARN_API bool sortPoint(const Eagle::PhysicalSpace::point& a, const Eagle::PhysicalSpace::point& b);

// Fits a plane after leaving out the quantile percent lowest points: r = trunc(q * n / 100), at
// least one when q is positive. Works on its own copy of the points, so the caller's list stays as
// it was. False, with plane untouched, when fewer than 3 points remain, and for a quantile of 100 or
// more (a negative percentage passed in arrives as such a huge value).
QTARN_API bool planarRegression(const Eagle::PhysicalSpace::vector& reference,
                                std::vector<Eagle::PhysicalSpace::point> points, Eagle::PhysicalSpace::vector& plane,
                                unsigned int quantile);

// Fits a plane through the listed positions, every one of them. Arrays here hold fewer than 2^32
// points: a 64-bit index counts by its low 32 bits. False, with plane untouched, for fewer than 3
// indices or an index past the end of the positions.
template <class Index> bool planarRegression(const Eagle::PhysicalSpace::vector& reference,
                                             const std::vector<Index>& indices,
                                             const Fiber::MultiArray<1, Eagle::PhysicalSpace::point>& positions,
                                             Eagle::PhysicalSpace::vector& plane);

extern template QTARN_API bool planarRegression<unsigned int>(const Eagle::PhysicalSpace::vector&,
                                                              const std::vector<unsigned int>&,
                                                              const Fiber::MultiArray<1, Eagle::PhysicalSpace::point>&,
                                                              Eagle::PhysicalSpace::vector&);
extern template QTARN_API bool
planarRegression<unsigned long long>(const Eagle::PhysicalSpace::vector&, const std::vector<unsigned long long>&,
                                     const Fiber::MultiArray<1, Eagle::PhysicalSpace::point>&,
                                     Eagle::PhysicalSpace::vector&);

// Signed distance of p from a plane fitted about reference, perpendicular to the plane: positive
// above it, negative below.
QTARN_API double computeDistanceOfPointFromPlane(const Eagle::PhysicalSpace::vector& plane,
                                                 Eagle::PhysicalSpace::point p,
                                                 const Eagle::PhysicalSpace::vector& reference);

} // namespace Scanforge
