/*
 * Splits the line between two points into a part along h and a part perpendicular to it, giving a
 * right triangle whose side lengths then become label texts with two decimals.
 */
#include "MeasureLineFigures.hpp"

#include "LabelFonts.hpp"

#include <cmath>

namespace Gaugework {

using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

namespace {

double distanceOf(const point& a, const point& b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

point footPoint(const point& p0, const point& p1, const bivector& h)
{
    const double d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    // Dividing by h·h lets h have any nonzero length: d = (3, 0, 4) and h = (0, 0, 2) give s = 8 /
    // 4 = 2, so the foot is p0 + (3, 0, 0).
    const double s = (d[0] * h[0] + d[1] * h[1] + d[2] * h[2]) / (h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    return point(p1[0] - s * h[0], p1[1] - s * h[1], p1[2] - s * h[2]);
}

MeasureLineFigures measureLineFigures(const point& p0, const point& p1, const bivector& h)
{
    MeasureLineFigures figures;
    figures.foot = footPoint(p0, p1, h);
    figures.triangle =
        std::isfinite(figures.foot[0]) && std::isfinite(figures.foot[1]) && std::isfinite(figures.foot[2]);
    // A zero h makes s 0/0 and the foot NaN; with p1 instead, the height is 0 and the horizontal
    // distance equals the full one.
    if (!figures.triangle)
        figures.foot = p1;
    figures.distance = distanceOf(p0, p1);
    figures.horizontalDistance = distanceOf(figures.foot, p0);
    // Unsigned, even where p1 lies below p0.
    figures.heightDifference = distanceOf(figures.foot, p1);
    return figures;
}

std::string figureText(double length, const std::string& unit)
{
    // The unit is only appended, without conversion or space: 2.5 and "m" give "2.50m".
    return formatFixed(length, 2) + unit;
}

MeasureLineTexts measureLineTexts(const MeasureLineFigures& figures, const std::string& unit)
{
    return {figureText(figures.distance, unit), figureText(figures.horizontalDistance, unit),
            figureText(figures.heightDifference, unit)};
}

} // namespace Gaugework
