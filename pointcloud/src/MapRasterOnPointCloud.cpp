// Raster mapping onto point clouds: ground points and classes per raster cell, local planes and
// ground bands, and the classification of points from them (or of raster cells from points).
#include "FragmentWork.hpp"

#include <fiberarrays/ArrayRef.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <Scanforge/MapRasterOnPointCloud.hpp>
#include <Scanforge/PlanarRegression.hpp>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

const std::vector<bool> UniformLib::IsData{true, false, false, false, true};
const std::vector<bool> UniformLib::IsHole{false, true, true, true, false};

namespace Scanforge {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
using FragmentWork::line;

namespace {

constexpr const char* prefix = "mapRasterOnPointCloud: ";
constexpr double noPlane = 10001000.0;       // c of a cell without plane
constexpr double planesBelow = 10000000.0;   // a plane is valid when its c lies below
constexpr double lowestGround = -1000000.0;  // maximum ground of a cell that is no ground cell
constexpr double highestGround = +1000000.0; // its minimum ground
constexpr unsigned long long chunk = 25000;  // cells or points per thread of a parallel loop
constexpr unsigned long long piece = 2500;   // cells or points a thread takes at a time

// Threads for a loop over n cells or points: at most one per chunk, all of them when the machine
// has the cores.
int threadsFor(unsigned long long n)
{
    const unsigned long long chunks = (n + chunk - 1) / chunk;
    return int(std::min<unsigned long long>(chunks, (unsigned long long)omp_get_max_threads()));
}

// A loop over [0, n) in pieces, taken in turn by the calling thread and by helpers started for it.
// The caller waits only for pieces a helper has begun, never for a helper still waiting for a core:
// an OpenMP team's barrier waits for every thread of the team, and on a busy machine that cost more
// than the loop. Which thread takes a piece does not change what it computes.
class Pieces {
public:
    template <class Work> static void run(unsigned long long n, const Work& work)
    {
        const int helpers = threadsFor(n) - 1;
        const unsigned long long count = (n + piece - 1) / piece;
        if (helpers <= 0 || count <= 1) {
            if (n)
                work(0ULL, n);
            return;
        }
        const auto state = std::make_shared<Pieces>(
            count, [n, &work](unsigned long long p) { work(p * piece, std::min(n, (p + 1) * piece)); });
        for (int h = 0; h < helpers; ++h) {
            try {
                std::thread([state] { state->take(); }).detach();
            } catch (const std::system_error&) {
                break; // no thread to be had: the caller takes the rest
            }
        }
        state->take();
        std::unique_lock<std::mutex> lock(state->mutex_);
        state->finished_.wait(lock, [&] { return state->done_ == state->count_; });
    }

    Pieces(unsigned long long count, std::function<void(unsigned long long)> work)
        : count_(count), work_(std::move(work))
    {
    }

private:
    // Takes pieces until none is left; the one that finishes the last wakes the caller. The work is
    // the caller's and is only touched for a piece taken, while the caller still waits for it.
    void take()
    {
        for (unsigned long long p; (p = next_.fetch_add(1)) < count_;) {
            work_(p);
            std::lock_guard<std::mutex> lock(mutex_);
            if (++done_ == count_)
                finished_.notify_one();
        }
    }

    const unsigned long long count_;
    const std::function<void(unsigned long long)> work_;
    std::atomic<unsigned long long> next_{0};
    std::mutex mutex_;
    std::condition_variable finished_;
    unsigned long long done_ = 0;
};

using Cell = Fiber::MultiIndex<3>;
template <class T> using Raster = Kelbo::StrongPtr<Fiber::MemArray<3, T>, Kelbo::Cacheable>;
using Uniform = Kelbo::StrongPtr<Fiber::UniformCartesianArray, Kelbo::Cacheable>;

bool isDataCell(unsigned char type)
{
    return type == 0 || type == 4;
}

// The fragment's data of a field as the referenced type; null when the field is unset, has none,
// or holds another type.
template <class Ref> Ref dataOf(const RasterFieldRef& field, const Fiber::FragmentIDRef& fragment)
{
    return field ? Ref(field->getData(fragment)) : Ref();
}

template <class T> Raster<T> newRaster(const Cell& size, const T& value)
{
    Raster<T> a(Kelbo::Ref<Fiber::MemArray<3, T>>(size, Fiber::CreatorLink()));
    Fiber::MultiArray<3, T>& v = a->view();
    Cell c;
    if (size.product())
        do
            v[c] = value;
        while (c.inc(size));
    return a;
}

template <class T> bool store(const RasterFieldRef& field, const Raster<T>& data, const Fiber::FragmentIDRef& fragment)
{
    return field->setPersistentData(Fiber::Field::data_ref_t(data), fragment, Kelbo::Cache::MemCache());
}

bool fail(const char* why)
{
    line(prefix, why);
    return false;
}

} // namespace

void MapRasterOnPointCloudParameterBox::print() const
{
    line("constantclasses: ");
    constantclasses.print();
    line("cellsize: (", cellsize[0], " ,", cellsize[1], " ,", cellsize[2], ")");
    line("rastersize: ", rastersize[0], "x", rastersize[1], "x", rastersize[2]);
    if (raster_bbox) {
        const point& lo = raster_bbox->lower();
        const point& hi = raster_bbox->upper();
        line("raster bbox: {", lo[0], ",", lo[1], ",", lo[2], "} | {", hi[0], ",", hi[1], ",", hi[2], "}");
    } else {
        line("raster bbox: ");
    }
}

void mapClassification(const double& lower, const double& upper, const vector& plane, const point& p,
                       const double& maxGround, const double& minGround, const double& h, const int& classification,
                       const vector& reference, unsigned char& out)
{
    if (plane[2] < planesBelow) {
        const double d = computeDistanceOfPointFromPlane(plane, p, reference);
        if (lower <= d && d <= upper && minGround + lower < p[2] && p[2] < maxGround + upper)
            out = (unsigned char)(classification);
    }
    if (h + lower < p[2] && p[2] < h + upper)
        out = (unsigned char)(classification);
}

// ------------------------------------------------------------------------------------------------
CreateFields::~CreateFields() = default;

bool CreateFields::apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef& creator)
{
    const Raster<unsigned char> types =
        creator ? Raster<unsigned char>(creator->create(false)) : Raster<unsigned char>();
    if (!types)
        return fail("CreateFields - ERROR: no m_celltype");
    const Raster<float> heights = dataOf<Raster<float>>(m_height, fragment);
    if (!heights)
        return fail("CreateFields - ERROR: no m_height");
    const Cell size = types->Size();
    if (heights->Size() != size)
        return fail("ERROR, size mismatch");
    if (!m_minpoint || !m_rasterclassification)
        return fail("CreateFields - ERROR: no output field");
    const Uniform grid = dataOf<Uniform>(raster, fragment);
    if (!grid)
        return fail("ERROR, no raster");

    // Cells that are no data cells hold no ground point; theirs is zero rather than left unset.
    const Raster<point> ground = newRaster(size, point(0.0, 0.0, 0.0));
    const Raster<unsigned char> classes = newRaster(size, (unsigned char)(0));
    const point& origin = grid->getOrigin();
    const vector& spacing = grid->getDelta();
    const Fiber::MultiArray<3, unsigned char>& type = types->view();
    const Fiber::MultiArray<3, float>& height = heights->view();
    Fiber::MultiArray<3, point>& g = ground->view();
    Fiber::MultiArray<3, unsigned char>& cls = classes->view();
    Cell c;
    if (size.product())
        do
            if (isDataCell(type[c])) {
                g[c] = point(double(c[0]) * spacing[0] + origin[0], double(c[1]) * spacing[1] + origin[1],
                             double(height[c]));
                cls[c] = 2;
            }
        while (c.inc(size));
    store(m_minpoint, ground, fragment);
    store(m_rasterclassification, classes, fragment);
    return true;
}

// ------------------------------------------------------------------------------------------------
namespace {

// One raster fragment's inputs to the planes, with extents that agree.
struct GroundCells {
    const Fiber::MultiArray<3, point>& ground;
    const Fiber::MultiArray<3, unsigned char>& classes;
    const Fiber::MultiArray<3, unsigned char>& types;
    Cell size;

    bool isGround(const Cell& c) const { return isDataCell(types[c]) && classes[c] == 2; }

    // The plane and ground band of cell (c0, c1, c2) from its neighbours in layer 0.
    void fit(const Cell& c, const point& origin, const vector& spacing, std::vector<point>& list, vector& plane,
             float& maxGround, float& minGround) const
    {
        const vector reference(double(c[0]) * spacing[0] + origin[0], double(c[1]) * spacing[1] + origin[1], 0.0);
        double maxZ = lowestGround, minZ = highestGround;
        list.clear();
        const int32_t s0 = int32_t(size[0]), s1 = int32_t(size[1]);
        for (int32_t j = int32_t(c[0]) - 1; j <= int32_t(c[0]) + 1; ++j)
            for (int32_t k = int32_t(c[1]) - 1; k <= int32_t(c[1]) + 1; ++k) {
                if (j < 0 || k < 0 || j >= s0 || k >= s1)
                    continue;
                const Cell n(uint64_t(j), uint64_t(k), 0);
                if (!isGround(n))
                    continue;
                const point& p = ground[n];
                list.push_back(p);
                maxZ = std::max(maxZ, p[2]);
                minZ = std::min(minZ, p[2]);
            }
        vector fitted;
        if (planarRegression(reference, list, fitted, 0))
            plane = fitted;
        maxGround = float(maxZ);
        minGround = float(minZ);
    }
};

} // namespace

PlanarRegressionAndMinMaxGround::~PlanarRegressionAndMinMaxGround() = default;

bool PlanarRegressionAndMinMaxGround::apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef&)
{
    const Uniform grid = dataOf<Uniform>(raster, fragment);
    if (!grid)
        return fail("CreatePlanarRegressionField, ERROR: no raster");
    const Raster<unsigned char> classes = dataOf<Raster<unsigned char>>(m_rasterclassification, fragment);
    if (!classes)
        return fail("CreatePlanarRegressionField, ERROR: no m_rasterclassification");
    const Raster<unsigned char> types = dataOf<Raster<unsigned char>>(m_density, fragment);
    if (!types)
        return fail("ERROR, no m_density");
    const Raster<point> ground = dataOf<Raster<point>>(m_minpoint, fragment);
    if (!ground)
        return fail("ERROR, no m_minpoint");
    const Cell size = classes->Size();
    if (ground->Size() != size || types->Size() != size)
        return fail("ERROR, size mismatch");
    if (!m_planar_regression || !m_max_ground || !m_min_ground)
        return fail("CreatePlanarRegressionField, ERROR: no output field");

    const Raster<vector> planes = newRaster(size, vector(0.0, 0.0, noPlane));
    const Raster<float> maxGround = newRaster(size, float(lowestGround));
    const Raster<float> minGround = newRaster(size, float(highestGround));
    const GroundCells cells{ground->view(), classes->view(), types->view(), size};
    const point origin = grid->getOrigin();
    const vector spacing = grid->getDelta();
    const unsigned long long n = uint32_t(size.product());
    const uint64_t s0 = size[0], s1 = size[1], s2 = size[2];
    Fiber::MultiArray<3, vector>& plane = planes->view();
    Fiber::MultiArray<3, float>& highest = maxGround->view();
    Fiber::MultiArray<3, float>& lowest = minGround->view();
    Pieces::run(n, [&](unsigned long long begin, unsigned long long end) {
        std::vector<point> list;
        for (unsigned long long i = begin; i < end; ++i) {
            const Cell c((i / s2 / s1) % s0, (i / s2) % s1, i % s2);
            if (cells.isGround(c))
                cells.fit(c, origin, spacing, list, plane[c], highest[c], lowest[c]);
        }
    });
    store(m_planar_regression, planes, fragment);
    store(m_max_ground, maxGround, fragment);
    store(m_min_ground, minGround, fragment);
    return true;
}

// ------------------------------------------------------------------------------------------------
namespace {

using FragmentRefs = Fiber::ArrayRef<Fiber::FragmentIDRef, 1>;
using Cells = Fiber::ArrayRef<Cell, 1>;

// Where the points lie: per point whether it is mapped (one byte each, so that threads clearing
// neighbouring flags never share a word), its raster fragment and its cell there.
struct Location {
    explicit Location(uint64_t n) : flags(n, 1), fragments(Fiber::MultiIndex<1>(n)), cells(Fiber::MultiIndex<1>(n)) {}

    std::vector<unsigned char> flags;
    FragmentRefs fragments;
    Cells cells;
};

// Points to raster fragments and cells: cells are counted from the lower corner of the raster's
// box, a point belonging to the cell whose node lies within half a cell of it.
class Locator {
public:
    // The box and the layout are bound once: the per-point work then makes no call through them.
    Locator(const MapRasterOnPointCloudParameterBox& p, const Fiber::RegularlyFragmentedGrid<3>::LayoutRef& layout)
        : p_(p), box_(*p.raster_bbox), lower_(box_.lower()), layout_(layout ? &layout->view() : nullptr),
          fragments_(layout ? layout->Size() : Cell())
    {
    }

    bool inside(const point& q) const { return box_.inside(q, 'z'); }

    // The layout's entry of the raster fragment of the half-cell-shifted position q, with the cell
    // within the fragment; null when q lies outside the layout of fragments (below the box, on or
    // beyond its upper face, not a number), or when there is no layout.
    const Fiber::FragmentIDRef* fragmentOf(const point& q, Cell& cell) const
    {
        if (!layout_)
            return nullptr;
        Cell f;
        for (int a = 0; a < 3; ++a)
            if (!index(q, a, f[a], cell[a]) || f[a] >= fragments_[a])
                return nullptr;
        return &(*layout_)[f];
    }

private:
    // Cells are counted in 32 bits: beyond that, and below 0, a position lies outside every layout.
    bool index(const point& q, int a, uint64_t& fragment, uint64_t& cell) const
    {
        if (p_.cellsize[a] <= 0) {
            fragment = cell = 0;
            return true;
        }
        const double t = std::floor((q[a] - lower_[a]) / p_.cellsize[a]);
        if (!(t >= 0.0 && t <= 4294967295.0))
            return false;
        fragment = uint64_t(t) / p_.rastersize[a];
        cell = uint64_t(t) % p_.rastersize[a];
        return true;
    }

    const MapRasterOnPointCloudParameterBox& p_;
    const Eagle::BoundingBox& box_;
    const point lower_;
    const Fiber::MultiArray<3, Fiber::FragmentIDRef>* layout_;
    const Cell fragments_;
};

// Whether a raster fragment has ground points, remembering the last answer: consecutive points
// mostly share their fragment.
class GroundLookup {
public:
    explicit GroundLookup(const RasterFieldRef& minpoint) : minpoint_(minpoint) {}

    // Of the fragment of a layout entry, or of none.
    bool has(const Fiber::FragmentIDRef* entry)
    {
        if (!asked_ || entry != last_) {
            asked_ = true;
            last_ = entry;
            answer_ = minpoint_ && minpoint_->getCreator(entry ? *entry : Fiber::FragmentIDRef());
        }
        return answer_;
    }

private:
    const RasterFieldRef& minpoint_;
    const Fiber::FragmentIDRef* last_ = nullptr;
    bool asked_ = false;
    bool answer_ = false;
};

// The arrays of the raster fragment in hand. A failed load forgets everything, so no point is
// ever mapped with the arrays of two fragments.
class HeldRaster {
public:
    explicit HeldRaster(const MapRasterOnPointCloudFragmentIterator& it) : it_(it), classify_(it.m_parameters.mode == 1)
    {
    }

    // Fragments are known by name; the identifier itself answers the common case at once.
    bool holds(const Fiber::FragmentIDRef& fragment) const
    {
        return loaded_ && (fragment.getPtrValue() == id_ || fragment->name() == name_);
    }

    // Loads the fragment's arrays; false after the line naming the first that is missing. The
    // first load of a call (init) names its lines so.
    bool load(const Fiber::FragmentIDRef& fragment, bool init)
    {
        clear();
        const Missing missing = fetch(fragment);
        if (missing != Missing::none) {
            const Message& m = messages[int(missing)];
            if (missing == Missing::ground && !init)
                line(m.again, ": ", fragment->name());
            else
                line(init ? m.first : m.again);
            clear();
            return false;
        }
        name_ = fragment->name();
        id_ = fragment.getPtrValue();
        bindViews();
        loaded_ = true;
        return true;
    }

    // Whether the cell lies within the fragment's arrays.
    bool contains(const Cell& c) const { return c[0] < size_[0] && c[1] < size_[1] && c[2] < size_[2]; }

    void classify(const point& p, const Cell& c, unsigned char& out) const
    {
        if ((*classView_)[c] != 2)
            return;
        const MapRasterOnPointCloudParameterBox& b = it_.m_parameters;
        const point& origin = origin_;
        const double h = (*groundView_)[c][2];
        const double maxGround = (*maxView_)[c], minGround = (*minView_)[c];
        const vector reference(double(c[0]) * b.cellsize[0] + origin[0], double(c[1]) * b.cellsize[1] + origin[1], 0.0);
        const vector& plane = (*planeView_)[c];
        for (const ClassificationRule& rule : it_.m_rules)
            mapClassification(rule.lower, rule.upper, plane, p, maxGround, minGround, h, rule.classification, reference,
                              out);
    }

    void copy(const Cell& c, unsigned char value) const
    {
        (*classView_)[c] = value;
        classCreator_->touch();
    }

private:
    enum class Missing { raster, ground, planes, band, classCreator, classes, extents, none };
    struct Message {
        const char* first; // in the first load of a call
        const char* again;
    };
    static constexpr Message messages[] = {
        {"!raster(init)", "!raster"},
        {"!m_minpoint(init)", "!m_minpoint"},
        {"!m_planar_regression(init)", "!m_planar_regression"},
        {"!m_max_ground(init) || !m_min_ground(init)", "!m_max_ground || !m_min_ground"},
        {"!cab_rasterclassification(init)", "!cab_rasterclassification"},
        {"!m_rasterclassification(init)", "!m_rasterclassification"},
        {"mapRasterOnPointCloud: ERROR, size mismatch", "mapRasterOnPointCloud: ERROR, size mismatch"},
    };

    // The first array that is missing, or none.
    Missing fetch(const Fiber::FragmentIDRef& f)
    {
        if (classify_) {
            if (!(raster_ = dataOf<Uniform>(it_.raster, f)))
                return Missing::raster;
            if (!(ground_ = dataOf<Raster<point>>(it_.m_minpoint, f)))
                return Missing::ground;
            if (!(planes_ = dataOf<Raster<vector>>(it_.m_planar_regression, f)))
                return Missing::planes;
            maxGround_ = dataOf<Raster<float>>(it_.m_max_ground, f);
            minGround_ = dataOf<Raster<float>>(it_.m_min_ground, f);
            if (!maxGround_ || !minGround_)
                return Missing::band;
        }
        classCreator_ = it_.m_rasterclassification ? it_.m_rasterclassification->getCreator(f) : Fiber::CreatorRef();
        if (!classCreator_)
            return Missing::classCreator;
        if (!(classes_ = Raster<unsigned char>(classCreator_->create(false))))
            return Missing::classes;
        const Cell size = classes_->Size();
        if (classify_ && (ground_->Size() != size || planes_->Size() != size || maxGround_->Size() != size ||
                          minGround_->Size() != size))
            return Missing::extents;
        return Missing::none;
    }

    // The element views and the origin, taken once per load: the hot loop then makes no call.
    void bindViews()
    {
        size_ = classes_->Size();
        classView_ = &classes_->view();
        if (classify_) {
            origin_ = raster_->getOrigin();
            groundView_ = &ground_->view();
            planeView_ = &planes_->view();
            maxView_ = &maxGround_->view();
            minView_ = &minGround_->view();
        }
    }

    void clear()
    {
        loaded_ = false;
        name_.clear();
        id_ = nullptr;
        raster_.reset();
        ground_.reset();
        planes_.reset();
        maxGround_.reset();
        minGround_.reset();
        classCreator_.reset();
        classes_.reset();
    }

    const MapRasterOnPointCloudFragmentIterator& it_;
    const bool classify_;
    bool loaded_ = false;
    std::string name_;
    const Fiber::FragmentID* id_ = nullptr;
    Uniform raster_;
    Raster<point> ground_;
    Raster<vector> planes_;
    Raster<float> maxGround_, minGround_;
    Fiber::CreatorRef classCreator_;
    Raster<unsigned char> classes_;
    Cell size_;
    point origin_{0.0, 0.0, 0.0};
    Fiber::MultiArray<3, unsigned char>* classView_ = nullptr;
    const Fiber::MultiArray<3, point>* groundView_ = nullptr;
    const Fiber::MultiArray<3, vector>* planeView_ = nullptr;
    const Fiber::MultiArray<3, float>* maxView_ = nullptr;
    const Fiber::MultiArray<3, float>* minView_ = nullptr;
};

// Locates every point, in parallel; false when no point is left to map. Mode 1 first gives every
// point not of a constant class the class 0.
bool locate(const MapRasterOnPointCloudFragmentIterator& it, const Fiber::MultiArray<1, point>& points,
            Fiber::MultiArray<1, unsigned char>& classes, Location& where)
{
    const MapRasterOnPointCloudParameterBox& p = it.m_parameters;
    const bool classify = p.mode == 1;
    const Locator locator(p, it.m_raster_grid.layout);
    const unsigned long long n = where.flags.size();
    unsigned char* flags = where.flags.data();
    Pieces::run(n, [&](unsigned long long begin, unsigned long long end) {
        GroundLookup ground(it.m_minpoint);
        for (unsigned long long i = begin; i < end; ++i) {
            const Fiber::MultiIndex<1> at(i);
            const point& x = points[at];
            const point q(x[0] + p.cellsize[0] * 0.5, x[1] + p.cellsize[1] * 0.5, x[2] + p.cellsize[2] * 0.5);
            if (classify) {
                unsigned char& c = classes[at];
                if (p.constantclasses.contains(double(c))) {
                    flags[i] = 0;
                    continue;
                }
                c = 0;
                if (!locator.inside(q)) {
                    flags[i] = 0;
                    continue;
                }
            }
            Cell cell;
            const Fiber::FragmentIDRef* fragment = locator.fragmentOf(q, cell);
            if (classify && !ground.has(fragment)) {
                flags[i] = 0;
                continue;
            }
            if (fragment)
                where.fragments[i] = *fragment;
            where.cells[i] = cell;
        }
    });
    return std::find(flags, flags + n, 1) != flags + n;
}

// Walks the located points in order, loading a raster fragment's arrays when the fragment changes.
void map(const MapRasterOnPointCloudFragmentIterator& it, const Fiber::MultiArray<1, point>& points,
         Fiber::MultiArray<1, unsigned char>& classes, const Location& where)
{
    const bool classify = it.m_parameters.mode == 1;
    const uint64_t n = where.flags.size();
    HeldRaster held(it);
    // The first fragment that loads; the points before it try theirs again below.
    for (uint64_t i = 0; i < n; ++i)
        if (where.flags[i] && where.fragments[i] && held.load(where.fragments[i], true))
            break;
    for (uint64_t l = 0; l < n; ++l) {
        if (!where.flags[l])
            continue;
        const Fiber::FragmentIDRef& fragment = where.fragments[l];
        if (!fragment) {
            line("!fID");
            continue;
        }
        if (!held.holds(fragment) && !held.load(fragment, false))
            continue;
        const Cell& c = where.cells[l];
        if (!held.contains(c)) {
            line("!fID");
            continue;
        }
        const Fiber::MultiIndex<1> at(l);
        if (classify)
            held.classify(points[at], c, classes[at]);
        else
            held.copy(c, classes[at]);
    }
}

} // namespace

MapRasterOnPointCloudFragmentIterator::~MapRasterOnPointCloudFragmentIterator() = default;

bool MapRasterOnPointCloudFragmentIterator::apply(const Fiber::FragmentIDRef& fragment,
                                                  const Fiber::CreatorRef& creator)
{
    if (fragment) {
        line("MapRasterOnPointCloud, computing fragment ", m_fragment_counter, " / ",
             m_classification_field ? m_classification_field->getNumberOfFragments() : uint64_t(0), " ... ",
             fragment->name());
        ++m_fragment_counter;
    }
    const MapRasterOnPointCloudParameterBox& p = m_parameters;
    if (!p.rastersize[0] || !p.rastersize[1] || !p.rastersize[2])
        return fail("ERROR, rastersize");
    if (!p.raster_bbox)
        return fail("ERROR, no raster_bbox");
    const FragmentWork::PositionArray points =
        creator ? FragmentWork::PositionArray(creator->create(false)) : FragmentWork::PositionArray();
    if (!points)
        return fail("ERROR, no m_vertices");
    const Fiber::CreatorRef classCreator =
        m_classification_field ? m_classification_field->getCreator(fragment) : Fiber::CreatorRef();
    if (!classCreator)
        return fail("ERROR, no cab_classification");
    const FragmentWork::ClassArray classes = FragmentWork::classesOf(classCreator);
    if (!classes)
        return fail("ERROR, no m_classification");
    const uint64_t n = points->Size()[0];
    if (classes->Size()[0] != n)
        return fail("ERROR, size mismatch");

    Location where(n);
    line("fragment size: ", n);
    p.print();
    if (!locate(*this, points->view(), classes->view(), where)) {
        line(prefix, "INFO, skip");
        return true;
    }
    map(*this, points->view(), classes->view(), where);
    if (p.mode == 1) {
        classCreator->touch();
        line("... fragment written");
    }
    return true;
}

} // namespace Scanforge
