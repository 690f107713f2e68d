// Neighbour counts and relative heights over whole clouds against nanoflann's k-d tree, each side
// building its own index and answering every point in the same OpenMP loop (dynamic schedule, the
// library's chunk sizes), at one thread and at all cores.
//
// Neighbour counts: the library's fragment iterator (box, tree, counts, stored in the field) against
// nanoflann's build and a counting result set (nanoflann takes dist < r², so it is given the next
// double above r² to count dist <= r² like the index). Relative heights and belows: the library's
// window operations against nanoflann radius searches of the window's half-diagonal filtered to the
// window, and against a brute-force loop on a small cloud. Every answer of the peer is compared with
// the library's; a difference stops the benchmark with an error.
//
// Peak memory: the largest growth of live heap bytes during a run, divided by the points (the
// points themselves exist before and are not counted).
#include <fiberarrays/MemArray.hpp>
#include <Scanforge/RelativeHeights.hpp>
#include <Kelbo/Console.hpp>
#include <Scanforge/ComputeNeighbours.hpp>

#include "../common/PointClouds.hpp"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>
#include <omp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Clock = std::chrono::steady_clock;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

// The terrain scan of n points, shown to the library as one fragment of a positions field without
// copying, and the neighbour-count field the library stores into.
struct Fixture {
    std::size_t n = 0;
    bench::Cloud cloud;
    BoxRef box;
    Fiber::FragmentIDCollectionRef ids;
    Fiber::Field::Ref positions, neighbours;
    std::string countsOf; // the configuration whose counts the neighbour field holds
};

Fixture& fixture(std::size_t n)
{
    static Fixture f;
    if (f.n == n)
        return f;
    f = Fixture();
    f.n = n;
    bench::terrainScan(n, f.cloud.pts);
    f.box = BoxRef(new Eagle::BoundingBox);
    for (point const& p : f.cloud.pts)
        f.box->include(p);
    f.ids = Fiber::FragmentIDCollectionRef(new Fiber::FragmentIDCollection);
    f.positions = Fiber::Field::Ref(new Fiber::Field("Positions", f.ids));
    f.neighbours = Fiber::Field::Ref(new Fiber::Field("Neighbours", f.ids));
    const uint64_t count = n;
    Fiber::MemBase::ArrayRef view(static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
        new Fiber::MemArray<1, point>(Fiber::Iterator<point>({count, 1, count, 0, 0}, f.cloud.pts.data()),
                                      Fiber::MultiIndex<1>(count), Fiber::MemBase::ChunkRef(), Fiber::CreatorLink())));
    f.positions->createCreator(view, "scan", 0, Kelbo::Cache::MemCache());
    return f;
}

// Standard output goes nowhere while alive (the iterator's progress lines would break the table).
struct QuietStdout {
    int saved;
    QuietStdout()
    {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

struct Run {
    std::size_t n;
    int dims;
    double k; // neighbours wanted
    int threads;
    std::string pair;
};

// Times the iterations of work(); reports points per second, peak bytes per point and the pair's time.
template <class Work> void timeRuns(benchmark::State& state, Run const& run, Work const& work)
{
    omp_set_num_threads(run.threads);
    Clock::duration spent{};
    long long peak = 0;
    for (auto _ : state) {
        const long long start = bench::startPeak();
        const auto t0 = Clock::now();
        if (!work()) {
            state.SkipWithError("answers differ from the library's");
            return;
        }
        spent += Clock::now() - t0;
        peak = std::max(peak, bench::peakSince(start));
    }
    const double seconds = std::chrono::duration<double>(spent).count() / double(state.iterations());
    state.counters["Mpt/s"] = double(run.n) / seconds / 1e6;
    state.counters["peak B/pt"] = double(peak) / double(run.n);
}

// ---------------------------------------------------------------------------------------------
// Neighbour counts.

std::vector<unsigned short> storedCounts(Fixture const& f)
{
    const Fiber::MemBase::ArrayRef data = f.neighbours->getData(f.ids->findFragmentID("scan"));
    auto const* a = data ? dynamic_cast<Fiber::MemArray<1, unsigned short> const*>(data.getPtrValue()) : nullptr;
    std::vector<unsigned short> out;
    for (uint64_t i = 0; a && i < a->Size()[0]; ++i)
        out.push_back((*a)[i]);
    return out;
}

void BM_CountsLibrary(benchmark::State& state, Run run)
{
    Fixture& f = fixture(run.n);
    const double radius = bench::terrainRadius(run.k);
    timeRuns(state, run, [&] {
        Scanforge::ComputeNeighboursFragmentIterator counter;
        counter.parameters.radius = radius;
        counter.parameters.dimension = run.dims;
        counter.m_neighbours = f.neighbours;
        counter.m_coordinates = f.positions;
        QuietStdout quiet;
        return f.positions->iterate(counter);
    });
    f.countsOf = run.pair;
    const std::vector<unsigned short> counts = storedCounts(f);
    double sum = 0;
    for (unsigned short c : counts)
        sum += c;
    state.counters["neighbours"] = sum / double(counts.size());
}

// Counts the points within the radius, without keeping them.
struct CountWithin {
    double r2;
    std::size_t count = 0;
    void init() {}
    void clear() { count = 0; }
    std::size_t size() const { return count; }
    bool full() const { return true; }
    bool addPoint(double dist, uint32_t)
    {
        count += dist < r2;
        return true;
    }
    double worstDist() const { return r2; }
};

template <int D> std::vector<unsigned short> peerCounts(Fixture const& f, double radius)
{
    const bench::KdTree<D> tree(D, f.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    const double r2 = std::nextafter(radius * radius, HUGE_VAL);
    const unsigned long long n = f.cloud.pts.size();
    std::vector<unsigned short> counts(n);
    const nanoflann::SearchParams params(32, 0, false);
#pragma omp parallel for schedule(dynamic, 50000)
    for (unsigned long long i = 0; i < n; ++i) {
        CountWithin found{r2};
        tree.findNeighbors(found, &f.cloud.pts[i][0], params);
        counts[i] = static_cast<unsigned short>(found.count ? std::min<std::size_t>(found.count - 1, 65535) : 0);
    }
    return counts;
}

void BM_CountsPeer(benchmark::State& state, Run run)
{
    Fixture& f = fixture(run.n);
    const double radius = bench::terrainRadius(run.k);
    // Counts of the library's run of this pair, compared with the peer's first answer.
    std::vector<unsigned short> expected = f.countsOf == run.pair ? storedCounts(f) : std::vector<unsigned short>();
    timeRuns(state, run, [&] {
        std::vector<unsigned short> counts = run.dims == 2 ? peerCounts<2>(f, radius) : peerCounts<3>(f, radius);
        if (expected.empty())
            return true;
        const bool same = counts == expected;
        expected.clear();
        return same;
    });
}

// ---------------------------------------------------------------------------------------------
// Relative heights and belows over windows of half-width h.

// The half-width that holds about k points of the terrain scan.
double halfWidth(double k)
{
    return 0.5 * std::sqrt(k / (16.0 * 1.02));
}

struct Relative {
    std::vector<float> heights;
    std::vector<unsigned char> belows;
    bool operator==(Relative const& o) const { return heights == o.heights && belows == o.belows; }
};

Relative libraryRelative(Fixture const& f, double radius)
{
    const uint64_t n = f.n;
    Relative r{std::vector<float>(n), std::vector<unsigned char>(n)};
    const Fiber::MultiArray<1, point> positions(
        Fiber::Iterator<point>({n, 1, n, 0, 0}, const_cast<point*>(f.cloud.pts.data())), Fiber::MultiIndex<1>(n),
        nullptr);
    Fiber::MultiArray<1, float> heights(Fiber::Iterator<float>({n, 1, n, 0, 0}, r.heights.data()),
                                        Fiber::MultiIndex<1>(n), nullptr);
    Fiber::MultiArray<1, unsigned char> belows(Fiber::Iterator<unsigned char>({n, 1, n, 0, 0}, r.belows.data()),
                                               Fiber::MultiIndex<1>(n), nullptr);
    Fiber::RelativeHeightBox heightBox;
    heightBox.radius = radius;
    Fiber::RelativeBelowsBox belowsBox;
    belowsBox.radius = radius;
    if (!heightBox.compute(heights, positions, f.box) || !belowsBox.compute(belows, positions, f.box))
        r.heights.clear();
    return r;
}

// Both measures of point i from the points j that inWindow(j) enumerates.
template <class Each>
void relativeEntry(std::vector<point> const& pts, std::size_t i, double h, Each const& each, Relative& r)
{
    point const& p = pts[i];
    double lowest = HUGE_VAL;
    std::size_t n = 0, lower = 0;
    each([&](std::size_t j) {
        point const& q = pts[j];
        if (!(p[0] - h <= q[0] && q[0] < p[0] + h && p[1] - h <= q[1] && q[1] < p[1] + h))
            return;
        ++n;
        lower += q[2] < p[2];
        lowest = std::min(lowest, q[2]);
    });
    r.heights[i] = n ? static_cast<float>(p[2] - lowest) : 0.0f;
    r.belows[i] = n ? static_cast<unsigned char>(double(lower) / double(n) * 255.0) : 255;
}

// Like the library, one index and one pass over the points for each of the two measures.
Relative peerRelative(Fixture const& f, double radius)
{
    const double h = static_cast<float>(radius);
    // The window lies within the circle through its corners; a little more for rounding.
    const double r2 = 2.0 * h * h * (1.0 + 1e-9);
    const unsigned long long n = f.n;
    Relative r{std::vector<float>(n), std::vector<unsigned char>(n)};
    for (int measure = 0; measure < 2; ++measure) {
        const bench::KdTree<2> tree(2, f.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
#pragma omp parallel
        {
            std::vector<std::pair<uint32_t, double>> found;
            const nanoflann::SearchParams params(32, 0, false);
#pragma omp for schedule(dynamic, 15000)
            for (unsigned long long i = 0; i < n; ++i) {
                tree.radiusSearch(&f.cloud.pts[i][0], r2, found, params);
                relativeEntry(
                    f.cloud.pts, i, h,
                    [&](auto const& take) {
                        for (auto const& j : found)
                            take(j.first);
                    },
                    r);
            }
        }
    }
    return r;
}

// Every pair, once for each measure.
Relative bruteRelative(Fixture const& f, double radius)
{
    const double h = static_cast<float>(radius);
    const unsigned long long n = f.n;
    Relative r{std::vector<float>(n), std::vector<unsigned char>(n)};
    for (int measure = 0; measure < 2; ++measure) {
#pragma omp parallel for schedule(dynamic, 15000)
        for (unsigned long long i = 0; i < n; ++i)
            relativeEntry(
                f.cloud.pts, i, h,
                [&](auto const& take) {
                    for (std::size_t j = 0; j < n; ++j)
                        take(j);
                },
                r);
    }
    return r;
}

Relative& libraryAnswer()
{
    static Relative answer;
    return answer;
}

void BM_RelativeLibrary(benchmark::State& state, Run run)
{
    Fixture& f = fixture(run.n);
    const double radius = halfWidth(run.k);
    timeRuns(state, run, [&] {
        QuietStdout quiet;
        libraryAnswer() = libraryRelative(f, radius);
        return !libraryAnswer().heights.empty();
    });
}

template <Relative (*Peer)(Fixture const&, double)> void BM_RelativePeer(benchmark::State& state, Run run)
{
    Fixture& f = fixture(run.n);
    const double radius = halfWidth(run.k);
    bool checked = false;
    timeRuns(state, run, [&] {
        const Relative answer = Peer(f, radius);
        if (checked)
            return true;
        checked = true;
        return answer == libraryAnswer();
    });
}

// ---------------------------------------------------------------------------------------------

void registerRuns()
{
    std::vector<int> threadCounts{1}; // and all cores, where there are more
    if (omp_get_num_procs() > 1)
        threadCounts.push_back(omp_get_num_procs());
    auto pairOf = [](std::string const& pair, auto library, auto peer, const char* peerName, Run run) {
        run.pair = pair;
        bench::pair(
            pair,
            {{"library", [=](benchmark::State& s) { library(s, run); }},
             {peerName, [=](benchmark::State& s) { peer(s, run); }}},
            [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1); },
            // One thread: its CPU time, which a loaded machine's waits do not blur.
            run.threads == 1 ? bench::Measure::Cpu : bench::Measure::Wall);
    };
    for (std::size_t n : {std::size_t(1000000), std::size_t(10000000)})
        for (int dims : {2, 3})
            for (double k : {10.0, 100.0})
                for (int threads : threadCounts) {
                    const std::string pair = "Counts/" + std::string(dims == 2 ? "2d" : "3d") + "/" +
                                             std::to_string(n / 1000000) + "M/k" + std::to_string(int(k)) +
                                             "/threads:" + std::to_string(threads);
                    pairOf(pair, BM_CountsLibrary, BM_CountsPeer, "nanoflann", Run{n, dims, k, threads, ""});
                }
    for (double k : {10.0, 100.0})
        for (int threads : threadCounts) {
            const std::string tail = "/k" + std::to_string(int(k)) + "/threads:" + std::to_string(threads);
            pairOf("Relative/10k" + tail, BM_RelativeLibrary, BM_RelativePeer<bruteRelative>, "bruteforce",
                   Run{10000, 2, k, threads, ""});
            pairOf("Relative/1M" + tail, BM_RelativeLibrary, BM_RelativePeer<peerRelative>, "nanoflann",
                   Run{1000000, 2, k, threads, ""});
        }
}

} // namespace

int main(int argc, char** argv)
{
    Kelbo::Console::setSink([](const std::string&) {});
    bench::initialize(argc, argv);
    registerRuns();
    return bench::run();
}
