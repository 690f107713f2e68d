#pragma once
// The figures of the two-point tool: the distance between its points, the distance in the horizon
// plane and the height difference across it, with their label texts. They are the sides of the
// right triangle the tool draws: connection p0 to p1, height line foot to p1, distance line foot to
// p0, where the foot is p1 projected onto the plane through p0 normal to the horizon.
#include <Hoxel/PhysicalSpace.hpp>

#include <string>

namespace Gaugework {

struct MeasureLineFigures {
    Eagle::PhysicalSpace::point foot;
    // False for a horizon of no direction (or points that are no numbers): there is no triangle,
    // the foot is p1, the whole distance counts as horizontal and the height difference is 0.
    bool triangle;
    double distance;           // |p1 - p0|
    double horizontalDistance; // |foot - p0|
    double heightDifference;   // |p1 - foot|, never negative
};

// The foot point: p1 projected onto the plane through p0 normal to h. Not finite for a zero h.
Eagle::PhysicalSpace::point footPoint(const Eagle::PhysicalSpace::point& p0, const Eagle::PhysicalSpace::point& p1,
                                      const Eagle::PhysicalSpace::bivector& h);

// The figures of the points p0 and p1 over the horizon h (of any length). Coincident points give
// zeros; points that are no numbers give figures that are none.
MeasureLineFigures measureLineFigures(const Eagle::PhysicalSpace::point& p0, const Eagle::PhysicalSpace::point& p1,
                                      const Eagle::PhysicalSpace::bivector& h);

// A figure's label: two decimals, then the unit, whatever the locale ("12.35m", "1.41 ft").
std::string figureText(double length, const std::string& unit);

// The labels of the three lines: connection, distance line and height line.
struct MeasureLineTexts {
    std::string distance, horizontalDistance, heightDifference;
};
MeasureLineTexts measureLineTexts(const MeasureLineFigures& figures, const std::string& unit);

} // namespace Gaugework
