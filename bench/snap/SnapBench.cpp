// The snap finder on a drag: 1,000 queries along a line at pointer-move spacing over a terrain-like
// cloud of fragments of 50,000 points (16 returns per square metre, 1% exact duplicates, "CellSize"
// set by the library), snapping radius 2 m, one and three visible grids. Cold: a new finder per
// drag, so the fragment tree and every examined fragment's point tree are built during the drag
// (fragment boxes are kept by their creators and so are warm after the first drag). Warm: the same
// drag again over a finder that has built what it needs.
//
// The peer applies the same rules (the eight nearest fragment centres within 1.5 × the largest
// fragment edge, the box grown by the radius, the fragment's cell size as radius) with a scan over
// the fragment centres and a nanoflann k-d tree per examined fragment. Before timing, every query
// of the drag is answered by both and compared: the number of points found and the nearest
// distance must agree, or the benchmark stops with an error.
//
// Counters: latency per query (p50 and p95 in wall time, the slowest in CPU time and in wall time, in
// ms), point trees built per drag, the largest cache held (fragments examined), and the resident
// memory after the run.
#include "SnapFinder.hpp"

#include <Garbix/Bundle.hpp>
#include <fiberarrays/ElementTypes.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>
#include <Scanforge/CellSize.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Snap::point;

constexpr std::size_t FragmentSize = 50000;
constexpr double Density = 16;   // returns per square metre
constexpr double SnapRadius = 2; // the tools' default
constexpr int DragQueries = 1000;

struct PeerCloud {
    std::vector<point> pts;
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const { return pts[i][int(d)]; }
    template <class B> bool kdtree_get_bbox(B&) const { return false; }
};
using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, PeerCloud>, PeerCloud, 3, uint32_t>;

struct Fragment {
    PeerCloud cloud;
    point lo, hi, centre;
    double cell = 0;
};

double ground(double x, double y)
{
    return 100 + 5 * std::sin(x / 30) * std::cos(y / 40) + 0.02 * x;
}

// The cloud as the data model holds it, and a copy of each fragment for the peer.
struct Scene {
    explicit Scene(std::size_t n) : bundle(new Fiber::Bundle)
    {
        grid = (*(*bundle)[0.0])["cloud"];
        const Fiber::RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
        field = Fiber::Field::Ref(static_cast<const Fiber::Field::Ref&>((*rep)[Fiber::FIBER_POSITIONS]));
        const std::size_t tiles = n / FragmentSize;
        const int columns = int(std::ceil(std::sqrt(double(tiles))));
        const double side = std::sqrt(FragmentSize / Density);
        std::mt19937_64 random(20170505);
        std::uniform_real_distribution<double> unit(0, 1);
        std::normal_distribution<double> noise(0, 0.03);
        for (std::size_t t = 0; t < tiles; ++t) {
            const double x0 = side * double(t % columns), y0 = side * double(t / columns);
            Fragment f;
            f.cloud.pts.reserve(FragmentSize);
            for (std::size_t i = 0; i < FragmentSize; ++i) {
                if (i > 0 && unit(random) < 0.01) {
                    f.cloud.pts.push_back(f.cloud.pts[std::size_t(unit(random) * double(i))]);
                    continue;
                }
                const double x = x0 + side * unit(random), y = y0 + side * unit(random);
                f.cloud.pts.emplace_back(x, y, ground(x, y) + noise(random));
            }
            auto* a = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(FragmentSize), Fiber::CreatorLink());
            const Fiber::MemBase::ArrayRef array(a);
            std::copy(f.cloud.pts.begin(), f.cloud.pts.end(), static_cast<point*>(a->getPtr()));
            const Fiber::CreatorRef c =
                field->createCreator(array, "tile" + std::to_string(t), 0, Kelbo::Cache::MemCache());
            Scanforge::setCellSizeAttribute(*c, 0);
            const Kelbo::Attributes::chunk_ref_t cell = c->getAttribute("CellSize");
            f.cell = *static_cast<const double*>(cell->const_data_ptr());
            f.lo = f.hi = f.cloud.pts[0];
            for (const point& p : f.cloud.pts)
                for (int k = 0; k < 3; ++k) {
                    f.lo[k] = std::min(f.lo[k], p[k]);
                    f.hi[k] = std::max(f.hi[k], p[k]);
                }
            for (int k = 0; k < 3; ++k) {
                f.centre[k] = (f.lo[k] + f.hi[k]) / 2;
                maxExtent = std::max(maxExtent, f.hi[k] - f.lo[k]);
            }
            fragments.push_back(std::move(f));
        }
        // Corner to corner, 10% in from each.
        const double width = side * columns, height = side * double((tiles + columns - 1) / columns);
        for (int q = 0; q < DragQueries; ++q) {
            const double t = 0.1 + 0.8 * q / (DragQueries - 1);
            drag.emplace_back(t * width, t * height, ground(t * width, t * height));
        }
    }

    Fiber::BundlePtr bundle;
    Fiber::Grid::Ref grid;
    Fiber::Field::Ref field;
    std::vector<Fragment> fragments;
    double maxExtent = 0;
    std::vector<point> drag;
};

Scene& scene(std::size_t n)
{
    static std::map<std::size_t, std::unique_ptr<Scene>> scenes;
    auto& s = scenes[n];
    if (!s)
        s = std::make_unique<Scene>(n);
    return *s;
}

struct Answer {
    std::size_t found = 0;
    double nearest = -1;
};

// nanoflann under the finder's rules, trees built on first use.
struct Peer {
    explicit Peer(const Scene& s) : scene(s), trees(s.fragments.size()) {}

    Answer query(const point& at, int grids)
    {
        Answer a;
        for (int g = 0; g < grids; ++g) {
            candidates.clear();
            const double limit = 1.5 * scene.maxExtent;
            for (std::size_t f = 0; f < scene.fragments.size(); ++f) {
                const point& c = scene.fragments[f].centre;
                const double d2 =
                    (c[0] - at[0]) * (c[0] - at[0]) + (c[1] - at[1]) * (c[1] - at[1]) + (c[2] - at[2]) * (c[2] - at[2]);
                if (d2 <= limit * limit)
                    candidates.emplace_back(d2, f);
            }
            std::sort(candidates.begin(), candidates.end());
            if (candidates.size() > 8)
                candidates.resize(8);
            for (const auto& [d2, f] : candidates) {
                const Fragment& frag = scene.fragments[f];
                bool inside = true;
                for (int k = 0; k < 3; ++k)
                    inside = inside && frag.lo[k] - SnapRadius <= at[k] && at[k] <= frag.hi[k] + SnapRadius;
                if (!inside)
                    continue;
                // Slots that hold the same data share a fragment's tree, as the finder's slots do.
                std::unique_ptr<KdTree>& tree = trees[f];
                if (!tree) {
                    // nanoflann's constructor builds the tree.
                    tree = std::make_unique<KdTree>(3, frag.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
                    ++built;
                }
                const double r = frag.cell > 0 ? frag.cell : SnapRadius;
                // nanoflann takes dist < r²; the finder dist <= r².
                const double r2 = std::nextafter(r * r, 1e300);
                matches.clear();
                tree->radiusSearch(&at[0], r2, matches, nanoflann::SearchParams(32, 0, false));
                a.found += matches.size();
                for (const auto& m : matches)
                    if (a.nearest < 0 || m.second < a.nearest)
                        a.nearest = m.second;
            }
        }
        return a;
    }

    const Scene& scene;
    std::vector<std::unique_ptr<KdTree>> trees; // per fragment
    // Buffers kept from query to query, as the finder keeps its own.
    std::vector<std::pair<double, std::size_t>> candidates;
    std::vector<std::pair<uint32_t, double>> matches;
    int built = 0;
};

struct Finder {
    Finder(Scene& s, int grids)
    {
        for (int g = 0; g < grids; ++g) {
            finder.initFromGrid("cloud", s.grid, g, *s.grid->findCartesianChart("Cartesian"), treeMutex);
            finder.visible[g] = true;
        }
    }
    Answer query(const point& at)
    {
        finder.queryAt(hits, at, SnapRadius, false);
        Answer a;
        a.found = hits.size();
        a.nearest = hits.empty() ? -1 : hits.begin()->first;
        return a;
    }
    std::size_t cached() const
    {
        std::size_t n = 0;
        for (const auto& f : finder.finders)
            n += f.cache.size();
        return n;
    }
    std::size_t trees() const // distinct ones: slots of the same data share them
    {
        std::set<const void*> built;
        for (const auto& f : finder.finders)
            for (const auto& item : f.cache)
                if (item.second.tree)
                    built.insert(item.second.tree.get());
        return built.size();
    }
    std::recursive_mutex treeMutex;
    Snap::SnapFinder finder;
    Snap::PointHits hits;
};

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
    return 0;
}

// The latencies of one drag's queries. Wall time by the clock of the C++ library, which costs some
// ten nanoseconds and so hardly adds to a query of a microsecond; CPU time of the querying thread
// by a system call (a few hundred nanoseconds on this machine), read for the slowest query only:
// on a loaded machine the wall time of a query also holds the time its thread waited for a core,
// which neither side controls.
struct Latencies {
    std::vector<double> wall, cpu; // ms

    template <class Query> void time(const Query& query)
    {
        const double c0 = cpuNow();
        const auto w0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(query());
        const auto w1 = std::chrono::steady_clock::now();
        cpu.push_back(cpuNow() - c0);
        wall.push_back(std::chrono::duration<double, std::milli>(w1 - w0).count());
    }

    static double cpuNow()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    }
};

// p50 and p95 of the wall times; the slowest query in CPU and in wall time.
void report(benchmark::State& state, Latencies& l, double trees, double peakCache)
{
    if (l.wall.empty())
        return;
    std::sort(l.wall.begin(), l.wall.end());
    state.counters["p50_ms"] = l.wall[l.wall.size() / 2];
    state.counters["p95_ms"] = l.wall[l.wall.size() * 95 / 100];
    state.counters["max_ms"] = *std::max_element(l.cpu.begin(), l.cpu.end());
    state.counters["max_wall_ms"] = l.wall.back();
    state.counters["trees_per_drag"] = trees;
    state.counters["peak_cache"] = peakCache;
    state.counters["rss_MiB"] = residentMiB();
}

// Once per scene and number of grids: the rounds of a pair run the same drag.
bool checked(Scene& s, int grids, benchmark::State& state)
{
    static std::set<std::pair<const Scene*, int>> done;
    if (done.count({&s, grids}))
        return true;
    Finder finder(s, grids);
    Peer peer(s);
    for (const point& at : s.drag) {
        const Answer ours = finder.query(at), theirs = peer.query(at, grids);
        if (ours.found != theirs.found || ours.nearest != theirs.nearest) {
            state.SkipWithError("the finder and nanoflann disagree");
            return false;
        }
    }
    done.insert({&s, grids});
    return true;
}

// A drag is timed as a whole, its queries one after the other; the latencies, the trees built and
// the cache held come from a drag of their own before (cold: over a new finder too), so that no
// clock or count is read within the timing.
void BM_SnapFinderDrag(benchmark::State& state, std::size_t points, int grids, bool warm)
{
    Scene& s = scene(points);
    if (!checked(s, grids, state))
        return;
    std::unique_ptr<Finder> kept = warm ? std::make_unique<Finder>(s, grids) : nullptr;
    if (kept)
        for (const point& at : s.drag)
            kept->query(at);
    Latencies latencies;
    double trees = 0, peak = 0;
    {
        std::unique_ptr<Finder> fresh = warm ? nullptr : std::make_unique<Finder>(s, grids);
        Finder& f = warm ? *kept : *fresh;
        const std::size_t before = f.trees();
        for (const point& at : s.drag) {
            latencies.time([&] { return f.query(at); });
            peak = std::max(peak, double(f.cached()));
        }
        trees = double(f.trees() - before);
    }
    for (auto _ : state) {
        std::unique_ptr<Finder> fresh = warm ? nullptr : std::make_unique<Finder>(s, grids);
        Finder& f = warm ? *kept : *fresh;
        for (const point& at : s.drag)
            benchmark::DoNotOptimize(f.query(at));
    }
    report(state, latencies, trees, peak);
}

void BM_NanoflannDrag(benchmark::State& state, std::size_t points, int grids, bool warm)
{
    Scene& s = scene(points);
    std::unique_ptr<Peer> kept = warm ? std::make_unique<Peer>(s) : nullptr;
    if (kept)
        for (const point& at : s.drag)
            kept->query(at, grids);
    Latencies latencies;
    double trees = 0;
    {
        std::unique_ptr<Peer> fresh = warm ? nullptr : std::make_unique<Peer>(s);
        Peer& p = warm ? *kept : *fresh;
        const int before = p.built;
        for (const point& at : s.drag)
            latencies.time([&] { return p.query(at, grids); });
        trees = double(p.built - before);
    }
    for (auto _ : state) {
        std::unique_ptr<Peer> fresh = warm ? nullptr : std::make_unique<Peer>(s);
        Peer& p = warm ? *kept : *fresh;
        for (const point& at : s.drag)
            benchmark::DoNotOptimize(p.query(at, grids));
    }
    report(state, latencies, trees, 0);
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    for (std::size_t n : {std::size_t(1000000), std::size_t(10000000)})
        for (int grids : {1, 3})
            for (bool warm : {false, true})
                bench::pair("Drag/points:" + std::to_string(n) + "/grids:" + std::to_string(grids) +
                                (warm ? "/warm" : "/cold"),
                            {{"finder", [=](benchmark::State& st) { BM_SnapFinderDrag(st, n, grids, warm); }},
                             {"nanoflann", [=](benchmark::State& st) { BM_NanoflannDrag(st, n, grids, warm); }}},
                            [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(3); });
    return bench::run();
}
