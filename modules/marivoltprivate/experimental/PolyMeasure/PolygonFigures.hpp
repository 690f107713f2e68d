#pragma once
// The figures of the polygon tool's drawing, in the horizontal plane (x and y; z is ignored): the
// signed area, the fill's triangles by ear clipping, their centroid, the angle at a corner and
// where its label goes on the screen, and the label texts.
#include <Hoxel/PhysicalSpace.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Gaugework {

struct PlanePoint {
    double x, y;
};

// One triangle of the fill: corner indices into the point lists and its area.
struct FillTriangle {
    uint32_t a, b, c;
    double area;
};

// The x and y of every point.
std::vector<PlanePoint> planePoints(const std::vector<Eagle::PhysicalSpace::point>& points);

// A = 1/2 sum over i = 1 .. n-2 of (p_i - p_0) x (p_{i+1} - p_0); 0 for fewer than three points or
// points that are no numbers.
double signedArea(const std::vector<PlanePoint>& p);

// Ear clipping with the orientation s (-1 for a negative area, else +1). False, and no triangles,
// for fewer than three points, when it runs out of tries (a crossing polygon) or a point is no number. Collinear
// corners give triangles of area 0.
bool earClip(const std::vector<PlanePoint>& p, double s, std::vector<FillTriangle>& triangles);

// H_0 + (1/|A|) sum over the triangles of area/3 (H_a + H_b + H_c - 3 H_0); (0, 0, 0) without
// triangles or area.
Eagle::PhysicalSpace::point fillCentroid(const std::vector<Eagle::PhysicalSpace::point>& h,
                                         const std::vector<FillTriangle>& triangles, double area);

// The inner angle in degrees at b of the corner a, b, c, seen from the side s; false (no angle)
// when an edge has no length or a point is no number. A straight corner is 180.
bool cornerAngle(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c, double s, double& degrees);

// Where an angle label goes: b, ba and bc are the corner and one unit along each edge on the
// screen. The label sits 0.03 from b along the bisector on the side of the angle, turned so that
// it reads along the bisector, anchored at its left (0) or right (1) end. False when the edges
// have no direction on the screen.
struct AngleLabelPlace {
    double x, y, rotation, anchor;
};
bool placeAngleLabel(const PlanePoint& b, const PlanePoint& ba, const PlanePoint& bc, double degrees, double s,
                     AngleLabelPlace& place);

// The label texts, whatever the process's locale.
std::string lengthText(double length, const std::string& unit);                          // "12.3m"
std::string areaText(double area, const std::string& unit);                              // "150.0m^2"
std::string angleText(double degrees);                                                   // "90.0deg"
std::string positionText(const Eagle::PhysicalSpace::point& p, const std::string& unit); // "(1.0m, 2.0m, 3.0m)"

} // namespace Gaugework
