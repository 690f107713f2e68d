#pragma once
// Class extrapolation: points of the target classes that lie within the horizontal radius of
// points of the source classes, and fit them in height, get the extrapolation class. Fitting is a
// height difference to some source neighbour within the threshold (noregression), or a distance
// within the threshold from the plane fitted through at least minsize source neighbours. The
// extrapolation class joins the source classes, so the class spreads outward pass by pass until a
// pass adds no source point or the pass limit is reached.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/MultiRange.hpp>
#include <Ackra/Field.hpp>
#include <fiberarrays/MemArray.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>

namespace Marivolt {

struct QTARN_API ExtrapolationParameterBox {
    double radius = 1.0;              // horizontal search radius
    int32_t minsize = 10;             // least number of source neighbours for a plane
    int32_t extrapolation_class = -1; // outside 0 to 255: the first source range's lower bound
    int32_t maxiteration = 1000000;   // passes at most
    bool noregression = false;        // height differences instead of planes
    Eagle::MultiRange threshold;      // accepted height differences or plane distances
    Eagle::MultiRange sourceclass;    // classes of the neighbours
    Eagle::MultiRange targetclass;    // classes examined and reclassified

    ExtrapolationParameterBox();

    // One line per member to standard output, label first; a range's own lines follow its label.
    void print() const;
    // Whether the boxes ask for different work: radii more than 0.001 apart, or any other member.
    bool different(const ExtrapolationParameterBox& other) const;
};

// Spreads the class over one fragment's points, changing classes in place; box is the bounding box
// of the positions. Writes the box and lines per pass to standard output. Positions and classes of
// different lengths, ranges that could not be read, or no class to give are refused with a line,
// and nothing changes.
QTARN_API void extrapolation(const Fiber::MultiArray<1, Eagle::PhysicalSpace::point>& positions,
                             Fiber::MultiArray<1, unsigned char>& classes,
                             const Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>& box,
                             ExtrapolationParameterBox parameters);

class QTARN_API ExtrapolationFragmentIterator : public Fiber::FragmentIterator {
public:
    ExtrapolationFragmentIterator();
    ~ExtrapolationFragmentIterator() override;

    // Extrapolates over the fragment with a copy of the parameters; false, after a line that says
    // why, when an input is missing or unusable. The creator argument is not used.
    bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override;

    ExtrapolationParameterBox parameters; // set by the caller; every fragment works on a copy
    Fiber::Field::Ref m_classification;
    Fiber::Field::Ref m_coordinates;

private:
    int32_t counter_ = 1;
};

} // namespace Marivolt
