// The point index against nanoflann's k-d tree, on the same points in the same run: building over
// 1 and 10 million points, and radius queries that find about 10 and about 100 neighbours.
//
// Data: a uniform cloud (random order) and a terrain-like scan (scan-line order, vegetation above the
// ground, 2% exact duplicate returns). The octree is compared with a 3-D k-d tree, the quadtree with a
// 2-D one. Every query benchmark first checks the answers of a sample of queries against the peer
// (nanoflann takes dist < r², so it is given the next double above r² to take dist <= r² like the
// index); a mismatch stops the benchmark with an error. Both sides run on one thread and are timed
// in CPU time, which a loaded machine's waits do not blur.
//
// Memory is counted by replacing the global allocation functions: bytes per point is the peak of
// live heap bytes during a build over its start, divided by the points.
#include <Scanforge/OcTree.hpp>
#include <Scanforge/IndexTrees.hpp>

#include "../common/PointClouds.hpp"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
using Eagle::BoundingBox;
using Eagle::PhysicalSpace::point;
using BoxRef = Kelbo::StrongPtr<BoundingBox, Kelbo::InterfaceBase>;

enum class Data { Uniform, Terrain };

struct Config {
    int dims;
    Data data;
    std::size_t n;
    bool operator==(Config const& o) const { return dims == o.dims && data == o.data && n == o.n; }
};

using bench::Cloud;
template <int D> using Peer = bench::KdTree<D>;

template <int D> using Tree =
    std::conditional_t<D == 2, Eagle::QuadTree<unsigned long long>, Eagle::OcTree<unsigned long long>>;

void uniformCloud(int dims, std::size_t n, std::vector<point>& pts)
{
    // Density one point per unit area or volume.
    const double side = dims == 3 ? std::cbrt(double(n)) : std::sqrt(double(n));
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.0, side), h(0.0, 1.0);
    pts.resize(n);
    for (point& p : pts)
        p = point(u(rng), u(rng), dims == 3 ? u(rng) : h(rng));
}

BoxRef boundsOf(std::vector<point> const& pts)
{
    BoxRef box(new BoundingBox);
    for (point const& p : pts)
        box->include(p);
    return box;
}

// The radius that holds about k neighbours at the data's density.
double radiusFor(Config const& c, double k)
{
    const double pi = 3.14159265358979323846;
    if (c.data == Data::Terrain)
        return bench::terrainRadius(k);
    return c.dims == 3 ? std::cbrt(3.0 * k / (4.0 * pi)) : std::sqrt(k / pi);
}

// The points, both indices and the query centres of one configuration, kept while its benchmarks run.
struct Fixture {
    Config config{0, Data::Uniform, 0};
    Cloud cloud;
    BoxRef box;
    std::vector<point> queries;
    Kelbo::StrongPtr<Eagle::QuadTree<unsigned long long>> quad;
    Kelbo::StrongPtr<Eagle::OcTree<unsigned long long>> oct;
    std::unique_ptr<Peer<2>> peer2;
    std::unique_ptr<Peer<3>> peer3;

    void release()
    {
        quad = nullptr;
        oct = nullptr;
        peer2.reset();
        peer3.reset();
    }
};

Fixture& fixture(Config const& c)
{
    static Fixture f;
    if (f.config == c)
        return f;
    f.release();
    f.config = c;
    if (c.data == Data::Uniform)
        uniformCloud(c.dims, c.n, f.cloud.pts);
    else
        bench::terrainScan(c.n, f.cloud.pts);
    f.box = boundsOf(f.cloud.pts);
    std::mt19937_64 rng(3);
    f.queries.resize(100000);
    for (point& q : f.queries)
        q = f.cloud.pts[rng() % c.n];
    return f;
}

// The library's builders: positions inserted in array order with their indices, capacity 64.
template <int D> Kelbo::StrongPtr<Tree<D>> build(Fixture const& f)
{
    const uint64_t n = f.cloud.pts.size();
    const Fiber::MultiArray<1, point> positions(
        Fiber::Iterator<point>({n, 1, n, 0, 0}, const_cast<point*>(f.cloud.pts.data())), Fiber::MultiIndex<1>(n),
        nullptr);
    if constexpr (D == 2)
        return Fiber::createQuadTree<unsigned long long>(positions, n, f.box);
    else
        return Fiber::createOcTree<unsigned long long>(positions, n, f.box);
}

template <int D> Tree<D>& ours(Fixture& f)
{
    if constexpr (D == 2) {
        if (!f.quad.valid())
            f.quad = build<2>(f);
        return *f.quad;
    } else {
        if (!f.oct.valid())
            f.oct = build<3>(f);
        return *f.oct;
    }
}

template <int D> Peer<D>& peer(Fixture& f)
{
    if constexpr (D == 2) {
        if (!f.peer2)
            f.peer2 = std::make_unique<Peer<2>>(2, f.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        return *f.peer2;
    } else {
        if (!f.peer3)
            f.peer3 = std::make_unique<Peer<3>>(3, f.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        return *f.peer3;
    }
}

// ---------------------------------------------------------------------------------------------

// Builds per iteration (make() returns the index; false from check() stops with an error); the
// index is released outside the timing. Counts the peak heap bytes per point of a build.
template <class Make, class Check>
double timeBuilds(benchmark::State& state, std::size_t n, Make const& make, Check const& check)
{
    double perPoint = 0;
    for (auto _ : state) {
        const long long before = bench::startPeak();
        auto index = make();
        state.PauseTiming();
        perPoint = double(bench::peakSince(before)) / double(n);
        if (!check(index))
            state.SkipWithError("points missing from the index");
        index = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));

    return perPoint;
}

template <int D> void BM_BuildIndex(benchmark::State& state, Config c)
{
    Fixture& f = fixture(c);
    f.release();
    state.counters["bytes/pt"] = timeBuilds(
        state, c.n, [&] { return build<D>(f); }, [&](auto const& tree) { return tree->getSize() == c.n; });
}

template <int D> void BM_BuildPeer(benchmark::State& state, Config c)
{
    Fixture& f = fixture(c);
    f.release();
    const double perPoint = timeBuilds(
        state, c.n,
        [&] { return std::make_unique<Peer<D>>(D, f.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)); },
        [&](auto const& index) { return index->size(*index) == c.n; });
    // The peer reads the caller's points at query time; ours keeps its own copy.
    state.counters["bytes/pt"] = perPoint;
    state.counters["+points"] = perPoint + sizeof(point);
}

// Sorted answers of both for the first queries; false on the first difference.
template <int D> bool sameAnswers(Fixture& f, double r, double& meanFound)
{
    Tree<D>& tree = ours<D>(f);
    Peer<D>& kd = peer<D>(f);
    const double r2 = std::nextafter(r * r, HUGE_VAL);
    std::vector<unsigned long long> mine;
    std::vector<std::pair<uint32_t, double>> theirs;
    std::vector<unsigned long long> theirIds;
    std::size_t found = 0;
    const std::size_t checks = 2000;
    for (std::size_t q = 0; q < checks; ++q) {
        mine.clear();
        tree.getEuclideanRangeFine(f.queries[q], r, mine);
        kd.radiusSearch(&f.queries[q][0], r2, theirs, nanoflann::SearchParams(32, 0, false));
        theirIds.clear();
        for (auto const& t : theirs)
            theirIds.push_back(t.first);
        std::sort(mine.begin(), mine.end());
        std::sort(theirIds.begin(), theirIds.end());
        if (mine != theirIds)
            return false;
        found += mine.size();
    }
    meanFound = double(found) / double(checks);
    return true;
}

// Runs one query per iteration, cycling through the query centres; query(centre) returns the count.
template <class Query> void cycleQueries(benchmark::State& state, Fixture const& f, Query const& query)
{
    std::size_t q = 0, found = 0;
    for (auto _ : state) {
        found += query(f.queries[q]);
        if (++q == f.queries.size())
            q = 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

// The list form against the peer's unsorted answer, or (ordered) the map keyed by squared distance
// against the peer's sorted answer.
template <int D, bool Ordered> void BM_RadiusIndex(benchmark::State& state, Config c, double k)
{
    Fixture& f = fixture(c);
    const double r = radiusFor(c, k);
    double mean = 0;
    if (!sameAnswers<D>(f, r, mean)) {
        state.SkipWithError("answers differ from the peer");
        return;
    }
    Tree<D> const& tree = ours<D>(f);
    std::conditional_t<Ordered, std::multimap<double, unsigned long long>, std::vector<unsigned long long>> result;
    cycleQueries(state, f, [&](point const& centre) {
        result.clear();
        tree.getEuclideanRangeFine(centre, r, result);
        return result.size();
    });
    state.counters["neighbours"] = mean;
}

template <int D, bool Ordered> void BM_RadiusPeer(benchmark::State& state, Config c, double k)
{
    Fixture& f = fixture(c);
    const double r = radiusFor(c, k);
    const double r2 = std::nextafter(r * r, HUGE_VAL);
    Peer<D> const& kd = peer<D>(f);
    std::vector<std::pair<uint32_t, double>> result;
    const nanoflann::SearchParams params(32, 0, Ordered);
    cycleQueries(state, f, [&](point const& centre) { return kd.radiusSearch(&centre[0], r2, result, params); });
}

template <int D> void registerConfig(Config c)
{
    const std::string name = std::string(D == 2 ? "quad" : "oct") +
                             (c.data == Data::Uniform ? "/uniform/" : "/terrain/") + std::to_string(c.n / 1000000) +
                             "M";
    auto builds = [&](std::string const& pair, auto index, auto peer) {
        bench::pair(
            pair,
            {{"index", [=](benchmark::State& s) { index(s, c); }},
             {"nanoflann", [=](benchmark::State& s) { peer(s, c); }}},
            [](benchmark::internal::Benchmark* b) {
                b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
            },
            bench::Measure::Cpu);
    };
    auto queries = [&](std::string const& pair, double k, auto index, auto peer) {
        bench::pair(pair,
                    {{"index", [=](benchmark::State& s) { index(s, c, k); }},
                     {"nanoflann", [=](benchmark::State& s) { peer(s, c, k); }}},
                    {}, bench::Measure::Cpu);
    };
    builds("Build/" + name, BM_BuildIndex<D>, BM_BuildPeer<D>);
    for (double k : {10.0, 100.0})
        queries("Radius/" + name + "/k" + std::to_string(int(k)), k, BM_RadiusIndex<D, false>, BM_RadiusPeer<D, false>);
    queries("NearestFirst/" + name + "/k10", 10.0, BM_RadiusIndex<D, true>, BM_RadiusPeer<D, true>);
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    for (std::size_t n : {std::size_t(1000000), std::size_t(10000000)})
        for (Data d : {Data::Uniform, Data::Terrain}) {
            registerConfig<3>(Config{3, d, n});
            registerConfig<2>(Config{2, d, n});
        }
    return bench::run();
}
