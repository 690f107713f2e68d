#pragma once
// What each tool source does while the plug-in loads and unloads. The library entry (init.cpp)
// runs these in one fixed order, whatever order the linker gives the sources' own initialisers.

namespace Gaugework {

// The creator "Utility/MeasurePolygon", the slot and value creators of the types the polygon tool
// uses, and the allocators of every array type of the plug-in.
void registerPolyMeasure();
void unregisterPolyMeasure();

// The creator "Utility/MeasureLine" and the slot and value creators of the two-point tool's types.
void registerMeasureLine();
void unregisterMeasureLine();

} // namespace Gaugework
