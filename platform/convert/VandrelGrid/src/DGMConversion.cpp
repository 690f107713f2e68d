// ASCII grids into the terrain model: cell centres with their normals, and the raster of heights.
#include <VandrelGrid/AsciiGrid.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <objectmodel/Chunk.hpp>
#include <qtarn/Reasons.hpp>

#include <cmath>
#include <set>

namespace Marivolt {

namespace {

using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

Fiber::Field::Ref field(const Fiber::RepresentationRef& representation, const std::string& name)
{
    return Fiber::Field::Ref(static_cast<const Fiber::Field::Ref&>((*representation)[name]));
}

// The extents must multiply to the number of elements in the chunk: n for the points, ncols *
// nrows * 1 for the raster.
template <int N, class T> Fiber::MemBase::ArrayRef
arrayOf(const Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase>& chunk, const Fiber::MultiIndex<N>& extents)
{
    return Fiber::MemBase::ArrayRef(
        Kelbo::Ref<Fiber::MemArray<N, T>>(Fiber::MemBase::ChunkRef(chunk), extents, Fiber::CreatorLink()));
}

// Stores one array as a fragment of the field. A cellSize of 0 leaves the attribute out, which is
// how normals and elevations are stored without it. A failure is thrown and becomes the answer of
// convertAsciiGridsToDGM.
void store(const Fiber::Field::Ref& field, const Fiber::MemBase::ArrayRef& data, const std::string& fragment,
           double cellSize)
{
    const Fiber::CreatorRef creator = field->createCreator(data, fragment, 0, Kelbo::Cache::MemCache());
    if (!creator)
        throw std::runtime_error("cannot store the fragment " + fragment + " of " + field->name());
    if (cellSize > 0)
        creator->setAttribute("CellSize",
                              Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, cellSize)));
}

// The slope along one axis at a cell from its neighbours that hold a height: central where both
// do, one-sided where one does, flat where none does.
double slope(double before, double here, double after, double step)
{
    // NaN marks a missing neighbour. With 10 before, 11 here, 14 after and a step of 2 the slope
    // is 4 / 4 = 1; without the one before it is 3 / 2 = 1.5.
    const bool b = !std::isnan(before), a = !std::isnan(after);
    if (a && b)
        return (after - before) / (2 * step);
    if (a)
        return (after - here) / step;
    if (b)
        return (here - before) / step;
    return 0.0;
}

bivector normalAt(const AsciiGrid& g, uint64_t i, uint64_t j)
{
    // Stands for a neighbour outside the grid, so that slope() treats the border like a cell
    // without data. The index is tested before each access because height() checks no bounds.
    const double nan = std::nan("");
    const double z = g.height(i, j);
    const double dx =
        slope(i > 0 ? g.height(i - 1, j) : nan, z, i + 1 < g.ncols ? g.height(i + 1, j) : nan, g.cellsize);
    const double dy =
        slope(j > 0 ? g.height(i, j - 1) : nan, z, j + 1 < g.nrows ? g.height(i, j + 1) : nan, g.cellsize);
    // The added 1 keeps the length at 1 or more, so flat ground divides by no zero and the last
    // component stays positive. A slope of 1 along x alone gives about (-0.707, 0, 0.707).
    const double length = std::sqrt(dx * dx + dy * dy + 1.0);
    return bivector(-dx / length, -dy / length, 1.0 / length);
}

// The fragments of one grid; answers the number of points.
uint64_t addGrid(const AsciiGrid& g, const std::string& fragment, const Fiber::RepresentationRef& cloud,
                 const Fiber::RepresentationRef& raster)
{
    // Counted beforehand because the chunks and their extents need the exact number. The loop
    // below applies the same test, so it adds exactly n points. A grid without any height gets no
    // points but still its raster.
    uint64_t n = 0;
    for (const double z : g.heights)
        n += !std::isnan(z);
    if (n) {
        Kelbo::StrongPtr<Kelbo::Chunk<point>, Kelbo::ChunkBase> positions(new Kelbo::Chunk<point>(n, true));
        Kelbo::StrongPtr<Kelbo::Chunk<bivector>, Kelbo::ChunkBase> normals(new Kelbo::Chunk<bivector>(n, true));
        for (uint64_t j = 0; j < g.nrows; ++j)
            for (uint64_t i = 0; i < g.ncols; ++i)
                if (!std::isnan(g.height(i, j))) {
                    positions->push_back(point(g.x(i), g.y(j), g.height(i, j)));
                    // Added in the same pass as the position, so that both have the same index in
                    // their arrays.
                    normals->push_back(normalAt(g, i, j));
                }
        store(field(cloud, Fiber::FIBER_POSITIONS), arrayOf(positions, Fiber::MultiIndex<1>(n)), fragment, g.cellsize);
        store(field(cloud, "Normals"), arrayOf(normals, Fiber::MultiIndex<1>(n)), fragment, 0);
    }
    // The raster is a single layer at z = 0; the heights are in "Elevation", not in its positions.
    const uint64_t extents[3] = {g.ncols, g.nrows, 1};
    const auto nodes =
        Fiber::UniformCartesianArray::create(point(g.xllcenter, g.yllcenter, 0.0),
                                             Eagle::PhysicalSpace::vector(g.cellsize, g.cellsize, g.cellsize), extents);
    if (!nodes)
        throw std::runtime_error("cannot make the raster of " + fragment);
    store(field(raster, Fiber::FIBER_POSITIONS), Fiber::MemBase::ArrayRef(nodes), fragment, g.cellsize);
    // All cells are stored, NaN included, from the south-western one on, where the raster has its
    // origin.
    Kelbo::StrongPtr<Kelbo::Chunk<double>, Kelbo::ChunkBase> heights(new Kelbo::Chunk<double>(g.heights));
    store(field(raster, "Elevation"), arrayOf(heights, Fiber::MultiIndex<3>(g.ncols, g.nrows, 1)), fragment, 0);
    return n;
}

// Files of the same name from different folders must not share a fragment: "a/dgm.asc" and
// "b/dgm.asc" become "dgm.asc" and "dgm.asc#2". insert() tells whether the name was free and takes
// it in the same step.
std::string fragmentName(const std::string& file, std::set<std::string>& taken)
{
    const auto slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    std::string name = base;
    for (int k = 2; !taken.insert(name).second; ++k)
        name = base + "#" + std::to_string(k);
    return name;
}

} // namespace

// The whole model is built in the bundle and saved last, so a bad file ends the conversion before
// output is touched. Exceptions derived from std::exception are turned into the reason answered.
std::string convertAsciiGridsToDGM(const std::vector<std::string>& files, const std::string& output,
                                   const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress)
{
    try {
        if (files.empty())
            return qtarn::reason::NoGridFile;
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const auto slice = (*bundle)[0.0];
        const Fiber::RepresentationRef cloud =
            (*slice)["DigitalElevationModel_Pointcloud"]->makeCartesianRepresentation(3, "");
        const Fiber::RepresentationRef raster =
            (*slice)["DigitalElevationModel_Elevation"]->makeCartesianRepresentation(3, "");
        std::set<std::string> names;
        uint64_t points = 0;
        for (std::size_t k = 0; k < files.size(); ++k) {
            if (progress)
                progress->OpenFile(files[k]);
            // The grid is a temporary and is released before the next file is read.
            points += addGrid(readAsciiGridFile(files[k]), fragmentName(files[k], names), cloud, raster);
            if (progress)
                progress->progress("Converted grid files", int(k + 1), int(files.size()));
        }
        // Files without any height are accepted as long as another one has some.
        if (points == 0)
            return qtarn::reason::NoCellWithHeight;
        if (!bundle->save(output, progress))
            return bundle->getLastError();
        return std::string();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, to answer with a reason of its own instead of
        // the text of what().
        return qtarn::reason::NoMemoryForGrids;
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace Marivolt
