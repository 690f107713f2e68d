#pragma once
// Moves a picked position onto real data: the stored points of up to nine displayed grids that lie
// near it, nearest first. Built for large fragmented clouds, it never indexes all points at once:
// per grid it keeps a coarse octree of fragment centres, examines at most the eight fragments of
// nearest centre per grid and query, and builds a fine octree of a fragment's points only when a
// query falls within that fragment; examined fragments are cached, and the least recently used
// goes once more than 95 are held.
// Inside a fragment it searches within the fragment's "CellSize" (its point spacing), unless that
// is missing or not positive or the caller forces its own radius.
//
// Distances are squared Euclidean distances in the unit of the positions. Messages go to standard
// output, one line each.
#include <Hoxel/BoundingBox.hpp>
#include <Scanforge/OcTree.hpp>
#include <Ackra/Field.hpp>
#include <Lattix/Grid.hpp>
#include <Ackra/MemBase.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Snap {

using point = Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
// Found points by squared distance from the query position, nearest first.
using PointHits = std::multimap<double, point>;

// The positions field of the grid's finest homogeneous vertex refinement in the chart; null, with
// a line naming `name`, when the grid has no such refinement, the chart no identifier or the grid
// no positions there.
Fiber::Field::Ref getFinestPostions(const std::string& name, const Fiber::Grid& grid, const Fiber::Chart& chart);

// Point trees by the positions array and box they were built from, shared by the slots of a finder
// that hold the same data (the tools' slots may all hold one grid), so that a fragment's tree is
// built once, not once per slot. An entry lives as long as an item holds its tree.
class SharedPointTrees {
public:
    // The tree of the array over the box, built by build() when no live one is held.
    std::shared_ptr<Eagle::OcTree<point>> get(const void* array, const point& lower, const point& upper,
                                              const std::function<std::shared_ptr<Eagle::OcTree<point>>()>& build);

private:
    struct Key {
        const void* array;
        point lower, upper;
        bool operator<(const Key& o) const;
    };
    std::mutex mutex_;
    std::map<Key, std::weak_ptr<Eagle::OcTree<point>>> trees_;
};

// One fragment examined by a query: its points in an octree over its box grown by 2 in every
// direction, and its search radius. The octree is built when the fragment is first searched, so a
// fragment that is examined but never contains a query costs no tree.
class CloseDataItem {
public:
    // Data that are no one-dimensional array of points, or no box, give an item without points
    // (reported in one line).
    CloseDataItem(uint64_t id, double cellSize, const Fiber::MemBase::ArrayRef& positions, const BoxRef& box);

    // Whether the position lies in the fragment's box grown by radius, faces included.
    bool inside(const point& position, double radius) const;

    // The octree of the points, built on the first call, or taken from shared (when given) where
    // another slot built it. Points outside the grown box (not a number, say) are reported and left out.
    const Eagle::OcTree<point>& pointTree(SharedPointTrees* shared = nullptr);

    bool operator==(const CloseDataItem& other) const { return id == other.id; }

    uint64_t lastUse = 0;
    uint64_t id;
    double cellSize; // 0: none usable
    Fiber::MemBase::ArrayRef positions;
    BoxRef boundingBox;
    // The box itself, reached once: the holder checks its cast on every access, and inside() is asked
    // for every fragment a query examines.
    const Eagle::BoundingBox* box = nullptr;
    std::shared_ptr<Eagle::OcTree<point>> tree; // null until first searched
    bool hasPoints = false;
};

// The points of one grid slot.
class PositionPointFinder {
public:
    PositionPointFinder();
    // Takes the field and builds its fragment tree at once.
    PositionPointFinder(const Fiber::Field::Ref& field, std::recursive_mutex& treeMutex);

    // Holds the field from now on. A field other than the one held drops everything built for that
    // one (fragment tree, box, extent, cache), so the next build is the new field's.
    void setField(const Fiber::Field::Ref& newField);

    // Builds the tree of fragment centres once per field, under the caller's recursive mutex.
    // False, with a line, when the field has no points to give a box.
    bool createFragmentTree(std::recursive_mutex& treeMutex);

    // Adds the points near the position to result (which it does not clear).
    void loadDataAndQuery(PointHits& result, const point& position, double radius, bool force);

    std::mutex mutex; // one query at a time
    Fiber::Field::Ref field;
    double maxExtent = 0; // the largest edge of a fragment box
    std::shared_ptr<Eagle::OcTree<unsigned long long>> fragmentTree;
    bool fragmented = false;
    std::map<uint64_t, CloseDataItem> cache;
    BoxRef boundingBox; // of the whole field
    uint64_t useCounter = 0;
    SharedPointTrees* sharedTrees = nullptr; // the finder's, when the slot belongs to one

    // A query that leaves more cached fragments than this evicts one.
    static constexpr std::size_t CacheLimit = 95;
    // Fragments examined per query, nearest centres first.
    static constexpr int Candidates = 8;

private:
    // The buffers of a query, kept between queries (one on every pointer move should not allocate):
    // squared distance and number of each candidate fragment, and the points found in one fragment.
    std::vector<std::pair<double, unsigned long long>> candidates;
    std::vector<std::pair<double, point>> found;

    CloseDataItem makeItem(int32_t number);
    void search(CloseDataItem& item, PointHits& result, const point& position, double radius, bool force);
    void evictOne();
};

class SnapFinder {
public:
    static constexpr int Slots = 9;

    SnapFinder();

    // Takes the grid's positions field for the slot. Without a grid or a positions field, or when
    // the field has no points, the slot stays as it was.
    void initFromGrid(std::string name, const Fiber::Grid::Ref& grid, int index, const Fiber::Chart& chart,
                      std::recursive_mutex& treeMutex);
    // Answers whether the slot is initialised with the field now.
    bool init(const Fiber::Field::Ref& field, int index, std::recursive_mutex& treeMutex);
    bool isInited(int index) const { return inited[index]; }

    // The points of the initialised, visible slots near the position, in result (cleared first);
    // equal distances keep the lower slot first. True when there is one.
    bool queryAt(PointHits& result, const point& position, double radius, bool force);

    // Whether a picked position, or a point found for it, lies in the snap region: the box of the
    // slots initialised so far, faces included. A pick read back from the depth buffer lies a little
    // off the surface it hit, so along an axis on which the box has no extent (all data at one
    // height) the region reaches the radius to either side; along every other axis it is the box.
    bool inRegion(const point& position, double radius) const;

    Fiber::Grid::Ref grids[Slots];
    bool inited[Slots] = {};
    bool visible[Slots] = {}; // written by the tools
    PositionPointFinder finders[Slots];
    BoxRef boundingBox; // of every slot initialised so far; it only grows
    SharedPointTrees sharedTrees;
};

} // namespace Snap
