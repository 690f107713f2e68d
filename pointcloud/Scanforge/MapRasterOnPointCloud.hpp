#pragma once
// Raster mapping onto point clouds. A terrain raster is a regularly fragmented uniform grid whose
// cells carry a type (0 to 4) and a height; node (i, j, k) of a raster fragment lies at
// origin + (i, j, k) * spacing. Points are classified by the raster cell beneath them, or, the
// other way round, their classes are written into the raster. Three workers do it, applied in this
// order to every fragment of a field:
//
//  1. CreateFields, over the cell types: per cell the ground point (node x, y and the cell's
//     height) and the raster class, 2 for data cells (types 0 and 4) and 0 for any other cell;
//  2. PlanarRegressionAndMinMaxGround, over any raster field: per ground cell the plane (a, b, c)
//     fitted through the ground points of the cell and its eight neighbours in layer 0 of the same
//     raster fragment, about the node at height 0, and the highest and lowest of their heights;
//  3. MapRasterOnPointCloudFragmentIterator, over the point cloud's positions: in mode 1 every point
//     not of a constant class gets 0, then the class of the last rule it matches over a ground
//     cell; in other modes each point's class is written into its raster cell (the last point of a
//     cell wins).
//
// The workers write their progress and failures to standard output, one line each. A worker that
// fails for a fragment answers false and stores nothing for it; arrays whose extents disagree are
// refused ("mapRasterOnPointCloud: ERROR, size mismatch") instead of being read past their end.
// The cell and point loops run on all cores (OpenMP, dynamic schedule, chunks of 25000).
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/MultiRange.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/Field.hpp>
#include <Mescha/TypedGrids.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <vector>

namespace UniformLib {

// By cell type 0 to 4: data cells are of types 0 and 4, holes of types 1, 2 and 3.
QTARN_API extern const std::vector<bool> IsData;
QTARN_API extern const std::vector<bool> IsHole;

} // namespace UniformLib

// Points whose height lies within (lower, upper) of the ground, as mapClassification tests it,
// get the classification, kept in its low 8 bits.
struct ClassificationRule {
    double lower = 0.0;
    double upper = 0.0;
    int classification = 0;
};

namespace Scanforge {

using RasterFieldRef =
    Kelbo::StrongPtr<Fiber::RegularlyFragmentedField<3>, Fiber::Ownable<Fiber::CreativeArrayBase>::Container>;

struct QTARN_API MapRasterOnPointCloudParameterBox {
    int mode = 1; // 1: classify points from the raster; any other value: copy point classes to it
    // The raster spacing; a component of 0 or less leaves that axis out of the location (index 0).
    Eagle::PhysicalSpace::vector cellsize{0.0, 0.0, 0.0};
    uint64_t rastersize[3] = {0, 0, 0}; // cells per raster fragment in x, y, z; each must be positive
    Eagle::MultiRange constantclasses;  // point classes that mode 1 never changes
    // The raster's box: cells are counted from its lower corner; mode 1 leaves out the points
    // whose half-cell-shifted position lies outside it in x or y.
    Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> raster_bbox;

    // Writes the box to standard output: a labelled line per member, a range's lines after its label.
    void print() const;
};

// The decision for one point p against one rule (lower, upper, classification). With a valid plane
// (c below 10000000; not a number counts as invalid) p gets the class when its signed distance d
// from the plane about reference satisfies lower <= d <= upper and p.z lies strictly within
// (minGround + lower, maxGround + upper). Independently p gets it when p.z lies strictly within
// (h + lower, h + upper). Otherwise out stays as it was.
QTARN_API void mapClassification(const double& lower, const double& upper, const Eagle::PhysicalSpace::vector& plane,
                                 const Eagle::PhysicalSpace::point& p, const double& maxGround, const double& minGround,
                                 const double& h, const int& classification,
                                 const Eagle::PhysicalSpace::vector& reference, unsigned char& out);

// Applied over the raster's cell-type field (8-bit types per raster fragment): stores the ground
// points (Eagle points) in m_minpoint and the raster classes (8 bits) in m_rasterclassification.
// Cells that are not data cells get class 0 and the point (0, 0, 0).
class QTARN_API CreateFields : public Fiber::FragmentIterator {
public:
    ~CreateFields() override;
    bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override;

    RasterFieldRef raster;   // the raster positions (a uniform raster per fragment)
    RasterFieldRef m_height; // heights, float per cell
    RasterFieldRef m_minpoint;
    RasterFieldRef m_rasterclassification;
};

// Applied over any field of the raster (the creator is not used): stores per cell the plane in
// m_planar_regression ((0, 0, 10001000) where no plane comes about), and the highest and lowest
// neighbouring ground heights in m_max_ground and m_min_ground (float; -1000000 and +1000000 for
// cells that are not ground cells).
class QTARN_API PlanarRegressionAndMinMaxGround : public Fiber::FragmentIterator {
public:
    ~PlanarRegressionAndMinMaxGround() override;
    bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override;

    RasterFieldRef raster;
    RasterFieldRef m_minpoint;
    RasterFieldRef m_rasterclassification;
    RasterFieldRef m_density; // the cell types
    RasterFieldRef m_planar_regression;
    RasterFieldRef m_max_ground;
    RasterFieldRef m_min_ground;
};

// Applied over the point cloud's positions field (the creator holds a fragment's points). Points
// are located in parallel, then walked in order, loading a raster fragment's arrays only when the
// fragment changes. A point that falls outside the raster's fragment layout or past the cells of its
// raster fragment is reported as "!fID" and left out. False when the fragment's positions or
// classes are missing, or when the parameters cannot locate points (a rastersize with a 0, no
// raster_bbox); true otherwise, also when some raster fragments could not be loaded.
class QTARN_API MapRasterOnPointCloudFragmentIterator : public Fiber::FragmentIterator {
public:
    ~MapRasterOnPointCloudFragmentIterator() override;
    bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override;

    RasterFieldRef raster;
    RasterFieldRef m_minpoint;
    RasterFieldRef m_rasterclassification;
    RasterFieldRef m_planar_regression;
    RasterFieldRef m_max_ground;
    RasterFieldRef m_min_ground;
    Fiber::Field::Ref m_extra_field;          // not read
    Fiber::Field::Ref m_classification_field; // the point classes, 8 bits per point
    MapRasterOnPointCloudParameterBox m_parameters;
    std::vector<ClassificationRule> m_rules;      // in order: a later match overrides an earlier one
    Fiber::FragmentedUniformGrid3D m_raster_grid; // its layout maps fragment indices to raster fragments
    uint32_t m_fragment_counter = 0;              // fragments begun
};

} // namespace Scanforge
