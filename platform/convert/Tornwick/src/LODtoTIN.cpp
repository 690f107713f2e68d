/*
 * Turns the outline rings of intermediate building files into one triangle surface and saves it.
 * Both public conversions pass through convert, which checks the arguments, loads the files into
 * one shared Rings, lets a builder fill positions and triangles, and hands these to write. The
 * first conversion's builder extrudes footprints into closed bodies of floor, roof and walls,
 * standing on their own z or on the terrain; the second's triangulates each ring in its own
 * best-fit plane. Every step answers with a status, and a nonzero one ends the run and becomes the
 * result.
 */
#include <Tornwick/LODtoTIN.hpp>
#include <Tornwick/TerrainBase.hpp>
#include <Tornwick/Triangulation.hpp>

#include <fiberarrays/ArrayRef.hpp>
#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <fiberarrays/MemArray.hpp>
#include <fiberarrays/SimplexCell.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/Reasons.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <vector>

using Eagle::PhysicalSpace::point;

namespace Tornwick {

namespace {

using Progress = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;
using Files = Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>;
using IndexList = std::vector<unsigned int>;
using Ring = std::vector<unsigned int>;

// Every ring of the listed files: positions shared, rings open (first vertex not repeated).
struct Rings {
    // The rings index into this list with unsigned int, across file borders, so points may be
    // appended but not moved or removed.
    std::vector<point> positions;
    // At least three vertices each; heights, buildings and flat have one entry per ring at the
    // same index, so the four lists must grow together.
    std::vector<Ring> rings;
    std::vector<double> heights;     // per ring; NaN without a height
    std::vector<uint64_t> buildings; // per ring: file and shape
    std::vector<bool> flat;          // per ring: an outline without z (a Polygon shapefile's)
};

// The shapefile's shape type the intermediate file's positions carry; Polygon outlines have no z.
bool withoutZ(const Fiber::Grid::Ref& grid)
{
    const Fiber::Field::Ref positions = grid->CartesianPositions();
    const Fiber::CreatorRef creator = positions ? positions->getUnfragmentedCreator() : Fiber::CreatorRef();
    const Kelbo::StrongPtr<Kelbo::Chunk<unsigned int>, Kelbo::ChunkBase> type(
        creator ? creator->getAttribute("ShapeType") : Kelbo::Attributes::chunk_ref_t());
    // A missing creator or attribute, or a chunk that doesn't hold exactly one value, counts as an
    // outline with z.
    return type && type->size() == 1 && (*type)[0] == 5;
}

// Exact comparison without a tolerance: points a rounding error apart stay two vertices, and a
// point with a NaN coordinate equals nothing, not even itself.
bool same(const point& a, const point& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void report(const Progress& progress, const std::string& reason)
{
    Kelbo::Console() << "Tornwick building model: " << reason;
    if (progress)
        progress->message(reason);
}

// Fetches the data under the default fragment id as a one-dimensional array of T. A null field
// gives a null pointer, so that callers can chain a lookup and test only the result.
template <class T> Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable> arrayOf(const Fiber::Field::Ref& field)
{
    if (!field)
        return Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable>();
    return Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable>(field->getData(Fiber::FragmentIDRef()));
}

// The values are copied, so the array doesn't depend on the vector's lifetime.
template <class T> Fiber::MemBase::ArrayRef makeArray(const std::vector<T>& values)
{
    const Fiber::ArrayRef<T, 1> array{Fiber::MultiIndex<1>(values.size())};
    std::copy(values.begin(), values.end(), array.elements().begin());
    return Fiber::MemBase::ArrayRef(array.getArray());
}

// Reads one intermediate file into the rings; false when it cannot be read or is not one.
bool read(const std::string& file, uint64_t fileNumber, const Progress& progress, Rings& out)
{
    bool ok = false;
    const Fiber::BundlePtr bundle = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), progress, false);
    if (!ok || !bundle)
        return false;
    const Fiber::Grid::Ref grid = bundle->findMostRecentGrid(0.0, LODInputGrid);
    if (!grid)
        return false;
    const auto positions = arrayOf<point>(grid->CartesianPositions());
    const auto lines = arrayOf<IndexList>(Fiber::LineSet::getLines(grid));
    if (!positions || !lines)
        return false;
    const uint64_t count = positions->Size()[0];
    const Fiber::RepresentationRef vertices = grid->getCartesianRepresentation("");
    const auto shapes = arrayOf<unsigned int>(vertices ? vertices->findField("Shape") : Fiber::Field::Ref());
    const auto heights = arrayOf<double>(vertices ? vertices->findField("Height") : Fiber::Field::Ref());
    // Both fields are optional, but one that is present must have an entry per vertex: they are
    // indexed below with vertex numbers checked against count alone.
    if ((shapes && shapes->Size()[0] != count) || (heights && heights->Size()[0] != count))
        return false;
    // Ring indices are unsigned int, so the points of all files together must fit that range, not
    // just those of this file.
    if (out.positions.size() + count > std::numeric_limits<unsigned int>::max())
        return false;
    const bool flat = withoutZ(grid);
    // Turns the file's own vertex numbers into shared ones: with 100 points loaded before, vertex
    // 3 of this file becomes 103.
    const auto base = static_cast<unsigned int>(out.positions.size());
    for (uint64_t i = 0; i < count; ++i)
        out.positions.push_back((*positions)[Fiber::MultiIndex<1>(i)]);
    for (uint64_t l = 0; l < lines->Size()[0]; ++l) {
        const IndexList& line = (*lines)[Fiber::MultiIndex<1>(l)];
        Ring ring;
        for (unsigned int i : line) {
            if (i >= count)
                return false;
            // Repeated points (the closing one among them) make no edge.
            if (ring.empty() || !same(out.positions[base + i], out.positions[ring.back()]))
                ring.push_back(base + i);
        }
        // The loop above compares neighbours only, so a closing point is still there after it: A B
        // C A becomes A B C. Without this the ring would hold an edge of length zero.
        while (ring.size() > 1 && same(out.positions[ring.front()], out.positions[ring.back()]))
            ring.pop_back();
        // Fewer than three vertices enclose no area. The test also drops empty lines, which
        // line.front() below relies on.
        if (ring.size() < 3)
            continue;
        // Height and shape are read at the line's first vertex and taken for the whole ring. This
        // is the number within the file, without base, because the fields belong to the file.
        const unsigned int first = line.front();
        out.heights.push_back(heights ? (*heights)[Fiber::MultiIndex<1>(first)]
                                      : std::numeric_limits<double>::quiet_NaN());
        // The file number fills the upper 32 bits, so equal shape numbers of two files stay apart:
        // shape 7 of file 2 gets 8589934599. Without a Shape field the line number takes its place
        // and each ring is a building of its own.
        out.buildings.push_back((fileNumber << 32) | (shapes ? (*shapes)[Fiber::MultiIndex<1>(first)] : l));
        out.flat.push_back(flat);
        out.rings.push_back(std::move(ring));
    }
    return true;
}

// Stops at the first file that can't be read. If every file is absent the rings stay empty and the
// status is still LODDone; the steps after it then report that there is nothing to build.
int load(const Files& files, const Progress& progress, Rings& out)
{
    uint64_t number = 0;
    for (const std::string& file : *files) {
        ++number;
        struct stat st;
        // Only a file that doesn't exist is passed over; when stat fails for another reason, read
        // is still tried and its failure reported.
        if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
            continue; // its shapefile failed and was reported then
        // A failed read may leave some of its points and rings in out. That has no effect because
        // the whole run ends here and out is not used.
        if (!read(file, number, progress, out)) {
            report(progress, qtarn::reason::fill(qtarn::reason::CannotLoadBuildingFile, file));
            return LODCannotLoad;
        }
    }
    return LODDone;
}

int write(const std::vector<point>& positions, const std::vector<Triangle>& triangles, const std::string& output,
          const Progress& progress, const std::string& gridName)
{
    // Returns before anything is saved, so an empty result leaves an output file from an earlier
    // run as it was.
    if (triangles.empty()) {
        report(progress, qtarn::reason::NoBuildingToTriangulate);
        return LODNoBuildings;
    }
    std::vector<Fiber::TriangleCell> cells(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            cells[t][k] = triangles[t][k];
    Fiber::BundlePtr bundle(new Fiber::Bundle);
    // The surface goes into the time slice 0.0, the same time at which read looks up its input
    // grid.
    Fiber::TriangularSurface((*bundle)[0.0]->newGrid(gridName), makeArray(positions), makeArray(cells),
                             Fiber::MemBase::ArrayRef());
    if (!bundle->save(output, progress)) {
        report(progress, bundle->getLastError());
        return LODCannotWrite;
    }
    return LODDone;
}

// Runs a conversion with its arguments checked and the rings loaded.
template <class Build> int convert(const Files& files, const std::string& output, const Progress& progress,
                                   const std::string& gridName, Build&& build)
{
    // Covers loading, building and writing, so running out of memory in any of them becomes a
    // status; other exceptions pass on to the caller.
    try {
        if (!files || output.empty() || gridName.empty()) {
            report(progress, "no input files or no output name");
            return LODBadArguments;
        }
        Rings rings;
        // Relies on LODDone being zero: any other status counts as a failure and is returned
        // unchanged.
        if (const int loaded = load(files, progress, rings))
            return loaded;
        std::vector<point> positions;
        std::vector<Triangle> triangles;
        if (const int built = build(rings, positions, triangles))
            return built;
        return write(positions, triangles, output, progress, gridName);
    } catch (const std::bad_alloc&) {
        report(progress, qtarn::reason::NoMemoryForBuildingModel);
        return LODNoBuildings;
    }
}

// The rings of one shape as outlines with their courtyards: a ring inside an odd number of the
// others is a courtyard of the smallest outline around it.
std::vector<std::vector<Ring>> footprints(const std::vector<Point2>& xy, const std::vector<Ring>& rings)
{
    // Absolute values, since the rings may turn either way here. The doubled area serves as well
    // as the area because the values are only compared with each other.
    std::vector<double> area(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r)
        area[r] = std::abs(doubleSignedArea(xy, rings[r]));
    // The number of larger rings around each ring; around holds the smallest of them, or
    // rings.size() when there is none.
    std::vector<int> depth(rings.size(), 0);
    std::vector<std::size_t> around(rings.size(), rings.size());
    // Only a ring's first vertex is tested, which suffices for rings that don't cross. The
    // strictly larger area keeps two equal rings from containing each other. Nested rings of areas
    // 100, 36 and 4 get depths 0, 1 and 2: the first and third are outlines, the second a
    // courtyard of the first.
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (std::size_t s = 0; s < rings.size(); ++s)
            if (s != r && area[s] > area[r] && ringContains(xy, rings[s], xy[rings[r][0]])) {
                ++depth[r];
                if (around[r] == rings.size() || area[s] < area[around[r]])
                    around[r] = s;
            }
    std::vector<std::vector<Ring>> out;
    std::vector<std::size_t> index(rings.size(), 0);
    // Outlines go first, so that index is complete before the second pass attaches courtyards.
    // This also puts the outline at position 0 of its footprint, which baseOf and the wall loop in
    // extrude count on.
    for (std::size_t r = 0; r < rings.size(); ++r)
        if (depth[r] % 2 == 0) {
            index[r] = out.size();
            out.push_back({rings[r]});
        }
    for (std::size_t r = 0; r < rings.size(); ++r)
        if (depth[r] % 2 == 1)
            out[index[around[r]]].push_back(rings[r]);
    return out;
}

// Where footprints stand: an outline with z on its lowest point; one without z on the lowest terrain
// of the project's model under it, at z = 0 where the model holds no terrain there (or is missing).
class Ground {
public:
    // The terrain file is looked for only when at least one ring has no z; otherwise the empty
    // name leaves terrain_ empty. The rings and xy are kept by reference and must outlive this
    // object.
    Ground(const Rings& in, const std::vector<Point2>& xy, const std::string& output, const Progress& progress)
        : in_(in), xy_(xy),
          terrain_(std::find(in.flat.begin(), in.flat.end(), true) != in.flat.end() ? terrainModelBeside(output)
                                                                                    : std::string(),
                   progress)
    {
        if (!terrain_.problem().empty())
            report(progress, terrain_.problem());
        // One height per position, at the same index, computed once for all footprints instead of
        // once per building.
        if (!terrain_.empty())
            corners_ = terrain_.heightsAt(in.positions);
    }

    double baseOf(const std::vector<Ring>& footprint, bool flat) const
    {
        if (flat) {
            const double lowest = terrain_.empty() ? std::nan("") : terrain_.lowestUnder(xy_, footprint, corners_);
            return std::isnan(lowest) ? 0.0 : lowest;
        }
        // Only the outline counts, not the courtyards: with corners at z 12, 11.5 and 13 the base
        // is 11.5.
        double base = std::numeric_limits<double>::infinity();
        for (unsigned int i : footprint[0])
            base = std::min(base, in_.positions[i][2]);
        return base;
    }

    TerrainProblem terrainProblem() const { return terrain_.problemKind(); }

private:
    const Rings& in_;
    const std::vector<Point2>& xy_;
    TerrainBase terrain_;
    std::vector<double> corners_;
};

// Groups the rings by building, splits each group into footprints and builds every footprint as a
// closed body. Its vertices are appended to positions as they are first used.
int extrude(const Rings& in, const std::string& output, std::vector<point>& positions, std::vector<Triangle>& triangles,
            const Progress& progress, TerrainProblem* terrainProblem)
{
    // Written as !(h >= 0) so that NaN, the mark for a missing height, fails as a negative one
    // does. A single such ring refuses the whole run; a height of 0 passes.
    if (in.rings.empty() || std::any_of(in.heights.begin(), in.heights.end(), [](double h) { return !(h >= 0); })) {
        report(progress, qtarn::reason::NoFootprintsWithHeights);
        return LODNoBuildings;
    }
    // Parallel to in.positions, so one vertex number serves both lists.
    std::vector<Point2> xy(in.positions.size());
    for (std::size_t i = 0; i < xy.size(); ++i)
        xy[i] = {in.positions[i][0], in.positions[i][1]};
    const Ground ground(in, xy, output, progress);
    // Handed over before any building is made, so the caller learns of it whatever the later steps
    // answer.
    if (terrainProblem)
        *terrainProblem = ground.terrainProblem();
    // The ordered map visits buildings by file number and then by shape, so the order of the
    // output follows from the input alone.
    std::map<uint64_t, std::vector<std::size_t>> shapes;
    for (std::size_t r = 0; r < in.rings.size(); ++r)
        shapes[in.buildings[r]].push_back(r);
    std::size_t done = 0, skipped = 0;
    for (const auto& [building, ringsOfShape] : shapes) {
        std::vector<Ring> rings;
        for (std::size_t r : ringsOfShape)
            rings.push_back(in.rings[r]);
        // The first ring speaks for the shape. Separate outlines of one shape share this height
        // but each gets its own base below.
        const double height = in.heights[ringsOfShape.front()];
        const bool flat = in.flat[ringsOfShape.front()];
        for (std::vector<Ring>& footprint : footprints(xy, rings)) {
            std::vector<Triangle> plan;
            // Nothing of the footprint has reached positions or triangles yet, so skipping it
            // leaves no stray parts.
            if (!triangulatePolygon(xy, footprint, plan)) {
                ++skipped;
                continue;
            }
            const double base = ground.baseOf(footprint, flat);
            // Each vertex of the footprint once at its own height (on the base without one) and
            // once on the roof.
            std::map<unsigned int, unsigned int> bottom, top;
            // Gives the output index of a footprint vertex on one level, adding the point at its
            // first use. With corners at z 11.5 and 13 and a height of 10, the roof is level at
            // 21.5 while the lower vertices keep 11.5 and 13; without z the lower ones all go to
            // the base.
            auto vertex = [&](std::map<unsigned int, unsigned int>& level, unsigned int i, bool roof) {
                auto [it, added] = level.emplace(i, static_cast<unsigned int>(positions.size()));
                if (added) {
                    point p = in.positions[i];
                    if (roof)
                        p[2] = base + height;
                    else if (flat)
                        p[2] = base;
                    positions.push_back(p);
                }
                return it->second;
            };
            for (const Triangle& t : plan) {
                triangles.push_back({vertex(top, t[0], true), vertex(top, t[1], true), vertex(top, t[2], true)});
                // The same plan triangle with two vertices exchanged: it turns the other way than
                // the roof's, so floor and roof face opposite sides.
                triangles.push_back(
                    {vertex(bottom, t[0], false), vertex(bottom, t[2], false), vertex(bottom, t[1], false)});
            }
            for (std::size_t r = 0; r < footprint.size(); ++r) {
                Ring ring = footprint[r];
                // Outlines run counter-clockwise and courtyards clockwise, so every wall faces out.
                if ((doubleSignedArea(xy, ring) > 0) != (r == 0))
                    std::reverse(ring.begin(), ring.end());
                // Two triangles per edge, split along the diagonal a0-b1; the modulo joins the
                // last vertex to the first. Vertices the floor and roof already use are found
                // again in the maps, so a rectangle makes 8 vertices and 12 triangles: 2 for the
                // roof, 2 for the floor and 8 for the walls.
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    const unsigned int a = ring[k], b = ring[(k + 1) % ring.size()];
                    const unsigned int a0 = vertex(bottom, a, false), b0 = vertex(bottom, b, false);
                    const unsigned int a1 = vertex(top, a, true), b1 = vertex(top, b, true);
                    triangles.push_back({a0, b0, b1});
                    triangles.push_back({a0, b1, a1});
                }
            }
        }
        if (progress)
            progress->progress("Buildings of LOD1", static_cast<int>(++done), static_cast<int>(shapes.size()));
    }
    // Skipped footprints don't fail the run; when all were skipped, write finds no triangles and
    // reports that.
    if (skipped)
        report(progress, qtarn::reason::fill(qtarn::reason::FootprintsNotTriangulated, {}, std::to_string(skipped)));
    return LODDone;
}

int triangulateRings(const Rings& in, std::vector<point>& positions, std::vector<Triangle>& triangles,
                     const Progress& progress)
{
    // All points are taken over unchanged, so ring indices are valid in the output without
    // renumbering. Points that no triangle uses stay in it.
    positions = in.positions;
    // Plane coordinates by vertex number. Each ring writes the entries of its own vertices just
    // before it is triangulated, so a vertex shared with an earlier ring holds the right values.
    std::vector<Point2> plane(in.positions.size());
    std::size_t skipped = 0;
    for (std::size_t r = 0; r < in.rings.size(); ++r) {
        const Ring& ring = in.rings[r];
        // Newell's normal: the best-fit plane's normal of a closed ring, its length twice the area.
        double n[3] = {0, 0, 0}, c[3] = {0, 0, 0};
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const point& a = in.positions[ring[k]];
            const point& b = in.positions[ring[(k + 1) % ring.size()]];
            // For the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) the sums give n = (0, 0, 2):
            // twice the area, pointing up because the ring runs counter-clockwise seen from above.
            n[0] += (a[1] - b[1]) * (a[2] + b[2]);
            n[1] += (a[2] - b[2]) * (a[0] + b[0]);
            n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            for (int d = 0; d < 3; ++d)
                c[d] += a[d] / static_cast<double>(ring.size());
        }
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Zero for a ring whose points lie on one line, which has no plane; the negated test also
        // catches NaN from bad coordinates before the division.
        if (!(length > 0)) {
            ++skipped;
            continue;
        }
        for (double& x : n)
            x /= length;
        // u lies in the plane, v = n × u: (u, v, n) is right-handed, so the ring keeps its turn.
        double u[3];
        // Crosses n with an axis it isn't nearly parallel to, so u can't vanish: below 0.9 the
        // length of e_x × n is at least sqrt(1 - 0.81), about 0.44, and otherwise that of e_y × n
        // is at least 0.9.
        if (std::abs(n[0]) < 0.9)
            u[0] = 0, u[1] = -n[2], u[2] = n[1]; // e_x × n
        else
            u[0] = n[2], u[1] = 0, u[2] = -n[0]; // e_y × n
        const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& x : u)
            x /= ul;
        // Needs no scaling, as n and u are perpendicular and of length one.
        const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        for (unsigned int i : ring) {
            const point& p = in.positions[i];
            // Measured from the mean of the vertices, which keeps the products small and saves
            // digits when the coordinates themselves are large.
            const double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
            plane[i] = {d[0] * u[0] + d[1] * u[1] + d[2] * u[2], d[0] * v[0] + d[1] * v[1] + d[2] * v[2]};
        }
        // The ring goes in alone, without courtyards, and the shared list is passed directly: the
        // triangles of all rings gather there, so the call has to add to it.
        if (!triangulatePolygon(plane, {ring}, triangles))
            ++skipped;
    }
    if (skipped)
        report(progress, qtarn::reason::fill(qtarn::reason::RingsNotTriangulated, {}, std::to_string(skipped)));
    return LODDone;
}

} // namespace

int convertLOD1toTIN(const Files& files, const std::string& output, const Progress& progress,
                     const std::string& gridName, TerrainProblem* terrainProblem)
{
    // Set before the arguments are checked, so an early return doesn't leave the caller with an
    // old value.
    if (terrainProblem)
        *terrainProblem = TerrainProblem::None;
    return convert(files, output, progress, gridName, [&](const Rings& in, auto& positions, auto& triangles) {
        return extrude(in, output, positions, triangles, progress, terrainProblem);
    });
}

int convertLOD2toTIN(const Files& files, const std::string& output, const Progress& progress,
                     const std::string& gridName)
{
    return convert(files, output, progress, gridName, [&](const Rings& in, auto& positions, auto& triangles) {
        return triangulateRings(in, positions, triangles, progress);
    });
}

} // namespace Tornwick
