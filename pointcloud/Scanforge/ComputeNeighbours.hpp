#pragma once
// Neighbour counts: for every point of a fragment, the number of other points of the same fragment
// within a radius, horizontally (x and y, dimension 2) or in space (dimension 3), distance equal to
// the radius included. The counts are stored as the fragment's data of a neighbour-count field, an
// array of unsigned 16-bit values, one per point; a count above 65535 reads 65535.
//
// The field iteration calls the iterator once per fragment of a positions field. Progress goes to
// standard output (the fragment counter, then "size: " and the point count), parameters and errors to
// the framework console. A fragment that fails gets nothing stored and stops the iteration.
#include <Ackra/Field.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>

namespace Scanforge {

struct QTARN_API ComputeNeighboursParameterBox {
    double radius = 1.0; // in the unit of the coordinates; 0 or more
    int32_t dimension = 2;

    // Two console lines: "radius: " and "dimension: ".
    void print() const;
    // Radii more than 0.001 apart, or another dimension.
    bool different(ComputeNeighboursParameterBox const& other) const;
};

class QTARN_API ComputeNeighboursFragmentIterator : public Fiber::FragmentIterator {
public:
    ComputeNeighboursParameterBox parameters;
    Fiber::Field::Ref m_neighbours;  // receives one counts array per fragment
    Fiber::Field::Ref m_coordinates; // the positions field being iterated
    int32_t fragmentCounter = 0;     // raised by each apply, for the progress line

    ~ComputeNeighboursFragmentIterator() override;

    // Counts the neighbours of the points of creator's data (the fragment's positions) and stores
    // them for fragment in m_neighbours. False, with a console line and nothing stored, when either
    // field is unset, there are no positions or no box, the dimension is not 2 or 3, or the radius
    // is negative or not a number. Points with a coordinate that is not a number are left out of
    // the search and count 0.
    bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override;
};

} // namespace Scanforge
