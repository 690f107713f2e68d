#pragma once
// Bounding boxes and sizes of fields and fragments. A fragment's box is computed once per version of
// its data and kept with its creator, so asking again (from any number of threads) costs nothing.
#include <Hoxel/BoundingBox.hpp>
#include <Ackra/Field.hpp>
#include <Ackra/MemArrayProperties.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

using BoundingBoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

// Grows box to contain the creator's data, when they are points (an array of points, or a
// raster); an empty reference gets a new box. False, and box as it was, when the data are no
// points or hold none. The integer is the depth of refinement the box is asked for; this data
// model keeps one level, so every value asks for it.
QTARN_API bool ExpandBBox(BoundingBoxRef& box, CreativeArrayBase& creator, int depth);
QTARN_API bool ExpandBBox(BoundingBoxRef& box, const CreatorRef& creator, int depth);

// The box of one fragment's points: of the given creator, or, when it is null, of the field's
// creator of the fragment. Null when there are no points.
QTARN_API BoundingBoxRef getFragmentBBox(const FragmentIDRef& fragment, const CreatorRef& creator,
                                         const Field::Ref& field);

// The box of all points of a field; null when it has none.
QTARN_API BoundingBoxRef getBoundingBox(const Field::Ref& field);

// Grows box by all points of a field; false when the field has none.
QTARN_API bool expandBoundingBox(BoundingBoxRef& box, const Field::Ref& field);

// The rank and extents of a creator's data; null when they are not known.
QTARN_API Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase> getSize(CreativeArrayBase& creator);
QTARN_API Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase> getSize(const CreatorRef& creator);

// The elements of all fragments of a field (its points, for positions), as far as their sizes are
// known; 0 for none.
QTARN_API uint64_t countElements(const Field::Ref& field);

} // namespace Fiber
