/*
 * Answers which stored points lie near a position, for up to nine fields at once. SnapFinder::init
 * gives a slot's finder its field and builds a coarse tree of fragment centres, and that has to
 * succeed before the slot takes part in queries. A query walks the slots in order; each finder
 * picks candidate fragments from its coarse tree, wraps them as cached items and searches an
 * item's own point tree, built on first need. All hits go into one map sorted by squared distance.
 * Each finder guards its cache with its own mutex, while the point trees are shared between slots
 * behind a second one.
 */
#include "SnapFinder.hpp"

#include <Kordel/BoundingBoxes.hpp>
#include <fiberarrays/ElementRun.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Snap {

namespace {

// Flushes after each line, so that a message shows at once even where standard output is buffered.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The first value of a "CellSize" chunk of doubles; 0 for none, an empty one or another type.
double cellSizeOf(const Fiber::CreatorRef& creator)
{
    // The type and the element count are tested before the cast, because the chunk's data pointer
    // carries no type of its own.
    if (!creator)
        return 0;
    const Kelbo::Attributes::chunk_ref_t cell = creator->getAttribute("CellSize");
    if (!cell || cell->getType() != typeid(double) || cell->elements() == 0 || !cell->const_data_ptr())
        return 0;
    return *static_cast<const double*>(cell->const_data_ptr());
}

BoxRef boxOver(const point& lower, const point& upper)
{
    return BoxRef(new Eagle::BoundingBox(lower, upper));
}

} // namespace

// Each lookup needs the one before it: the skeleton, then the chart's identifier, then the
// positions stored under both. The name serves only the messages.
Fiber::Field::Ref getFinestPostions(const std::string& name, const Fiber::Grid& grid, const Fiber::Chart& chart)
{
    const Fiber::SkeletonRef skeleton = grid.findHighestHomogenousVertexRefinement(256);
    if (!skeleton) {
        say(name + ": No skeleton found!!");
        return Fiber::Field::Ref();
    }
    const Fiber::ChartIDRef& id = chart.getChartID();
    if (!id) {
        say(name + ": No chart id found!");
        return Fiber::Field::Ref();
    }
    Fiber::Field::Ref positions = grid.getPositions(id, skeleton);
    if (!positions)
        say(name + ": No positions field found!");
    return positions;
}

// ------------------------------------------------------------------------------------------------
CloseDataItem::CloseDataItem(uint64_t id, double cellSize, const Fiber::MemBase::ArrayRef& positions, const BoxRef& box)
    : id(id), cellSize(cellSize), positions(positions), boundingBox(box), box(boundingBox.rawptr())
{
    // The plain `box` here is the constructor's parameter, not the member. The member pointer is
    // taken from boundingBox, which therefore has to stay declared before it in the class.
    hasPoints = Fiber::ElementRun<point>(this->positions.rawptr()).n > 0 && box;
    if (!hasPoints)
        say("Snap: fragment " + std::to_string(int64_t(id)) + " has no points to search, skipped");
}

// Orders by array address, then axis by axis by lower and upper bound. With the same array and
// equal lower corners, upper x of 5 sorts before 7. std::less is used because a plain < on
// pointers into unrelated arrays has no specified order.
bool SharedPointTrees::Key::operator<(const Key& o) const
{
    if (array != o.array)
        return std::less<const void*>()(array, o.array);
    for (int k = 0; k < 3; ++k) {
        if (lower[k] != o.lower[k])
            return lower[k] < o.lower[k];
        if (upper[k] != o.upper[k])
            return upper[k] < o.upper[k];
    }
    return false;
}

std::shared_ptr<Eagle::OcTree<point>>
SharedPointTrees::get(const void* array, const point& lower, const point& upper,
                      const std::function<std::shared_ptr<Eagle::OcTree<point>>()>& build)
{
    // Held during build() too, so a second slot that asks for the same tree waits and then
    // receives the finished one instead of building its own.
    std::lock_guard<std::mutex> lock(mutex_);
    std::weak_ptr<Eagle::OcTree<point>>& held = trees_[Key{array, lower, upper}];
    std::shared_ptr<Eagle::OcTree<point>> tree = held.lock();
    if (!tree) {
        tree = build();
        held = tree;
    }
    // Entries of trees no item holds any more go, so the map stays as small as the caches.
    for (auto it = trees_.begin(); it != trees_.end();)
        it = it->second.expired() ? trees_.erase(it) : std::next(it);
    // The local `tree` still owns the result during the sweep above, so the entry just filled
    // cannot count as expired.
    return tree;
}

// Needs an item with a box, which callers establish by asking inside() first. It takes no lock for
// the item itself; loadDataAndQuery calls it under the finder's mutex.
const Eagle::OcTree<point>& CloseDataItem::pointTree(SharedPointTrees* shared)
{
    if (!tree) {
        const point& lo = boundingBox->lower();
        const point& hi = boundingBox->upper();
        auto build = [&] {
            const Fiber::ElementRun<point> run(positions.rawptr());
            auto built = std::make_shared<Eagle::OcTree<point>>(
                boxOver(point(lo[0] - 2, lo[1] - 2, lo[2] - 2), point(hi[0] + 2, hi[1] + 2, hi[2] + 2)), 64);
            // Each point is stored as both the place and the value, so a hit returns the
            // coordinates themselves.
            for (uint64_t i = 0; i < run.n; ++i)
                built->insert(run[i], run[i]);
            return built;
        };
        tree = shared ? shared->get(positions.rawptr(), lo, hi, build) : build();
    }
    return *tree;
}

bool CloseDataItem::inside(const point& p, double radius) const
{
    // Has to come first: without points the box pointer may be null.
    if (!hasPoints)
        return false;
    const point& lo = box->lower();
    const point& hi = box->upper();
    // With a box from 0 to 10 and radius 2, a coordinate of 12 passes and 12.5 fails. The negated
    // test also rejects a coordinate that is not a number.
    for (int k = 0; k < 3; ++k)
        if (!(lo[k] - radius <= p[k] && p[k] <= hi[k] + radius))
            return false;
    return true;
}

// ------------------------------------------------------------------------------------------------
PositionPointFinder::PositionPointFinder() = default;

PositionPointFinder::PositionPointFinder(const Fiber::Field::Ref& field, std::recursive_mutex& treeMutex)
{
    setField(field);
    createFragmentTree(treeMutex);
}

void PositionPointFinder::setField(const Fiber::Field::Ref& newField)
{
    // This mutex is not recursive, and createFragmentTree takes it as well, so neither may be
    // called while holding it.
    std::lock_guard<std::mutex> lock(mutex);
    if (field.getPtrValue() == newField.getPtrValue())
        return;
    field = newField;
    // What was built belongs to the field held before.
    fragmentTree.reset();
    // The keys are fragment numbers, which mean something only within the field they came from.
    cache.clear();
    boundingBox.reset();
    maxExtent = 0;
    fragmented = false;
    useCounter = 0;
}

// Collects everything in a local iterator and hands it over under the finder's mutex at the end,
// so a query sees tree, box, extent and flag change together. A tree already present ends the call
// at once; setField drops it when the field changes.
bool PositionPointFinder::createFragmentTree(std::recursive_mutex& treeMutex)
{
    if (fragmentTree)
        return true;
    if (!field)
        return false;
    std::lock_guard<std::recursive_mutex> build(treeMutex);
    const BoxRef box = Fiber::getBoundingBox(field);
    if (!box || box->empty()) {
        say("Snap: field " + field->name() + " has no points to search");
        return false;
    }

    struct BuildTree : Fiber::FragmentIterator {
        std::shared_ptr<Eagle::OcTree<unsigned long long>> tree;
        double maxExtent = 0;
        bool fragmented = false;

        bool apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator) override
        {
            if (fragment) {
                // Set before the box is tested, so a field whose fragments all lack a box still
                // counts as fragmented and its queries simply find no candidates.
                fragmented = true;
                BoxRef box;
                if (!creator || !Fiber::ExpandBBox(box, creator, 0) || !box) {
                    say("Snap: fragment " + std::to_string(fragment->getNumericalID()) +
                        " has no points to search, skipped");
                    return true;
                }
                for (int k = 0; k < 3; ++k)
                    maxExtent = std::max(maxExtent, box->edge(k));
                // A negative number survives the round trip: -1 is stored as 18446744073709551615,
                // and int32_t(f) in the query turns it back into -1.
                const auto number = (unsigned long long)(int64_t(fragment->getNumericalID()));
                tree->insert(box->center(), number);
            } else if (creator) {
                fragmented = false;
            }
            return true;
        }
    } build_;
    build_.tree = std::make_shared<Eagle::OcTree<unsigned long long>>(boxOver(box->lower(), box->upper()), 32);
    field->iterate(build_);

    std::lock_guard<std::mutex> lock(mutex);
    boundingBox = box;
    fragmentTree = build_.tree;
    maxExtent = build_.maxExtent;
    fragmented = build_.fragmented;
    return true;
}

// Gathers a fragment's data by number; the item's constructor copes with a missing box or array.
// The id is widened the same way as the tree's values, so it equals the cache key.
CloseDataItem PositionPointFinder::makeItem(int32_t number)
{
    const Fiber::MemBase::ArrayRef positions = field->getDataByNumericalID(number);
    const Fiber::FragmentIDCollectionRef& ids = field->getFragmentIDCollection();
    const Fiber::FragmentIDRef fragment = ids ? ids->findFragmentID(number) : Fiber::FragmentIDRef();
    const Fiber::CreatorRef creator = field->getCreator(fragment);
    const BoxRef box = Fiber::getFragmentBBox(fragment, creator, field);
    return CloseDataItem(uint64_t(int64_t(number)), cellSizeOf(creator), positions, box);
}

void PositionPointFinder::search(CloseDataItem& item, PointHits& result, const point& position, double radius,
                                 bool force)
{
    // With a cell size of 0.5 and a radius of 2 the search reaches 0.5; when forced, or with no
    // cell size, it reaches 2.
    const double r = item.cellSize > 0 && !force ? item.cellSize : radius;
    found.clear();
    item.pointTree(sharedTrees).getEuclideanRangeFine(position, r, found);
    if (found.empty())
        return;
    // Nearest first and equal distances in tree order, each put where the map's own insert puts it:
    // after the entries of an equal distance. Sorted, each place lies at or after the last one.
    auto at = result.upper_bound(found.front().first);
    for (const auto& hit : found) {
        // Stops at the first entry that is farther than the hit. With 1, 4 and 9 held, a hit at 4
        // goes in just before 9, and `at` stays on 9 for the next hit.
        while (at != result.end() && !(hit.first < at->first))
            ++at;
        result.emplace_hint(at, hit.first, hit.second);
    }
}

// Needs a cache that is not empty. Items examined but never searched keep lastUse 0 and so go
// first; among equals the lowest fragment number goes.
void PositionPointFinder::evictOne()
{
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse)
            oldest = it;
    cache.erase(oldest);
}

void PositionPointFinder::loadDataAndQuery(PointHits& result, const point& position, double radius, bool force)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!fragmented) {
        if (!field)
            return;
        // An unfragmented field has a single item under key 0, boxed by the whole field, and never
        // reaches the eviction below.
        if (cache.empty()) {
            const Fiber::CreatorRef creator = field->getCreator(Fiber::FragmentIDRef());
            cache.emplace(0,
                          CloseDataItem(0, cellSizeOf(creator), field->getData(Fiber::FragmentIDRef()), boundingBox));
        }
        CloseDataItem& item = cache.begin()->second;
        if (item.inside(position, radius))
            search(item, result, position, radius, force);
        return;
    }

    if (!fragmentTree) {
        say("SelectPoints::getClosestData() no octree yet");
        return;
    }
    // The fragments nearest first, with their squared distances, in a buffer kept between queries (a
    // query on every pointer move should not allocate); equal distances keep the tree's order.
    candidates.clear();
    // A point inside a fragment's box lies at most half the box's diagonal from its centre. With a
    // largest edge of 10 that is about 8.66, and the reach of 15 leaves room for positions
    // somewhat outside the box.
    fragmentTree->getEuclideanRangeFine(position, 1.5 * maxExtent, candidates);
    if (candidates.empty())
        return;
    if (!field) {
        say("SelectPoints::getClosestPositions() no positions");
        return;
    }
    int examined = 0;
    for (const auto& candidate : candidates) {
        // Counts every candidate looked at, whether or not the position lies inside it: the first
        // eight see 0 to 7, and the ninth sees 8 and ends the loop.
        if (examined++ == Candidates)
            break;
        const uint64_t f = candidate.second;
        auto it = cache.find(f);
        if (it == cache.end())
            it = cache.emplace(f, makeItem(int32_t(f))).first;
        CloseDataItem& item = it->second;
        if (item.inside(position, radius)) {
            item.lastUse = ++useCounter;
            search(item, result, position, radius, force);
        }
    }
    // Done after the loop, when no reference to a cached item is in use any more.
    if (cache.size() > CacheLimit)
        evictOne();
}

// ------------------------------------------------------------------------------------------------
SnapFinder::SnapFinder() : boundingBox(new Eagle::BoundingBox)
{
    // The address stays valid because the mutexes among the members keep a SnapFinder from being
    // copied or moved.
    for (PositionPointFinder& f : finders)
        f.sharedTrees = &sharedTrees;
}

void SnapFinder::initFromGrid(std::string name, const Fiber::Grid::Ref& grid, int index, const Fiber::Chart& chart,
                              std::recursive_mutex& treeMutex)
{
    if (!grid)
        return;
    const Fiber::Field::Ref field = getFinestPostions(name, *grid, chart);
    if (!field)
        return;
    // The grid is recorded only once its field is in use, so a failed attempt leaves the slot's
    // former grid in place.
    if (init(field, index, treeMutex))
        grids[index] = grid;
}

bool SnapFinder::init(const Fiber::Field::Ref& field, int index, std::recursive_mutex& treeMutex)
{
    if (!field)
        return false;
    // The index is not checked here; it must lie between 0 and 8.
    PositionPointFinder& finder = finders[index];
    // Has to precede the build, which would otherwise find the old field's tree and return at
    // once.
    finder.setField(field);
    if (!finder.createFragmentTree(treeMutex))
        return false;
    inited[index] = true;
    // The finder's box is null until a build has succeeded, hence the early return above.
    boundingBox->include(*finder.boundingBox);
    return true;
}

bool SnapFinder::queryAt(PointHits& result, const point& position, double radius, bool force)
{
    result.clear();
    // Ascending slot order matters: search() puts a hit after those of equal distance, which keeps
    // the lower slot first.
    for (int i = 0; i < Slots; ++i)
        if (inited[i] && visible[i])
            finders[i].loadDataAndQuery(result, position, radius, force);
    return !result.empty();
}

bool SnapFinder::inRegion(const point& position, double radius) const
{
    const point& lo = boundingBox->lower();
    const point& hi = boundingBox->upper();
    for (int k = 0; k < 3; ++k) {
        // For a box flat at height 5 and radius 2, heights from 3 to 7 are accepted; an axis from
        // 0 to 10 gets no reach, so 10.1 is outside.
        const double reach = lo[k] == hi[k] && radius > 0 ? radius : 0.0;
        if (!(lo[k] - reach <= position[k] && position[k] <= hi[k] + reach))
            return false;
    }
    return true;
}

} // namespace Snap
