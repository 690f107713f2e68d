#pragma once
// Hashing of points for hash sets: each coordinate is scaled and cut to a 64-bit integer, and the
// three integers are mixed into the hash. Two points are equal when their three integers agree and
// each coordinate is the same or differs by less than the tolerance, so a set keyed with it holds one point per
// cell of side 1 / scale (a tolerance wider than the cell changes nothing).
//
// A coordinate whose scaled value is not a number or lies beyond the 64-bit range is cut to its
// own bit pattern instead: such points hash and compare without overflow, and a point holding a
// NaN equals no point, not even itself, as NaN compares.
#include <Hoxel/PhysicalSpace.hpp>
#include <qtarn/Export.hpp>

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace Marivolt::LidarFunctions {

class QTARN_API HashStruct {
public:
    // scale: integers per unit of length; halfCellShift: cells centred on the multiples of
    // 1 / scale (the integer is rounded, not cut towards minus infinity); tolerance: the largest
    // difference (exclusive) of equal coordinates.
    HashStruct(double scale, bool halfCellShift, double tolerance) noexcept;

    // The three integers of a point.
    struct Key {
        int64_t i[3];
    };
    Key key(const Eagle::PhysicalSpace::point& p) const noexcept;

    std::size_t operator()(const Eagle::PhysicalSpace::point& p) const noexcept;
    bool operator()(const Eagle::PhysicalSpace::point& a, const Eagle::PhysicalSpace::point& b) const noexcept;

    double scale() const noexcept { return scale_; }
    bool halfCellShift() const noexcept { return shift_; }
    double tolerance() const noexcept { return tolerance_; }

private:
    double scale_;
    bool shift_;
    double tolerance_;
};

// A set of points keyed by the hash and equality above.
using PointSet = std::unordered_set<Eagle::PhysicalSpace::point, HashStruct, HashStruct>;

// An empty set of the given hashing.
QTARN_API PointSet makePointSet(const HashStruct& hashing);

} // namespace Marivolt::LidarFunctions
