#pragma once
// Normal vectors of a point cloud's fragments, one per point in point order.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/CreativeArrayBase.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/LoaderProgress.hpp>
#include <Kelbo/StringList.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Scanforge {

using NormalArray = Kelbo::StrongPtr<Fiber::MemArray<1, Eagle::PhysicalSpace::vector>, Kelbo::Cacheable>;
using PointArray = Kelbo::StrongPtr<Fiber::MemArray<1, Eagle::PhysicalSpace::point>, Kelbo::Cacheable>;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

// The normal of each point from the distribution tensor of its neighbours within radius (found in
// x and y for dimension 2, in space otherwise): the eigenvector of the smallest eigenvalue, scaled
// by the planarity 2 (l1 - l0) / (l0 + l1 + l2), unoriented. Fragments of at most 6 points get
// zeros. Null, with the line "Broken data", without points or box.
QTARN_API NormalArray viaTensorCalculation(const PointArray& points, const BoxRef& box, const int& dimension,
                                           const double& radius, const Fiber::CreatorRef& creator);

// For points stored in Hilbert-curve order (the creator's attribute "SortingMethod" holding 1): the
// normal of point i is that of the plane through points i to i + 9, (a, b, -1) rounded down to
// hundredths and normalised, so it points down; the last ten points and fragments of at most ten
// points get (0, 0, -1). Null, with a console line, without points or without the mark.
QTARN_API NormalArray viaHilbertSortedPoints(const PointArray& points, const BoxRef& box, const int& dimension,
                                             const double& radius, const Fiber::CreatorRef& creator);

// A way of computing the normals of one fragment: positions, their box, 2 or 3 (neighbours in the
// plane or in space), a radius and the creator of the positions. Null when it made none.
using NormalMethod = NormalArray (*)(const PointArray&, const BoxRef&, const int&, const double&,
                                     const Fiber::CreatorRef&);

// Stores the method's normals of every fragment of the grid's "Positions" as the field
// "NormalVector" of the same representation, file by file in list order, the fragments of a file
// on all cores. An empty grid name takes the bundle's only grid. The progress object, when given,
// hears "Fragment Nr# " once per fragment. Each file is written back before the next is opened.
// Empty on success; otherwise the first failure's message, the files before it done and the
// files after it untouched.
QTARN_API std::string
computeNormalVectorOfPointCloud(const Kelbo::StringListPtr& files, const std::string& grid, const double& time,
                                const int& dimension, const double& radius,
                                const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress,
                                const NormalMethod& method);

} // namespace Scanforge
