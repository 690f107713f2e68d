#pragma once
// Reclassification by plane regression: a point of the source classes whose signed distance from
// the plane fitted through its horizontal neighbourhood (source and additional classes, within the
// radius) lies in the range gets the target class. When the target is neither a source nor an
// additional class, reclassified points leave the neighbourhoods, and passes repeat until the set
// of source and additional points stops shrinking or the iteration limit is reached; a pass fits
// again only points whose neighbourhood changed. The raster mode fits the planes around the nodes
// of a regular raster of the radius' spacing instead, serially.
//
// The worker runs over the fragments of a classification field (8-bit classes) and a positions
// field whose fragments match it point by point; it writes its progress and failures to standard
// output, one line each.
#include <Hoxel/MultiRange.hpp>
#include <Ackra/Field.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>

namespace Scanforge {

struct QTARN_API PlanarRegressionParameterBox {
    Eagle::MultiRange range{"0.125:10000.0"}; // distances from the plane (positive above) that reclassify
    Eagle::MultiRange source{"0:256"};        // classes examined; they also form the neighbourhoods
    Eagle::MultiRange additional;             // classes that only join the neighbourhoods
    double radius = 1.0;                      // horizontal search radius; the raster spacing
    int32_t target = 5;                       // the class given, stored in 8 bits
    int32_t maximum_iteration = 100000;       // passes at most; 0 or less runs none
    int32_t reset = -1;                       // 0 or more: every class is set to it first
    bool raster = false;
    int32_t quantile = 0; // percentage of the lowest neighbours left out of each fit

    PlanarRegressionParameterBox();

    // One line per member to standard output, label first; a range's own lines follow its label.
    void print() const;
};

class QTARN_API PlanarRegressionFragmentIterator : public Fiber::FragmentIterator {
public:
    // Keeps a reference to the box: the caller keeps it alive while the iterator is used.
    explicit PlanarRegressionFragmentIterator(const PlanarRegressionParameterBox& parameters);
    ~PlanarRegressionFragmentIterator() override;

    // Reclassifies the fragment's points; false, after a line that says why, when an input is
    // missing or unusable. The creator argument is not used.
    bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override;

    Fiber::Field::Ref m_classification;
    Fiber::Field::Ref m_coordinates;

private:
    const PlanarRegressionParameterBox& parameters_;
    int32_t counter_ = 1;
};

} // namespace Scanforge
