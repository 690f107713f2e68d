#pragma once
// A terrain model's points stand on the nodes of a square lattice whose spacing is their fragment's
// "CellSize": the surface through them is two triangles for every lattice square whose four corners
// are points, and one for a square with three (at the edge of missing data).
//
// A terrain seen from afar has far more squares than the pixels it covers, and a software renderer
// pays for every triangle and dot. So the surface is kept in tiles, each at levels of detail: level 0
// is every square as above; level L joins 2^L x 2^L squares into one square of two triangles where
// all of them have four corners, and keeps the finer squares elsewhere, so holes and edges stay where
// they are. A view draws each tile at the level whose squares show about a pixel wide; the data
// themselves stay as they are.
#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/View.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuonTarnModules {

// Where a fragment's points begin in the list of all points, and its lattice spacing (0: none).
struct FragmentSpacing {
    std::size_t first;
    double cellSize;
};

// Indices [first, first + count) of LatticeSurface::indices.
struct IndexRange {
    std::size_t first = 0;
    std::size_t count = 0;
};

constexpr int LatticeLevels = 7; // levels 0 to 6: tiles of up to 64 x 64 squares

// Up to 64 x 64 lattice squares of one lattice.
struct LatticeTile {
    Eagle::PhysicalSpace::point lower, upper; // the box of the points its triangles and dots name
    double cellSize = 0;
    IndexRange triangles[LatticeLevels]; // three indices each, counter-clockwise seen from above
    // The tile's points that a level shows as dots: those its triangles name, and those in no
    // triangle of level 0 at every level.
    IndexRange dots[LatticeLevels];
};

struct LatticeSurface {
    std::vector<std::uint32_t> indices; // into the points, of every tile and level
    std::vector<LatticeTile> tiles;
    // The points on no lattice node: off the lattice, in a fragment without a positive spacing, or a
    // second point on a node. Dots at every level.
    IndexRange loose;
};

// The surface of the points, tiles in rows along the lattices. Fragments of one cell size share one
// lattice, anchored at the first of their points, so neighbouring tiles of one terrain join up. A
// point further than a quarter of the spacing from a lattice node, points of fragments without a
// positive spacing and a second point on a node take part in no triangle. Runs in time and memory
// linear in the points (a hash of the tiles). More than 2^32 - 1 points: no tiles and nothing loose.
LatticeSurface latticeSurface(const std::vector<Eagle::PhysicalSpace::point>& points,
                              const std::vector<FragmentSpacing>& fragments);

// The coarsest level at which the tile's squares, where they come nearest to the eye, show at most
// `pixels` wide in the view; 0 where its full squares already show wider, and for a tile that reaches
// the eye's plane.
int detailLevel(const LatticeTile& tile, const Wizt::View& view, double pixels = 1);

} // namespace QuonTarnModules
