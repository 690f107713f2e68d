#include "FragmentWork.hpp"
#include "GridChoice.hpp"

#include <fiberarrays/ArrayRef.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <Kelbo/Cache.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Console.hpp>
#include <Scanforge/PlanarRegression.hpp>
#include <Scanforge/VoxelThinning.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace Scanforge {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

namespace {

inline bool lower(const std::pair<double, unsigned int>& a, const std::pair<double, unsigned int>& b)
{
    return a.first < b.first;
}

} // namespace

bool myComparison(const std::pair<double, unsigned int>& a, const std::pair<double, unsigned int>& b)
{
    return lower(a, b);
}

VoxelGrid::VoxelGrid(const Eagle::BoundingBox& box, const vector& voxel)
{
    const point& m = box.lower();
    const point& M = box.upper();
    unsigned __int128 total = 1;
    bool fits = true;
    for (int a = 0; a < 3; ++a) {
        const double v = voxel[a];
        voxel_[a] = v;
        const double lo = m[a] - v, hi = M[a] + v;
        origin_[a] = lo - 0.5 * v;
        if (v > 0) {
            const double n = std::ceil((hi - lo) / v) + 1;
            // Not a number for a box that is not finite.
            if (!(n >= 1 && n < 9223372036854775808.0) || !std::isfinite(origin_[a]))
                fits = false;
            else
                count_[a] = uint64_t(n);
        } else {
            count_[a] = 1;
        }
        total *= fits ? count_[a] : 0;
    }
    fits_ = fits && total <= std::numeric_limits<uint64_t>::max();
    size_ = fits_ ? uint64_t(total) : 0;
    if (!fits_)
        count_[0] = count_[1] = count_[2] = 0;
}

namespace {

constexpr uint32_t noVoxel = std::numeric_limits<uint32_t>::max();

// Working memory of the thinning, kept by each thread from one fragment to the next: reusing it costs
// clearing the part used, where fresh memory costs a page fault per page. A part above 64 MB is let go
// after each fragment.
struct Scratch {
    void* table = nullptr;
    std::size_t tableBytes = 0;
    std::vector<uint32_t> voxelOf, start, members;

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::free(table); }

    // count elements of T, zeroed, in the table's memory.
    template <class T> T* zeroed(uint64_t count)
    {
        const std::size_t bytes = std::size_t(std::max<uint64_t>(count, 1)) * sizeof(T);
        if (bytes > tableBytes) {
            std::free(std::exchange(table, nullptr));
            tableBytes = 0;
            table = std::malloc(bytes);
            if (!table)
                throw std::bad_alloc();
            tableBytes = bytes;
        }
        std::memset(table, 0, bytes);
        return static_cast<T*>(table);
    }

    // Lets go of everything: the thinning of one call is over.
    void release()
    {
        std::free(std::exchange(table, nullptr));
        tableBytes = 0;
        for (std::vector<uint32_t>* v : {&voxelOf, &start, &members})
            std::vector<uint32_t>().swap(*v);
    }

    void trim()
    {
        constexpr std::size_t keep = std::size_t(64) << 20;
        if (tableBytes > keep) {
            std::free(std::exchange(table, nullptr));
            tableBytes = 0;
        }
        for (std::vector<uint32_t>* v : {&voxelOf, &start, &members})
            if (v->capacity() * sizeof(uint32_t) > keep)
                std::vector<uint32_t>().swap(*v);
    }
};

thread_local Scratch scratch;

// Open addressing of keys (narrower than 64 bits where the map's keys fit) to voxel numbers + 1, 0
// in a free slot.
template <class Key> class KeyTable {
public:
    KeyTable(uint64_t points, Scratch& memory)
    {
        int bits = 4;
        while ((uint64_t(1) << bits) < points + points / 2)
            ++bits;
        shift_ = 64 - bits;
        mask_ = (uint64_t(1) << bits) - 1;
        slots_ = memory.zeroed<Slot>(mask_ + 1);
    }

    uint32_t enter(uint64_t key, uint32_t next)
    {
        // Runs of eight neighbours along x share a home block of slots, so a scan line's new voxels
        // mostly land in memory already at hand; the blocks themselves are spread by the hash.
        const uint64_t block = ((key >> 3) * 0x9E3779B97F4A7C15ull) >> shift_;
        for (uint64_t at = (block & ~uint64_t(7)) | (key & 7);; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (!slot.number) {
                slot.key = Key(key);
                slot.number = next + 1;
                return next;
            }
            if (slot.key == key)
                return slot.number - 1;
        }
    }

private:
    struct Slot {
        Key key;
        uint32_t number;
    };

    int shift_ = 60;
    uint64_t mask_ = 15;
    Slot* slots_ = nullptr;
};

// The voxel map's keys, each with the number of its voxel in the order the voxels were met, sized once
// for at most `points` voxels so that entering points never rehashes. Where the map has few voxels
// for its points (at most six per point), the numbers lie in one array indexed by the key itself,
// which keeps a scan line's voxels side by side; otherwise in a hash table.
class VoxelNumbers {
public:
    VoxelNumbers(uint64_t voxels, uint64_t points, Scratch& memory)
    {
        if (voxels <= 6 * points)
            direct_ = memory.zeroed<uint32_t>(voxels);
        else if (voxels <= std::numeric_limits<uint32_t>::max())
            narrow_.reset(new KeyTable<uint32_t>(points, memory));
        else
            wide_.reset(new KeyTable<uint64_t>(points, memory));
    }

    // The number of the key's voxel; a new key gets next.
    uint32_t enter(uint64_t key, uint32_t next)
    {
        if (direct_) {
            uint32_t& number = direct_[key];
            if (!number)
                number = next + 1;
            return number - 1;
        }
        return narrow_ ? narrow_->enter(key, next) : wide_->enter(key, next);
    }

private:
    uint32_t* direct_ = nullptr;
    std::unique_ptr<KeyTable<uint32_t>> narrow_;
    std::unique_ptr<KeyTable<uint64_t>> wide_;
};

// Bins the points into scratch: the points of voxel v, in ascending index order, are
// scratch.members[scratch.start[v]] up to scratch.members[scratch.start[v + 1]]. Answers the
// number of points out of range.
uint64_t binPoints(const Fiber::MultiArray<1, point>& points, uint32_t n, const VoxelGrid& grid)
{
    uint64_t outOfRange = 0;
    std::vector<uint32_t>& counts = scratch.start;
    counts.clear();
    std::vector<uint32_t>& voxelOf = scratch.voxelOf;
    voxelOf.resize(n);
    // Never more voxels than points, nor than the map has.
    VoxelNumbers numbers(grid.size(), std::min<uint64_t>(grid.size(), n), scratch);
    uint64_t lastKey = 0;
    uint32_t last = noVoxel;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t key;
        if (!grid.key(points[Fiber::MultiIndex<1>(i)], key)) {
            FragmentWork::line("out of range");
            voxelOf[i] = noVoxel;
            ++outOfRange;
            continue;
        }
        // Scans come in runs of neighbours: most points fall into the voxel of the point before.
        if (last == noVoxel || key != lastKey) {
            last = numbers.enter(key, uint32_t(counts.size()));
            if (last == counts.size())
                counts.push_back(0);
            lastKey = key;
        }
        ++counts[last];
        voxelOf[i] = last;
    }
    // Counts become starts, then cursors that end at the next voxel's start.
    uint32_t sum = 0;
    for (uint32_t& c : counts)
        sum += std::exchange(c, sum);
    counts.push_back(sum);
    scratch.members.resize(sum);
    for (uint32_t i = 0; i < n; ++i)
        if (voxelOf[i] != noVoxel)
            scratch.members[counts[voxelOf[i]]++] = i;
    for (size_t v = counts.size() - 1; v > 0; --v)
        counts[v] = counts[v - 1];
    counts[0] = 0;
    return outOfRange;
}

vector voxelNormal(const vector& reference, std::vector<unsigned int>& list, const uint32_t* members, uint32_t count,
                   const Fiber::MultiArray<1, point>& points)
{
    const vector down(0, 0, -1);
    if (count < 3)
        return down;
    list.assign(members, members + count);
    vector plane(0, 0, 0);
    if (!planarRegression(reference, list, points, plane) || !std::isfinite(plane[0]) || !std::isfinite(plane[1]))
        return down;
    double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + 1);
    if (!std::isfinite(length)) // slopes beyond 1e154
        length = std::hypot(plane[0], plane[1], 1.0);
    return vector(plane[0] / length, plane[1] / length, -1 / length);
}

} // namespace

ThinnedPoints thinOnVoxelMap(const Fiber::MultiArray<1, point>& points, uint64_t n, const VoxelGrid& grid)
{
    ThinnedPoints out;
    out.outOfRange = binPoints(points, uint32_t(n), grid);
    const std::vector<uint32_t>& start = scratch.start;
    const uint64_t voxels = start.size() - 1;
    const Kelbo::StrongPtr<Kelbo::Chunk<point>, Kelbo::ChunkBase> kept(new Kelbo::Chunk<point>(voxels, false));
    const Kelbo::StrongPtr<Kelbo::Chunk<vector>, Kelbo::ChunkBase> normals(new Kelbo::Chunk<vector>(voxels, false));
    out.selection.resize(voxels);
    // The plane fits are taken about the fragment's first point, at height 0; the first one with a
    // finite place, since a damaged first record would turn every fit into NaN.
    vector reference(0, 0, 0);
    for (uint64_t i = 0; i < n; ++i) {
        const point& p = points[Fiber::MultiIndex<1>(i)];
        if (std::isfinite(p[0]) && std::isfinite(p[1])) {
            reference = vector(p[0], p[1], 0);
            break;
        }
    }
    std::vector<std::pair<double, unsigned int>> heights;
    std::vector<unsigned int> list;
    for (uint64_t v = 0; v < voxels; ++v) {
        const uint32_t* members = scratch.members.data() + start[v];
        const uint32_t count = start[v + 1] - start[v];
        unsigned int chosen = members[0];
        if (count > 1) {
            heights.clear();
            for (uint32_t j = 0; j < count; ++j)
                heights.emplace_back(points[Fiber::MultiIndex<1>(members[j])][2], members[j]);
            // Only the middle place of the sorted heights is needed.
            std::nth_element(heights.begin(), heights.begin() + count / 2, heights.end(), lower);
            chosen = heights[count / 2].second;
        }
        out.selection[v] = chosen;
        (*kept)[v] = points[Fiber::MultiIndex<1>(chosen)];
        (*normals)[v] = voxelNormal(reference, list, members, count, points);
    }
    scratch.trim();
    const Fiber::CreatorLink none;
    out.positions = decltype(out.positions)(
        new Fiber::MemArray<1, point>(Fiber::MemBase::ChunkRef(kept), Fiber::MultiIndex<1>(voxels), none));
    out.normals = decltype(out.normals)(
        new Fiber::MemArray<1, vector>(Fiber::MemBase::ChunkRef(normals), Fiber::MultiIndex<1>(voxels), none));
    return out;
}

namespace {

// Sends every field but the positions to prefix/<field>.f5, at <time>/<grid>/<skeleton>/<base>.
class MyStorage : public Fiber::StorageTransformations {
public:
    explicit MyStorage(const std::string& prefix) : prefix_(prefix) {}

    std::pair<std::string, std::string> getExternalLocation(double time, const std::string& grid,
                                                            const Fiber::SkeletonID& skeleton,
                                                            const std::string& representation,
                                                            const std::string& field) const override
    {
        if (field == Fiber::FIBER_POSITIONS || prefix_.empty())
            return {};
        std::ostringstream at;
        at.imbue(std::locale::classic());
        at << std::fixed << std::setprecision(6) << time << '/' << grid << '/' << skeleton.Name() << '/'
           << representation;
        return {prefix_ + "/" + fileName(field) + ".f5", at.str()};
    }

private:
    // A field name from a file never leads out of the prefix: '/' (and '%', to keep names apart)
    // are written as %XX.
    static std::string fileName(const std::string& field)
    {
        std::string name;
        for (const char c : field)
            name += c == '/' ? "%2F" : c == '%' ? "%25" : std::string(1, c);
        return name;
    }

    std::string prefix_;
};

// The element types whose values are carried over, tried in this order.
using CarriedTypes = std::tuple<float, double, long double, unsigned char, unsigned short, unsigned int,
                                unsigned long long, int, point, vector, Eagle::rgb8_t>;

// Copies, per field of a source representation, the selected points' values into the field of the
// same name of the target representation, as the data of the named fragment.
class WriteFieldsToTarget : public Fiber::FieldIterator {
public:
    WriteFieldsToTarget(const std::unordered_set<std::string>& names, const std::vector<unsigned int>& selection,
                        const Fiber::RepresentationRef& target, const std::string& fragmentName,
                        const Fiber::FragmentIDRef& fragment)
        : names_(names), selection_(selection), target_(target), fragmentName_(fragmentName), fragment_(fragment)
    {
    }

    bool apply(const Fiber::FieldID& id, const Fiber::Field& field) override
    {
        const std::string& name = id.name();
        if (name == Fiber::FIBER_POSITIONS || (!names_.empty() && !names_.count(name)))
            return true;
        // Made before the type is known: an element type that is not carried leaves an empty field.
        const Fiber::Field::Ref target(static_cast<const Fiber::Field::Ref&>((*target_)[name]));
        copyFirstMatching(static_cast<CarriedTypes*>(nullptr), field, target);
        return true;
    }

private:
    template <class... T>
    void copyFirstMatching(std::tuple<T...>*, const Fiber::Field& field, const Fiber::Field::Ref& target) const
    {
        const std::type_info& type = field.getElementType();
        (void)(... || (type == typeid(T) && (copy<T>(field, target), true)));
    }

    template <class T> void copy(const Fiber::Field& field, const Fiber::Field::Ref& target) const
    {
        if (selection_.empty() || !target)
            return;
        const Fiber::ArrayRef<T, 1> values{Fiber::MultiIndex<1>(selection_.size())};
        const Fiber::CreatorRef creator = field.getCreator(fragment_);
        const Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable> source(creator ? creator->create(false)
                                                                                       : Fiber::MemBase::ArrayRef());
        if (!source)
            return;
        // A field shorter than the positions is left out rather than read past its end.
        const uint64_t size = source->Size()[0];
        for (size_t k = 0; k < selection_.size(); ++k) {
            if (selection_[k] >= size)
                return;
            values[k] = source->view()[Fiber::MultiIndex<1>(selection_[k])];
        }
        target->createCreator(Fiber::MemBase::ArrayRef(values.getArray()), fragmentName_, 2, Kelbo::Cache::MemCache());
    }

    const std::unordered_set<std::string>& names_;
    const std::vector<unsigned int>& selection_;
    Fiber::RepresentationRef target_;
    std::string fragmentName_;
    Fiber::FragmentIDRef fragment_;
};

// The box the voxel map is laid over: the fragment's, or where that is not finite (points at
// infinity) the box of its finite points, which leaves the others out of range. Null without any.
Fiber::BoundingBoxRef mapBox(const Fiber::BoundingBoxRef& box, const Fiber::MultiArray<1, point>& points, uint64_t n)
{
    const auto finite = [](const point& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    if (!box || (finite(box->lower()) && finite(box->upper())))
        return box;
    constexpr double inf = std::numeric_limits<double>::infinity();
    point lo(inf, inf, inf), hi(-inf, -inf, -inf);
    for (uint64_t i = 0; i < n; ++i) {
        const point& p = points[Fiber::MultiIndex<1>(i)];
        if (!finite(p))
            continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    return lo[0] <= hi[0] ? Fiber::BoundingBoxRef(new Eagle::BoundingBox(lo, hi)) : Fiber::BoundingBoxRef();
}

struct Target {
    Fiber::RepresentationRef representation;
    Fiber::Field::Ref positions;
    Fiber::Field::Ref normals;
};

// Thins one fragment into the target; false when its voxels cannot be numbered.
bool thinFragment(const Fiber::Field::Ref& positions, const Fiber::FragmentIDRef& fragment,
                  const Fiber::RepresentationRef& source, const vector& voxel,
                  const std::unordered_set<std::string>& names, const Target& target)
{
    const Fiber::CreatorRef creator = positions->getCreator(fragment);
    if (!creator)
        return true;
    // Data that are not a one-dimensional array of points are passed over like a missing creator.
    const FragmentWork::PositionArray points(creator->create(false));
    if (!points)
        return true;
    const uint64_t n = points->Size()[0];
    if (n >= uint64_t(1) << 32) {
        Kelbo::Console() << "Fragment " << fragment->name() << " has too many points: " << n;
        return true;
    }
    const Fiber::BoundingBoxRef box = mapBox(Fiber::getFragmentBBox(fragment, creator, positions), points->view(), n);
    const VoxelGrid grid = box ? VoxelGrid(*box, voxel) : VoxelGrid();
    if (box && !grid.fits())
        return false;
    const ThinnedPoints thinned = thinOnVoxelMap(points->view(), n, grid);
    const uint64_t kept = thinned.selection.size();
    FragmentWork::line("have size: ", kept, "--->VoxelMap ", kept);
    if (kept) {
        target.positions->createCreator(Fiber::MemBase::ArrayRef(thinned.positions), fragment->name(), 2,
                                        Kelbo::Cache::MemCache());
        target.normals->createCreator(Fiber::MemBase::ArrayRef(thinned.normals), fragment->name(), 2,
                                      Kelbo::Cache::MemCache());
    } else {
        FragmentWork::line("no points for this fragment !");
    }
    if (source) {
        WriteFieldsToTarget fields(names, thinned.selection, target.representation, fragment->name(), fragment);
        source->iterate(fields);
    }
    return true;
}

} // namespace

std::string reduceSizeOfPointCloud(const Kelbo::StringListPtr& files, const std::vector<std::string>& fields,
                                   const vector& voxel, const int&, const std::string& grid, const double&,
                                   const std::string& output, const int& storageSetting, const std::string& prefix,
                                   const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>&)
{
    if (!std::isfinite(voxel[0]) || !std::isfinite(voxel[1]) || !std::isfinite(voxel[2]))
        return "Wrong voxel size";
    const std::unordered_set<std::string> names(fields.begin(), fields.end());
    if (!files)
        return "Refragment--> no bundle";
    // The working memory of the thinning is kept from fragment to fragment, not beyond the call.
    struct ReleaseScratch {
        ~ReleaseScratch() { scratch.release(); }
    } releaseScratch;
    Fiber::BundlePtr working(new Fiber::Bundle);
    for (const std::string& file : *files) {
        bool ok = false;
        const Kelbo::StrongPtr<Kelbo::LoaderParameters, Kelbo::LoaderParameters> parameters(
            new Kelbo::LoaderParameters(file, true));
        const Fiber::BundlePtr loaded = Fiber::Bundle::load(ok, parameters, working);
        if (!ok)
            return "Refragment--> no bundle";
        if (loaded && loaded.getPtrValue() != working.getPtrValue())
            working = loaded;
    }
    Fiber::GridIDRef chosen;
    const std::string message = chooseGrid(*working, grid, chosen);
    if (!message.empty())
        return message;

    Fiber::StorageRef storage(new MyStorage(prefix));
    storage->compression = storageSetting;
    Fiber::BundlePtr result(new Fiber::Bundle);
    if (!result || !result->bindToNew(output, storage))
        return "no bundle";
    Target target;
    target.representation = (*(*result)[0.0])[chosen->name() + "_reducedSize"]->makeCartesianRepresentation(3, "");
    target.positions = Fiber::Representation::lookup(target.representation, Fiber::FIBER_POSITIONS);
    target.normals =
        Fiber::Representation::lookup(target.representation, Fiber::TriangularSurface::NormalVectorFieldName);

    for (const auto& id : working->getGridIdentifiers()) {
        double time = 0.0;
        const Fiber::SliceRef slice = (*working)(time);
        const Fiber::Grid::Ref source = slice && id.first ? (*slice)(id.first) : Fiber::Grid::Ref();
        const Fiber::Field::Ref positions = source ? source->CartesianPositions() : Fiber::Field::Ref();
        if (!positions) {
            Kelbo::Console() << "Grid " << (id.first ? id.first->name() : std::string())
                             << " has no positions at time 0";
            continue;
        }
        const std::vector<Fiber::FragmentIDRef> fragments = positions->getFragmentIDs();
        if (fragments.empty())
            return "No fragments";
        const Fiber::RepresentationRef representation = source->getCartesianRepresentation("");
        for (const Fiber::FragmentIDRef& fragment : fragments)
            if (!thinFragment(positions, fragment, representation, voxel, names, target))
                return "Wrong voxel size";
    }
    // Written now, so that a failed write is answered rather than lost when the bundle goes.
    if (!result->flush()) {
        Kelbo::Console() << "Writing " << output << " failed: " << result->getLastError();
        result->unbind();
        return "could not write " + output;
    }
    return std::string();
}

} // namespace Scanforge
