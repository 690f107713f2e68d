// Height mapping onto positions against nanoflann's k-d tree, on the same points in the same run: a
// source scan of 1e5, 1e6 or 1e7 points (the terrain of the point-index benchmark) and as many target
// positions on a 0.25 m lattice over the same ground, mapped in x and y (Modus 0, quadtree; peer: a 2-D k-d tree)
// and in space (Modus 1, octree; peer: a 3-D k-d tree), radii 0.25, 0.5, 1 and 2 (MaxRadius 4).
//
// The peer builds its tree over the points in memory and asks knnSearch(k = 1) for every target,
// taking the height as the converter does. The two searches take turns fragment by fragment, so that
// both meet the same load of a shared machine: at the converter's report of each target fragment
// ("Search tree #"), the peer maps the same fragment's targets; the converter's time for a fragment
// runs from the end of that turn to its next report. Both count the first 99 of the 100 fragments of
// targets, in CPU time of the one thread they run on; "ratio" is the peer's time over the
// converter's (above 1: the converter maps more targets per second). The converter's index time runs
// from its first "Fill tree" report to its first "Search tree" report (the source fragments read from
// their file included), the peer's is its tree's build; the whole call (source file read, index,
// search, output file written) is reported in wall time.
//
// Beside the converter, the same search is run over its tree with the map form of the radius query
// (every neighbour within the radius keyed by its squared distance, the first entry taken), which the
// converter's nearest-element query replaces; both must give the same heights.
//
// Every run's heights are checked against the peer: wherever nanoflann's nearest point lies within
// the largest radius tried and no other source point lies at the same distance, the mapped height
// is that point's height as a float; where it lies beyond, the target keeps its height. A mismatch
// stops the benchmark with an error.
#include <Scanforge/MapHeightOnPositions.hpp>

#include "../common/PointClouds.hpp" // with its counting allocation functions

#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>

namespace {

using Eagle::PhysicalSpace::point;
// Phases are timed in CPU time of the calling thread (both sides are single-threaded), so that a
// loaded machine's waits do not count.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

constexpr std::size_t TargetFragments = 100;
constexpr int SourceFragments = 16;
constexpr double SearchRadius = 0.25, MaxRadius = 4, LargestRadius = 2;

double ground(double x, double y)
{
    return 50.0 + 10.0 * std::sin(x / 37.0) * std::cos(y / 53.0) + 3.0 * std::sin(x / 7.1 + y / 5.3);
}

// Source points and as many targets (a square lattice), each size made once and kept while its pair
// takes turns.
struct Data {
    std::string dir, sourceFile;
    bench::Cloud source;
    std::vector<point> targets;
    std::size_t targetsPerFragment = 0;

    explicit Data(std::size_t sourcePoints)
    {
        const auto targetSide = std::size_t(std::lround(std::sqrt(double(sourcePoints))));
        char folder[] = "/tmp/heightbench-XXXXXX";
        if (!::mkdtemp(folder))
            throw std::runtime_error("no temporary folder");
        dir = folder;
        sourceFile = dir + "/source.f5";
        bench::terrainScan(sourcePoints, source.pts);
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const Fiber::RepresentationRef rep = (*(*bundle)[0.0])["cloud"]->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions((*rep)[Fiber::FIBER_POSITIONS]);
        const std::size_t per = (sourcePoints + SourceFragments - 1) / SourceFragments;
        for (int f = 0; f < SourceFragments; ++f)
            positions->createCreator(array(source.pts, f * per, std::min(sourcePoints, (f + 1) * per)),
                                     "f" + std::to_string(f), 0, Kelbo::Cache::MemCache());
        if (!bundle->save(sourceFile))
            throw std::runtime_error(bundle->getLastError());
        for (std::size_t j = 0; j < targetSide; ++j)
            for (std::size_t i = 0; i < targetSide; ++i) {
                const double x = 0.11 + 0.25 * double(i), y = 0.07 + 0.25 * double(j);
                targets.emplace_back(x, y, ground(x, y));
            }
        targetsPerFragment = targets.size() / TargetFragments;
    }
    ~Data() { std::filesystem::remove_all(dir); }

    static Fiber::MemBase::ArrayRef array(const std::vector<point>& list, std::size_t from, std::size_t to)
    {
        auto* a = new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(to - from), Fiber::CreatorLink());
        Fiber::MemBase::ArrayRef ref(a);
        for (std::size_t i = from; i < to; ++i)
            (*a)[Fiber::MultiIndex<1>(i - from)] = list[i];
        return ref;
    }

    // A new bundle of the targets, fragment by fragment, and the arrays it holds.
    Fiber::BundlePtr
    targetBundle(std::vector<Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable>>& arrays) const
    {
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const Fiber::RepresentationRef rep = (*(*bundle)[0.0])["targets"]->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions((*rep)[Fiber::FIBER_POSITIONS]);
        const std::size_t per = targets.size() / TargetFragments;
        arrays.clear();
        for (std::size_t f = 0; f < TargetFragments; ++f) {
            const Fiber::MemBase::ArrayRef a = array(targets, f * per, (f + 1) * per);
            positions->createCreator(a, "t" + std::to_string(f), 0, Kelbo::Cache::MemCache());
            arrays.emplace_back(a);
        }
        return bundle;
    }
};

std::size_t& currentSize()
{
    static std::size_t n = 1000000;
    return n;
}

Data& data()
{
    static std::unique_ptr<Data> d;
    static std::size_t made = 0;
    if (!d || made != currentSize()) {
        d.reset();
        d = std::make_unique<Data>(currentSize());
        made = currentSize();
    }
    return *d;
}

template <class Duration> double seconds(Duration d)
{
    return std::chrono::duration<double>(d).count();
}

template <int D> using Peer = bench::KdTree<D>;

// The peer's nearest point of each target; its squared distance, and whether another lies as near.
template <int D> struct PeerAnswer {
    std::vector<uint32_t> index;
    std::vector<double> d2;
    std::vector<bool> tied;
};

template <int D> const PeerAnswer<D>& peerAnswer()
{
    static PeerAnswer<D> answer;
    static std::size_t made = 0;
    if (!answer.index.empty() && made == currentSize())
        return answer;
    answer = PeerAnswer<D>();
    made = currentSize();
    Data& d = data();
    const Peer<D> tree(D, d.source, nanoflann::KDTreeSingleIndexAdaptorParams(10)); // built here
    for (const point& q : d.targets) {
        uint32_t idx[2];
        double dist[2];
        const std::size_t n = tree.knnSearch(&q[0], 2, idx, dist);
        answer.index.push_back(idx[0]);
        answer.d2.push_back(dist[0]);
        answer.tied.push_back(n == 2 && dist[1] == dist[0]);
    }
    return answer;
}

// Mismatches of mapped heights against the peer's nearest points; checked counts the targets compared.
template <int D>
std::size_t mismatches(const std::vector<Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable>>& arrays,
                       std::size_t& checked)
{
    const PeerAnswer<D>& peer = peerAnswer<D>();
    const Data& d = data();
    std::size_t wrong = 0, k = 0;
    checked = 0;
    for (const auto& a : arrays)
        for (uint64_t i = 0; i < a->Size()[0]; ++i, ++k) {
            const double z = (*a)[Fiber::MultiIndex<1>(i)][2];
            if (peer.tied[k])
                continue;
            ++checked;
            if (peer.d2[k] <= LargestRadius * LargestRadius)
                wrong += z != double(float(d.source.pts[peer.index[k]][2]));
            else
                wrong += z != d.targets[k][2];
        }
    return wrong;
}

// The doubling search through the map form of the radius query over the converter's tree, onto
// copies of the targets; the seconds it took, and false when a height differs from the converter's.
template <class Tree>
bool mapForm(const Tree& tree, const std::vector<Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable>>& mapped,
             double& secondsTaken)
{
    const Data& d = data();
    std::vector<float> z(d.source.pts.size());
    for (std::size_t i = 0; i < z.size(); ++i)
        z[i] = float(d.source.pts[i][2]);
    std::vector<double> result(d.targets.size());
    std::multimap<double, unsigned long long> found;
    const auto start = Clock::now();
    for (std::size_t k = 0; k < d.targets.size(); ++k) {
        result[k] = d.targets[k][2];
        for (double r = SearchRadius;; r *= 2) {
            found.clear();
            tree.getEuclideanRangeFine(d.targets[k], r, found);
            if (!found.empty()) {
                result[k] = double(z[found.begin()->second]);
                break;
            }
            if (!(2 * r < MaxRadius))
                break;
        }
    }
    secondsTaken = seconds(Clock::now() - start);
    std::size_t k = 0;
    for (const auto& a : mapped)
        for (uint64_t i = 0; i < a->Size()[0]; ++i, ++k)
            if ((*a)[Fiber::MultiIndex<1>(i)][2] != result[k])
                return false;
    return true;
}

// The converter's phases from its progress reports, with the peer's turn at each target fragment.
template <int D> class Turns : public Kelbo::LoaderProgress {
public:
    Turns(const Peer<D>& peer, std::vector<double>& z) : peer_(peer), z_(z) {}

    bool progress(const std::string& text, int current, int total) override
    {
        const auto now = Clock::now();
        if (text == "MapHeightsOnPositions, Fill tree #" && current == 0)
            firstFill = now;
        if (text != "MapHeightsOnPositions, Search tree #")
            return true;
        if (current == 0)
            firstSearch = now;
        else
            ours += seconds(now - turnEnd);
        if (current + 1 < total) {
            peerTurn(std::size_t(current));
            turnEnd = Clock::now();
            theirs += seconds(turnEnd - now);
            measured += data().targetsPerFragment;
        }
        return true;
    }

    Clock::time_point firstFill, firstSearch, turnEnd;
    double ours = 0, theirs = 0;
    std::size_t measured = 0;

private:
    void peerTurn(std::size_t fragment)
    {
        const Data& d = data();
        const std::size_t per = d.targetsPerFragment;
        for (std::size_t k = fragment * per; k < (fragment + 1) * per; ++k) {
            uint32_t idx;
            double dist;
            peer_.knnSearch(&d.targets[k][0], 1, &idx, &dist);
            z_[k] = dist <= LargestRadius * LargestRadius ? double(float(d.source.pts[idx][2])) : d.targets[k][2];
        }
    }

    const Peer<D>& peer_;
    std::vector<double>& z_;
};

template <int Modus> void BM_Mapping(benchmark::State& state, std::size_t points)
{
    currentSize() = points;
    Data& d = data();
    constexpr int D = Modus == 0 ? 2 : 3;
    peerAnswer<D>();
    std::vector<Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable>> arrays;
    std::vector<double> peerZ(d.targets.size());
    double ours = 0, theirs = 0, ratio = 0, index = 0, peerIndex = 0, whole = 0, map = 0;
    for (auto _ : state) {
        const auto built = Clock::now();
        const Peer<D> peer(D, d.source, nanoflann::KDTreeSingleIndexAdaptorParams(10)); // built here
        peerIndex += seconds(Clock::now() - built);

        Scanforge::MapHeightOnPositions converter("", "", d.sourceFile, "", false, Modus, SearchRadius, MaxRadius,
                                                  false, 0);
        auto* turns = new Turns<D>(peer, peerZ);
        converter.setProgress(Fiber::ProgressRef(turns));
        converter.setBundle(d.targetBundle(arrays));
        converter.setOutputFileName(d.dir + "/out.f5");
        const auto start = std::chrono::steady_clock::now();
        const std::string message = converter.mapWithPointCloud(0, SourceFragments);
        const auto end = std::chrono::steady_clock::now();
        if (!message.empty()) {
            state.SkipWithError(message.c_str());
            return;
        }
        benchmark::DoNotOptimize(peerZ.data());
        state.SetIterationTime(turns->ours);
        ours += turns->ours / double(turns->measured);
        theirs += turns->theirs / double(turns->measured);
        ratio += turns->theirs / turns->ours;
        index += seconds(turns->firstSearch - turns->firstFill);
        whole += seconds(end - start);

        std::size_t checked = 0;
        if (mismatches<D>(arrays, checked)) {
            state.SkipWithError("heights differ from the peer's nearest points");
            return;
        }
        double mapSeconds = 0;
        const bool same = Modus == 0 ? mapForm(*converter.SourceQuadTree, arrays, mapSeconds)
                                     : mapForm(*converter.SourceOcTree, arrays, mapSeconds);
        if (!same) {
            state.SkipWithError("the map form gives other heights");
            return;
        }
        map += mapSeconds;
        state.counters["heights checked"] = double(checked);
    }
    const double n = double(state.iterations());
    state.counters["targets/s"] = n / ours;
    state.counters["nanoflann targets/s"] = n / theirs;
    state.counters["ratio"] = ratio / n;
    bench::sideSeconds(state, ours / n, theirs / n); // per target
    state.counters["index ms"] = 1e3 * index / n;
    state.counters["nanoflann index ms"] = 1e3 * peerIndex / n;
    state.counters["whole call s"] = whole / n;
    state.counters["map form targets/s"] = double(d.targets.size()) * n / map;
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    for (std::size_t n : {std::size_t(100000), std::size_t(1000000), std::size_t(10000000)}) {
        const std::string size = "/" + std::to_string(n);
        bench::pairWithin(
            "Modus0/quadtree" + size, "converter", "nanoflann2D", [n](benchmark::State& s) { BM_Mapping<0>(s, n); },
            once);
        bench::pairWithin(
            "Modus1/octree" + size, "converter", "nanoflann3D", [n](benchmark::State& s) { BM_Mapping<1>(s, n); },
            once);
    }
    return bench::run();
}
