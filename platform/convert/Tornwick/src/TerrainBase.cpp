/*
 * Tells how high the terrain of one grid file lies at points and under building footprints. The
 * constructor loads the file and keeps each usable fragment as a raster; a file that exists but
 * gives none leaves the object empty, with a problem text and kind to ask for. The heights that
 * heightsAt interpolates at the corners are meant to be handed to lowestUnder, which adds the
 * terrain along the edges and at the raster nodes inside. NaN stands for no height throughout, and
 * where rasters overlap the lowest height wins.
 */
#include <Tornwick/TerrainBase.hpp>

#include <fiberarrays/ArrayRef.hpp>
#include <Garbix/Bundle.hpp>
#include <Kordel/HeightfieldInterpolation.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Mescha/TypedGrids.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <Kelbo/Cache.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace Tornwick {

using Eagle::PhysicalSpace::point;

namespace {

using Heights = Kelbo::StrongPtr<Fiber::MemArray<3, double>, Kelbo::Cacheable>;
using RasterPlace = Kelbo::StrongPtr<Fiber::UniformCartesianArray, Kelbo::Cacheable>;

constexpr char ElevationGrid[] = "DigitalElevationModel_Elevation";
// Names the field looked up in the file and also the one each Raster makes for its view.
constexpr char ElevationField[] = "Elevation";

} // namespace

// One grid file's raster: where its nodes lie and their heights, and the same as the raster view the
// interpolation of heights takes.
struct TerrainBase::Raster {
    RasterPlace place;
    Heights heights;
    Fiber::Grid::Ref grid;
    Fiber::FragmentedUniformGrid3D view;
    Fiber::Field::Ref heightField;

    // Wraps the loaded arrays in a grid of a single fragment with the raster's own origin and
    // spacing, one node thick in z. The height field is given the array already loaded.
    Raster(const RasterPlace& p, const Heights& h) : place(p), heights(h)
    {
        const uint64_t fragments[3] = {1, 1, 1}, nodes[3] = {p->extent(0), p->extent(1), 1};
        grid = Fiber::FragmentedUniformGrid3D::make("terrain", p->getOrigin(), p->getDelta(), fragments, nodes);
        heightField = Fiber::Field::Ref((*grid->getCartesianRepresentation(""))[ElevationField]);
        heightField->setPersistentData(Fiber::MemBase::ArrayRef(h), Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
        view.assign(grid);
    }

    // Node i along x and j along y, without a range check: callers keep both within the extents.
    double at(uint64_t i, uint64_t j) const { return (*heights)[Fiber::MultiIndex<3>(i, j, 0)]; }
};

TerrainBase::TerrainBase(const std::string& terrainFile,
                         const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress)
{
    struct stat st;
    // No name or no such file is a normal case and returns without a problem text. Other failures
    // of stat go on to the load, which then decides.
    if (terrainFile.empty() || (::stat(terrainFile.c_str(), &st) != 0 && errno == ENOENT))
        return;
    const std::string unusable = "the terrain model " + terrainFile;
    const std::string consequence = ": buildings without heights of their own stand at z = 0";
    bool ok = false;
    const Fiber::BundlePtr bundle = Fiber::Bundle::load(ok, terrainFile, Fiber::BundlePtr(), progress, false);
    // Each lookup passes a null on to the next, so the one test below covers every way the raster
    // can be missing.
    const Fiber::Grid::Ref grid = ok && bundle ? bundle->findMostRecentGrid(0.0, ElevationGrid) : Fiber::Grid::Ref();
    const Fiber::RepresentationRef nodes = grid ? grid->getCartesianRepresentation("") : Fiber::RepresentationRef();
    const Fiber::Field::Ref places = nodes ? nodes->findField(Fiber::FIBER_POSITIONS) : Fiber::Field::Ref();
    const Fiber::Field::Ref elevation = nodes ? nodes->findField(ElevationField) : Fiber::Field::Ref();
    if (!places || !elevation) {
        // ok tells the two cases apart: the file was read but holds no such grid or fields, or it
        // could not be read at all.
        problemKind_ = ok ? TerrainProblem::NoRaster : TerrainProblem::Unreadable;
        problem_ = unusable + (ok ? " holds no raster of heights" : " cannot be read") + consequence;
        return;
    }
    for (const Fiber::FragmentIDRef& id : places->getFragmentIDs()) {
        const RasterPlace place(places->getData(id));
        const Heights heights(elevation->getData(id));
        // The extents must match because at() uses the same indices for both arrays. The spacing
        // must be positive because lowestUnder divides by it; the negated comparison also rejects
        // NaN. A fragment that fails is passed over and the others still count.
        if (!place || !heights || place->extent(0) == 0 || place->extent(1) == 0 ||
            heights->Size()[0] != place->extent(0) || heights->Size()[1] != place->extent(1) ||
            !(place->getDelta()[0] > 0) || !(place->getDelta()[1] > 0))
            continue;
        rasters_.push_back(std::make_unique<Raster>(place, heights));
    }
    if (rasters_.empty()) {
        problemKind_ = TerrainProblem::NoRaster;
        problem_ = unusable + " holds no raster of heights" + consequence;
    }
}

// Defined here because destroying the unique_ptr elements needs the complete Raster type.
TerrainBase::~TerrainBase() = default;

bool TerrainBase::empty() const
{
    return rasters_.empty();
}

const std::string& TerrainBase::problem() const
{
    return problem_;
}

TerrainProblem TerrainBase::problemKind() const
{
    return problemKind_;
}

// The result is parallel to points, with NaN where no raster has a height. The points' own z is
// ignored.
std::vector<double> TerrainBase::heightsAt(const std::vector<point>& points) const
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> lowest(points.size(), nan);
    for (const auto& raster : rasters_) {
        // The points with an unknown z: the interpolation sets it where this raster has a height.
        const Fiber::ArrayRef<point, 1> corners{Fiber::MultiIndex<1>(points.size())};
        std::transform(points.begin(), points.end(), corners.elements().begin(),
                       [nan](const point& p) { return point(p[0], p[1], nan); });
        Fiber::Grid::Ref target(new Fiber::Grid("corners"));
        const Fiber::Field::Ref positions((*target->makeCartesianRepresentation(3, ""))[Fiber::FIBER_POSITIONS]);
        positions->setPersistentData(Fiber::MemBase::ArrayRef(corners.getArray()), Fiber::FragmentIDRef(),
                                     Kelbo::Cache::MemCache());
        Fiber::InterpolateUniformHeightfieldOnGrid(target, raster->view, raster->heightField, 2);
        const Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> found(
            positions->getData(Fiber::FragmentIDRef()));
        for (std::size_t k = 0; found && k < points.size(); ++k) {
            const double h = (*found)[Fiber::MultiIndex<1>(k)][2];
            // The negated comparison is true while lowest is NaN, so the first height found is
            // taken: NaN, then 12, then 10 ends at 10.
            if (!std::isnan(h) && !(lowest[k] <= h))
                lowest[k] = h;
        }
    }
    return lowest;
}

namespace {

// The lowest height of a raster's bilinear surface along the segment a-b (raster coordinates: node
// (i, j) at (i, j)), NaN where the segment misses the raster. Within a cell the height along a segment
// is quadratic in its parameter, so the candidates are where the segment enters and leaves each cell
// and its stationary point inside one.
template <class Height> double lowestAlong(Point2 a, Point2 b, double ni, double nj, const Height& height)
{
    const double du = b[0] - a[0], dv = b[1] - a[1];
    // The part of the segment within the raster, as a range of its parameter: 0 at a, 1 at b. Each
    // clip narrows it.
    double t0 = 0, t1 = 1;
    // Clipped to the raster's box [0, ni - 1] x [0, nj - 1].
    const auto clip = [&t0, &t1](double p, double d, double hi) {
        // A segment that doesn't move along this axis is inside for its whole length or not at
        // all, and dividing by d must be avoided.
        if (d == 0)
            return 0 <= p && p <= hi;
        // From p = -1 with d = 4 and hi = 2 the segment enters at 0.25 and leaves at 0.75. For a
        // negative d the two come out in reverse, hence the swap.
        double enter = (0 - p) / d, leave = (hi - p) / d;
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter), t1 = std::min(t1, leave);
        return t0 <= t1;
    };
    if (!clip(a[0], du, ni - 1) || !clip(a[1], dv, nj - 1))
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> ts = {t0, t1};
    // Copies t0 and t1, so it has to be made after both clips.
    const auto crossings = [&ts, t0, t1](double p, double d) {
        if (d == 0)
            return;
        const double from = p + t0 * d, to = p + t1 * d;
        for (double k = std::ceil(std::min(from, to)); k <= std::floor(std::max(from, to)); ++k)
            ts.push_back(std::clamp((k - p) / d, t0, t1));
    };
    crossings(a[0], du);
    crossings(a[1], dv);
    // In order, two neighbours bound a piece of the segment that lies within one cell, which the
    // loop below needs.
    std::sort(ts.begin(), ts.end());
    double lowest = std::numeric_limits<double>::quiet_NaN();
    const auto take = [&lowest](double h) {
        if (!std::isnan(h) && !(lowest <= h))
            lowest = h;
    };
    for (std::size_t k = 0; k < ts.size(); ++k) {
        // The cell is chosen at the middle of the piece, since its ends lie on borders where
        // rounding could pick the wrong neighbour. The last parameter has no piece after it and is
        // looked up by itself.
        const double mid = k + 1 < ts.size() ? (ts[k] + ts[k + 1]) / 2 : ts[k];
        // With 5 nodes the cells are 0 to 3, so a point on the last node belongs to cell 3 at u =
        // 1. Where a raster is one node wide the cell is 0 and the neighbour below falls back to
        // the same node.
        const double ci = std::clamp(std::floor(a[0] + mid * du), 0.0, std::max(0.0, ni - 2)),
                     cj = std::clamp(std::floor(a[1] + mid * dv), 0.0, std::max(0.0, nj - 2));
        const double h00 = height(ci, cj), h10 = height(std::min(ci + 1, ni - 1), cj),
                     h01 = height(ci, std::min(cj + 1, nj - 1)),
                     h11 = height(std::min(ci + 1, ni - 1), std::min(cj + 1, nj - 1));
        // h00 + b u + c v + d u v at the cell's own coordinates u, v in [0, 1].
        const double bu = h10 - h00, cv = h01 - h00, d = h00 - h10 - h01 + h11;
        // The segment's start relative to this cell, so that pu + t du is the cell's own
        // coordinate u at parameter t; it may lie outside [0, 1] for other t.
        const double pu = a[0] - ci, pv = a[1] - cj;
        const auto at = [&](double t) {
            const double u = std::clamp(pu + t * du, 0.0, 1.0), v = std::clamp(pv + t * dv, 0.0, 1.0);
            return h00 + bu * u + cv * v + d * u * v;
        };
        take(at(ts[k]));
        // The factors of t² and t after putting u = pu + t du and v = pv + t dv into the bilinear
        // form.
        const double square = d * du * dv, linear = bu * du + cv * dv + d * (pu * dv + du * pv);
        // Only a curve that opens upwards can be lower inside a piece than at its ends. With
        // square = 2 and linear = -2 the lowest point is at t = 0.5, and it counts only if it lies
        // within this piece.
        if (k + 1 < ts.size() && square > 0) {
            const double t = -linear / (2 * square);
            if (ts[k] < t && t < ts[k + 1])
                take(at(t));
        }
    }
    return lowest;
}

} // namespace

// Takes the lowest of three sets of heights: the given ones at the corners, the surface along all
// edges, courtyards included, and the nodes inside. NaN means that no raster has a height under
// the footprint.
double TerrainBase::lowestUnder(const std::vector<Point2>& xy, const std::vector<std::vector<unsigned int>>& footprint,
                                const std::vector<double>& cornerHeights) const
{
    double lowest = std::numeric_limits<double>::quiet_NaN();
    const auto take = [&lowest](double h) {
        if (!std::isnan(h) && !(lowest <= h))
            lowest = h;
    };
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& ring : footprint)
        for (unsigned int i : ring) {
            // cornerHeights is indexed by vertex number like xy; vertices past its end are left to
            // the edge search.
            if (i < cornerHeights.size())
                take(cornerHeights[i]);
            x0 = std::min(x0, xy[i][0]), x1 = std::max(x1, xy[i][0]);
            y0 = std::min(y0, xy[i][1]), y1 = std::max(y1, xy[i][1]);
        }
    for (const auto& raster : rasters_) {
        const point& o = raster->place->getOrigin();
        const double dx = raster->place->getDelta()[0], dy = raster->place->getDelta()[1];
        const double ni = double(raster->place->extent(0)), nj = double(raster->place->extent(1));
        const auto height = [&raster](double i, double j) { return raster->at(uint64_t(i), uint64_t(j)); };
        // Along the rings' edges: a bilinear patch has no strict minimum inside a cell.
        for (const auto& ring : footprint)
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const Point2 &p = xy[ring[k]], &q = xy[ring[(k + 1) % ring.size()]];
                take(lowestAlong({(p[0] - o[0]) / dx, (p[1] - o[1]) / dy}, {(q[0] - o[0]) / dx, (q[1] - o[1]) / dy}, ni,
                                 nj, height));
            }
        // The nodes within the footprint's box, in raster coordinates.
        const double i0 = std::max(0.0, std::ceil((x0 - o[0]) / dx)),
                     i1 = std::min(ni - 1, std::floor((x1 - o[0]) / dx));
        const double j0 = std::max(0.0, std::ceil((y0 - o[1]) / dy)),
                     j1 = std::min(nj - 1, std::floor((y1 - o[1]) / dy));
        // Counted from the first node at or after the box's low side to the last at or before its
        // high side: with origin 100, spacing 10 and a box from 112 to 147 these are nodes 2 to 4.
        // A box beside the raster gives a start past the end and no pass.
        for (double j = j0; j <= j1; ++j)
            for (double i = i0; i <= i1; ++i) {
                const Point2 node{o[0] + i * dx, o[1] + j * dy};
                std::size_t around = 0;
                for (const auto& ring : footprint)
                    around += ringContains(xy, ring, node) ? 1 : 0;
                // An odd count means inside the outline but not in a courtyard: a node in a
                // courtyard lies in two rings and is left out.
                if (around % 2 == 1)
                    take(height(i, j));
            }
    }
    return lowest;
}

// Swaps the file name and keeps the directory with its slash: "a/b.f5" gives "a/DGM.f5", and a
// name without a slash gives a path relative to the working directory. Whether the file exists is
// left to the constructor.
std::string terrainModelBeside(const std::string& file)
{
    const auto slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string("DGM.f5") : file.substr(0, slash + 1) + "DGM.f5";
}

} // namespace Tornwick
