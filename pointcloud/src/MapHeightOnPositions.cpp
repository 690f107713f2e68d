/*
 * Gives the target points of a bundle new heights, taken from a raster's height field or from the
 * nearest point of a second cloud, and saves the bundle. The cloud route has two phases joined by
 * a running number: SourceIndex puts the number of a source point into the tree held by the
 * converter and its height at that index of a list, then the search for a target returns a number
 * that is looked up in the list. Tree and list must therefore come from the same grid. Both routes
 * answer an empty string on success and otherwise a message.
 */
#include <Scanforge/MapHeightOnPositions.hpp>

#include <Hoxel/BoundingBox.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Kordel/HeightfieldInterpolation.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Mescha/TypedGrids.hpp>
#include <Kelbo/Console.hpp>
#include <Ortelo/LidarFunctions.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Scanforge {

using Eagle::PhysicalSpace::point;

namespace {

using Points = Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable>;

// Calls f(grid identifier, grid) for the valid grids of the slices whose time the filter takes, in
// ascending time and the slice's order of grids.
template <class F> void forEachGrid(const Tornwick::Pivran& filters, const Fiber::BundlePtr& bundle, F&& f)
{
    for (const auto& [time, slice] : bundle->getSlices()) {
        if (!slice || !filters.UseThisTime(time))
            continue;
        slice->accessSlice();
        for (const auto& [id, grid] : slice->getGrids())
            if (id && grid)
                f(*id, grid);
    }
}

void consoleLine(const char* text)
{
    Kelbo::Console() << text;
}

void appendValue(std::string& text, const char* label, double value)
{
    text += label;
    OcTreeStdText::appendFixed(text, value);
    text += " ";
}

// The order in which to search n targets: tile by tile over x and y, about TilePoints targets a tile,
// tiles row by row in alternating directions and targets in their own order within a tile. The
// leaves that one tile's searches read then stay in the cache, where a long row of targets would
// read each leaf again from memory a row later. A target without finite x and y goes to the first tile.
void searchOrder(const Fiber::MultiArray<1, point>& view, uint64_t n, std::vector<uint64_t>& order)
{
    // Fewer than two full tiles are not sorted: 2047 targets give 2047 / 1024 = 1 tile and keep
    // their own order, 2048 give 2 and go through the sort.
    constexpr uint64_t TilePoints = 1024;
    order.resize(n);
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (uint64_t i = 0; i < n; ++i) {
        const point& q = view[Fiber::MultiIndex<1>(i)];
        if (std::isfinite(q[0]) && std::isfinite(q[1]))
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], q[a]);
                hi[a] = std::max(hi[a], q[a]);
            }
    }
    const uint64_t tiles = n / TilePoints;
    const double width[2] = {hi[0] - lo[0], hi[1] - lo[1]};
    if (tiles < 2 || !(std::isfinite(width[0]) && std::isfinite(width[1]))) {
        for (uint64_t i = 0; i < n; ++i)
            order[i] = i;
        return;
    }
    // Square tiles where the targets cover an area, a row of them along a line.
    uint64_t count[2] = {1, 1};
    const double area = width[0] * width[1];
    for (int a = 0; a < 2; ++a) {
        // For 4096 targets over 100 by 100 units, tiles is 4 and side is sqrt(10000 / 4) = 50, so
        // both counts are 2. If one width is 0 the area is 0 too, and the other axis takes all 4
        // tiles.
        const double side = area > 0 ? std::sqrt(area / double(tiles)) : 0.0;
        const double along = side > 0 ? std::ceil(width[a] / side) : width[a] > 0 ? double(tiles) : 1.0;
        count[a] = uint64_t(std::clamp(along, 1.0, double(tiles)));
    }
    auto tileOf = [&](const point& q) -> uint64_t {
        if (!(std::isfinite(q[0]) && std::isfinite(q[1])))
            return 0;
        uint64_t at[2];
        for (int a = 0; a < 2; ++a) {
            const double f = width[a] > 0 ? (q[a] - lo[a]) / width[a] * double(count[a]) : 0.0;
            // A target on the upper edge has f equal to count[a], one past the last tile, and is
            // pulled back into it.
            at[a] = std::min(count[a] - 1, uint64_t(std::max(0.0, f)));
        }
        // Odd rows count backwards so that consecutive tiles touch. With 2 by 2 tiles over 100 by
        // 100 units, the target (75, 75) has at = {1, 1}, x = 2 - 1 - 1 = 0 and tile 1 * 2 + 0 =
        // 2, right after tile 1, which holds (75, 25).
        const uint64_t x = at[1] % 2 ? count[0] - 1 - at[0] : at[0];
        return at[1] * count[0] + x;
    };
    // A counting sort. Counts go one slot up, so after the running sum start[t] is the first place
    // of tile t: tiles with 2, 0 and 3 targets give 0, 2, 2, 5.
    std::vector<uint64_t> start(count[0] * count[1] + 1, 0);
    for (uint64_t i = 0; i < n; ++i)
        ++start[tileOf(view[Fiber::MultiIndex<1>(i)]) + 1];
    for (std::size_t t = 1; t < start.size(); ++t)
        start[t] += start[t - 1];
    for (uint64_t i = 0; i < n; ++i)
        order[start[tileOf(view[Fiber::MultiIndex<1>(i)])]++] = i;
}

} // namespace

MapHeightOnPositions::MapHeightOnPositions(const std::string& SourceRasterName_,
                                           const std::string& SourceRasterFieldName_,
                                           const std::string& SourcePoinCloudName_, const std::string& GridNameSource_,
                                           const bool& RemoveDuplicatedPoints_, const int& Modus_,
                                           const double& SearchRadius_, const double& MaxRadius_,
                                           const bool& InitializeHeights_, const double& InitialHeight_)
    : SourceRasterName(SourceRasterName_), SourceRasterFieldName(SourceRasterFieldName_),
      SourcePoinCloudName(SourcePoinCloudName_), GridNameSource(GridNameSource_),
      RemoveDuplicatedPoints(RemoveDuplicatedPoints_), Modus(Modus_), SearchRadius(SearchRadius_),
      MaxRadius(MaxRadius_), InitializeHeights(InitializeHeights_), InitialHeight(InitialHeight_)
{
    printParameters();
}

MapHeightOnPositions::~MapHeightOnPositions() = default;

std::string MapHeightOnPositions::printSecondary()
{
    std::string text;
    const std::pair<const char*, const std::string*> names[] = {{"\nSourceRasterName: ", &SourceRasterName},
                                                                {"\nSourceRasterFieldName: ", &SourceRasterFieldName},
                                                                {"\nSourcePoinCloudName: ", &SourcePoinCloudName},
                                                                {"\nGridNameSource: ", &GridNameSource}};
    for (const auto& [label, value] : names)
        if (!value->empty())
            text += label + *value + " ";
    // Another Modus prints no line here; mapWithPointCloud refuses it with a message.
    if (Modus == 0)
        text += "\nModus is quadtree (2.5D-search): ";
    else if (Modus == 1)
        text += "\nModus is octree (3D-search): ";
    appendValue(text, "\nSearchRadius: ", SearchRadius);
    appendValue(text, "\nMaxRadius: ", MaxRadius);
    if (InitializeHeights)
        appendValue(text, "\nInitialize entire heights to: ", InitialHeight);
    if (RemoveDuplicatedPoints)
        text += "\nRemove duplicated points (slow) ";
    return text;
}

int MapHeightOnPositions::Run()
{
    return 1;
}

// Checks what it needs before the interpolation, so a message from one of those checks means that
// neither the target grid nor the output file was written.
std::string MapHeightOnPositions::mapWithRaster()
{
    if (!bundle)
        return "null bundle ptr";
    Fiber::Grid::Ref target;
    // Later matches overwrite earlier ones: of several grids the filter takes, the last in time
    // order is the target, in contrast to mapWithPointCloud, which handles them all.
    forEachGrid(*this, bundle, [&](const Fiber::GridID& id, const Fiber::Grid::Ref& grid) {
        if (UseThisGrid(id.name()))
            target = grid;
    });
    if (!target)
        return "Have no source grid";

    bool ok = false;
    const Fiber::BundlePtr rasterBundle =
        Fiber::Bundle::load(ok, SourceRasterName, Fiber::BundlePtr(new Fiber::Bundle), Fiber::ProgressRef(), true);
    if (!ok || !rasterBundle)
        return "Can not load source point cloud: " + SourceRasterName;

    // The last grid that is a uniform raster, the first such of each slice.
    Fiber::Grid::Ref rasterGrid;
    for (const auto& [time, slice] : rasterBundle->getSlices()) {
        if (!slice || !UseThisTime(time))
            continue;
        slice->accessSlice();
        for (const auto& [id, grid] : slice->getGrids()) {
            if (!id || !grid)
                continue;
            rasterGrid = grid;
            if (Fiber::FragmentedUniformGrid3D(grid).vertexRaster)
                break;
        }
    }
    if (!rasterGrid)
        return "Have no uniform grid";
    const Fiber::FragmentedUniformGrid3D view(rasterGrid);
    if (!view.vertexRaster)
        return "Have no uniform grid";

    const Fiber::RepresentationRef representation = rasterGrid->getCartesianRepresentation("");
    if (!representation)
        return "PointCloudToUniform--> No source representation.";
    // An unknown name gives a null identifier, which is replaced by the null field so that the one
    // test below covers it.
    const Fiber::FieldIDRef fieldID = representation->findFieldID(SourceRasterFieldName);
    const Kelbo::StrongPtr<Fiber::RegularlyFragmentedField<3>, Fiber::Ownable<Fiber::CreativeArrayBase>::Container>
        heights(fieldID ? representation->findField(fieldID) : Fiber::Field::NullPtrField());
    if (!heights)
        return "PointCloudToUniform--> No height field with name" + SourceRasterFieldName;

    Fiber::InterpolateUniformHeightfieldOnGrid(target, view, Fiber::Field::Ref(heights), 2);
    if (!bundle->save(outputFileName, Fiber::ProgressRef(), Fiber::StorageRef()))
        return "Cannot write " + outputFileName + ": " + bundle->getLastError();
    return std::string();
}

namespace {

// The source phase of one grid: its tree (replacing the converter's) and the heights of the points
// of fragments first to last, numbered from 0.
class SourceIndex {
public:
    SourceIndex(MapHeightOnPositions& converter, const Fiber::ProgressRef& progress, std::vector<float>& heights)
        : c_(converter), progress_(progress), heights_(heights)
    {
    }

    // Called once for a source grid. makeTree and the assign below replace what the previous call
    // left, so after several grids the last one indexed answers the searches. The chart,
    // representation and positions are checked before that, so a grid lacking one of them leaves
    // the earlier tree and heights in place.
    void add(const Fiber::Grid::Ref& grid, int first, int last)
    {
        const Fiber::SkeletonRef skeleton = grid->findHighestHomogenousVertexRefinement(100000000);
        const Fiber::ChartRef chart = grid->findCartesianChart("");
        if (!chart)
            return consoleLine("No Cartesian Chart");
        const Fiber::RepresentationRef representation = skeleton ? (*skeleton)(*chart) : Fiber::RepresentationRef();
        if (!representation)
            return consoleLine("No representation");
        const Fiber::Field::Ref positions = representation->Positions();
        if (!positions)
            return consoleLine("no positions");

        // Has to come before the raw pointers are taken: it replaces the tree object, and earlier
        // pointers would refer to the old one.
        makeTree(positions);
        // Reached once here: every use of a typed holder checks its cast again.
        quad_ = c_.Modus == 0 ? c_.SourceQuadTree.rawptr() : nullptr;
        oct_ = c_.Modus == 0 ? nullptr : c_.SourceOcTree.rawptr();
        Marivolt::LidarFunctions::PointSet seen = Marivolt::LidarFunctions::makePointSet(
            Marivolt::LidarFunctions::HashStruct(999999999.9999999, false, 1e-9));

        const std::vector<Fiber::FragmentIDRef> fragments = positions->getFragmentIDs();
        if (fragments.empty())
            return consoleLine("no fragment data");
        uint32_t count = 0; // a 32-bit count; a larger cloud grows the list below
        for (const Fiber::FragmentIDRef& id : fragments)
            if (const auto size = Fiber::getSize(positions->getCreator(id)))
                count += uint32_t(size->nElements());
        // Sized for all fragments, even those outside first to last. Surplus entries stay 0 and
        // are not reached, since no tree entry carries their number.
        heights_.assign(count, 0.0f);

        long long k = 0;
        // p numbers points over the fragments that are read, without gaps for skipped ones: with
        // fragments of 10, 20 and 30 points, first = 1 and last = 2, the second gets 0 to 19 and
        // the third 20 to 49.
        uint64_t p = 0;
        for (const Fiber::FragmentIDRef& id : fragments) {
            if (progress_)
                progress_->progress("MapHeightsOnPositions, Fill tree #", int(k), int(fragments.size()));
            if (k < first || k > last) {
                ++k;
                continue;
            }
            const Fiber::CreatorRef creator = positions->getCreator(id);
            const Points points(creator ? creator->create(false) : Fiber::MemBase::ArrayRef());
            if (!points)
                continue;
            const Fiber::MultiArray<1, point>& view = points->view();
            const uint64_t n = points->Size()[0];
            for (uint64_t i = 0; i < n; ++i)
                insert(view[Fiber::MultiIndex<1>(i)], p + i, seen);
            p += n;
            ++k;
        }
    }

private:
    // Widens the bounds by 1 on all sides, so points on the edge lie strictly inside and a flat
    // cloud still gets a box with thickness: z from 5 to 5 becomes 4 to 6. The tree goes into the
    // converter's member for the current Modus, where it outlives this object; the member for the
    // other Modus is not touched.
    void makeTree(const Fiber::Field::Ref& positions)
    {
        Fiber::BoundingBoxRef box;
        Fiber::expandBoundingBox(box, positions);
        // Positions without a point give an empty tree; any box serves it.
        const point lower = box ? box->lower() : point(0, 0, 0);
        const point upper = box ? box->upper() : point(0, 0, 0);
        const Fiber::BoundingBoxRef enlarged(new Eagle::BoundingBox(point(lower[0] - 1, lower[1] - 1, lower[2] - 1),
                                                                    point(upper[0] + 1, upper[1] + 1, upper[2] + 1)));
        if (c_.Modus == 0)
            c_.SourceQuadTree = decltype(c_.SourceQuadTree)(new Eagle::QuadTree<unsigned long long>(enlarged, 64));
        else
            c_.SourceOcTree = decltype(c_.SourceOcTree)(new Eagle::OcTree<unsigned long long>(enlarged, 64));
    }

    void insert(const point& q, uint64_t number, Marivolt::LidarFunctions::PointSet& seen)
    {
        if (oct_) {
            oct_->insert(q, number);
        } else if (!c_.RemoveDuplicatedPoints) {
            quad_->insert(q, number);
        } else {
            // With z set to 0, points above each other count as duplicates and the first one
            // stays: after (1, 2, 5), the point (1, 2, 9) is not inserted, and searches there
            // answer height 5. The octree branch above does no such test.
            const point key(q[0], q[1], 0);
            if (!seen.count(key)) {
                quad_->insert(q, number);
                seen.insert(key);
            }
        }
        // Sizes reported by the creators may fall short of their data: the list grows.
        if (number >= heights_.size())
            heights_.resize(number + 1, 0.0f);
        // Written for a dropped duplicate as well, so the index remains equal to the number. The
        // list holds float, which rounds a height of 1234.5678 to about 1234.56775.
        heights_[number] = float(q[2]);
    }

    MapHeightOnPositions& c_;
    const Fiber::ProgressRef& progress_;
    std::vector<float>& heights_;
    Eagle::QuadTree<unsigned long long>* quad_ = nullptr;
    Eagle::OcTree<unsigned long long>* oct_ = nullptr;
};

} // namespace

// Fills the tree from the source, then replaces the z of the target points in place and saves.
// first and last are the inclusive range of source fragments to read, counted from 0 in each
// source grid; they do not limit the target fragments. A null bundle is noticed after the source
// has been loaded and indexed.
std::string MapHeightOnPositions::mapWithPointCloud(int first, int last)
{
    if (SourcePoinCloudName.empty())
        return "Have no names";
    if (Modus != 0 && Modus != 1)
        return "Broken Modus";

    bool ok = false;
    const Fiber::BundlePtr source =
        Fiber::Bundle::load(ok, SourcePoinCloudName, Fiber::BundlePtr(), Fiber::ProgressRef(), true);
    if (!ok || !source)
        return "Can not load source point cloud: " + SourcePoinCloudName;

    std::vector<float> heights;
    SourceIndex index(*this, progress, heights);
    forEachGrid(*this, source, [&](const Fiber::GridID&, const Fiber::Grid::Ref& grid) {
        if (UseThisGrid(GridNameSource))
            index.add(grid, first, last);
    });

    if (!bundle)
        return "null bundle ptr";
    // Heights are set only with a tree of this call, the one they match.
    if (heights.empty() || (Modus == 0 ? !SourceQuadTree : !SourceOcTree))
        return "Have no source points";

    // The nearest source point within the first radius that finds one. A negative radius holds no
    // point (the tree would search it as its absolute value in some places and not in others).
    const Eagle::QuadTree<unsigned long long>* quad = Modus == 0 ? SourceQuadTree.rawptr() : nullptr;
    const Eagle::OcTree<unsigned long long>* oct = Modus == 0 ? nullptr : SourceOcTree.rawptr();
    // Targets come in the order of their fragments, mostly next to each other: each search starts
    // where the last was answered.
    Eagle::QuadTree<unsigned long long>::NearHint quadHint;
    Eagle::OcTree<unsigned long long>::NearHint octHint;
    auto nearest = [&](const point& q, unsigned long long& number) {
        return quad ? quad->getEuclideanNearestDoubling(q, SearchRadius, MaxRadius, number, quadHint)
                    : oct->getEuclideanNearestDoubling(q, SearchRadius, MaxRadius, number, octHint);
    };

    forEachGrid(*this, bundle, [&](const Fiber::GridID& id, const Fiber::Grid::Ref& grid) {
        if (!UseThisGrid(id.name()))
            return;
        const Fiber::Field::Ref positions = grid->CartesianPositions();
        if (!positions)
            return consoleLine("no positions");
        const std::vector<Fiber::FragmentIDRef> fragments = positions->getFragmentIDs();
        if (fragments.empty())
            return consoleLine("no fragment data");
        bool noHeight = false;
        std::vector<uint64_t> order;
        for (std::size_t j = 0; j < fragments.size(); ++j) {
            if (progress)
                progress->progress("MapHeightsOnPositions, Search tree #", int(j), int(fragments.size()));
            const Fiber::CreatorRef creator = positions->getCreator(fragments[j]);
            const Points points(creator ? creator->create(false) : Fiber::MemBase::ArrayRef());
            if (!points)
                continue;
            const Fiber::MultiArray<1, point>& view = points->view();
            searchOrder(view, points->Size()[0], order);
            for (const uint64_t i : order) {
                point& q = view[Fiber::MultiIndex<1>(i)];
                // Has to come before the search: the height is part of q, so it takes part in the
                // 3D distance of Modus 1, and it is also what remains if nothing is found. Without
                // InitializeHeights such a target keeps its old height.
                if (InitializeHeights)
                    q[2] = InitialHeight;
                unsigned long long number = 0;
                // number is an index into heights, so it is checked against the list before use; a
                // failure leaves q[2] alone and sets the flag.
                if (nearest(q, number) && number < heights.size())
                    q[2] = double(heights[number]);
                else
                    noHeight = true;
            }
            // creator cannot be null here: a null one gives empty points, and the loop has moved
            // on.
            creator->touch();
        }
        if (noHeight)
            consoleLine("\n      Warning: For some points we have no heights! \n");
    });

    // Reached also when no target grid matched or some targets have no height; these cases are not
    // errors, so the bundle is still written.
    if (!bundle->save(outputFileName, Fiber::ProgressRef(), Fiber::StorageRef()))
        return "Cannot write " + outputFileName + ": " + bundle->getLastError();
    return std::string();
}

} // namespace Scanforge
