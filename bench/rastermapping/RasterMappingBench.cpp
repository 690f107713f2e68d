// Raster mapping against the same work written directly over whole-raster arrays (the peer), in
// the same run.
//
// Data: a terrain raster of 4 x 4 fragments of 250 x 250 cells (1 M cells, spacing 1 m), smooth hills with 1 cell in 23
// a hole; 1 M points over it, one per cell with jitter, between 1.5 m below and 4 m above the ground, every ninth of
// the constant class 7. The points come in scan-line order (rows along x, a raster fragment change every 250 points) or
// shuffled (nearly every point in another raster fragment than the one before).
//
// Raster: the library's CreateFields and PlanarRegressionAndMinMaxGround over all fragments, against
// a loop over the whole raster's heights and types that fits each ground cell's neighbourhood within
// its fragment by the normal equations with Eigen's LDLT, in the same OpenMP schedule. Mapping:
// the library's mapping worker in mode 1 with two rules, against a loop that locates each point
// directly in whole-raster arrays of the library's planes and bands and applies the same rules.
// Before timing, both sides' answers are compared: planes within 1e-9 (relative), bands and
// classes exactly; any difference stops the benchmark with an error.
#include "RasterFields.hpp"

#include <fiberarrays/ArrayRef.hpp>
#include <Scanforge/MapRasterOnPointCloud.hpp>
#include <Scanforge/PlanarRegression.hpp>

#include "../common/Pairs.hpp"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

constexpr uint64_t fragmentsPerAxis = 4, cellsPerAxis = 250, side = fragmentsPerAxis * cellsPerAxis;
constexpr double x0 = rasterfields::Raster::x0, y0 = rasterfields::Raster::y0;

float heightAt(uint64_t i, uint64_t j)
{
    return float(60 + 8 * std::sin(double(i) / 70) + 5 * std::cos(double(j) / 45) + double((i * 7 + j * 13) % 5) / 20);
}

unsigned char typeAt(uint64_t i, uint64_t j)
{
    return (i * 31 + j * 17) % 23 == 0 ? 1 : 0;
}

template <class T> Fiber::MemBase::ArrayRef arrayOf(const std::vector<T>& values)
{
    Fiber::ArrayRef<T, 1> a(Fiber::MultiIndex<1>(values.size()));
    a.elements() = values;
    return Fiber::MemBase::ArrayRef(a.getArray());
}

// Standard output off while the library's workers write their lines.
struct Quiet {
    std::ostringstream sink;
    std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
    ~Quiet() { std::cout.rdbuf(previous); }
};

// The terrain raster with its fields, and the raster workers' products over it.
struct Terrain : rasterfields::Raster {
    Terrain(uint64_t fragments = fragmentsPerAxis, uint64_t cells = cellsPerAxis)
        : Raster(fragments, fragments, cells, cells, heightAt, typeAt)
    {
    }

    bool prepareQuietly() const
    {
        Quiet quiet;
        return prepare();
    }
};

// ---------------------------------------------------------------------------------------------
// The peer of the raster workers: whole-raster arrays, the fit by Eigen's LDLT.

struct PeerRaster {
    std::vector<vector> planes;
    std::vector<float> maxGround, minGround;
};

vector ldltFit(const vector& r, const point* p, int n)
{
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    for (int k = 0; k < n; ++k) {
        const Eigen::Vector3d x(p[k][0] - r[0], p[k][1] - r[1], 1.0);
        A.noalias() += x * x.transpose();
        b += x * (p[k][2] - r[2]);
    }
    const Eigen::Vector3d s = A.ldlt().solve(b);
    return vector(s[0], s[1], s[2]);
}

PeerRaster peerRaster()
{
    PeerRaster out;
    const uint64_t n = side * side;
    out.planes.assign(n, vector(0, 0, 10001000));
    out.maxGround.assign(n, -1000000.0f);
    out.minGround.assign(n, 1000000.0f);
#pragma omp parallel
    {
        point list[9];
#pragma omp for schedule(dynamic, 25000)
        for (unsigned long long c = 0; c < n; ++c) {
            const uint64_t i = c % side, j = c / side;
            if (typeAt(i, j) != 0)
                continue;
            // The neighbourhood stays within the cell's fragment, as the library's does.
            const uint64_t fi = i / cellsPerAxis * cellsPerAxis, fj = j / cellsPerAxis * cellsPerAxis;
            int k = 0;
            double hi = -1000000.0, lo = 1000000.0;
            for (uint64_t u = std::max(i, fi + 1) - 1; u <= std::min(i + 1, fi + cellsPerAxis - 1); ++u)
                for (uint64_t v = std::max(j, fj + 1) - 1; v <= std::min(j + 1, fj + cellsPerAxis - 1); ++v)
                    if (typeAt(u, v) == 0) {
                        list[k++] = point(x0 + double(u), y0 + double(v), heightAt(u, v));
                        hi = std::max(hi, double(heightAt(u, v)));
                        lo = std::min(lo, double(heightAt(u, v)));
                    }
            if (k >= 3)
                out.planes[c] = ldltFit(vector(x0 + double(i), y0 + double(j), 0), list, k);
            out.maxGround[c] = float(hi);
            out.minGround[c] = float(lo);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The points, the rules and the peer of the mapping.

const Eagle::MultiRange constantClasses("7");
const std::vector<ClassificationRule> rules = {{-0.3, 0.3, 2}, {0.3, 2.5, 5}};

struct Cloud {
    Fiber::FragmentIDCollectionRef ids{new Fiber::FragmentIDCollection};
    Fiber::Field::Ref positions{new Fiber::Field("Positions", ids)};
    Fiber::Field::Ref classes{new Fiber::Field("Classification", ids)};
    std::vector<point> points;
    std::vector<unsigned char> classes0;
    uint64_t changes = 0; // raster fragment changes along the points

    explicit Cloud(bool shuffled)
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> jitter(-0.45, 0.45), dz(-1.5, 4.0);
        for (uint64_t j = 0; j < side; ++j)
            for (uint64_t i = 0; i < side; ++i)
                points.emplace_back(x0 + double(i) + jitter(rng), y0 + double(j) + jitter(rng),
                                    heightAt(i, j) + dz(rng));
        if (shuffled)
            std::shuffle(points.begin(), points.end(), rng);
        for (std::size_t k = 0; k < points.size(); ++k)
            classes0.push_back(k % 9 == 0 ? 7 : 1);
        positions->createCreator(arrayOf(points), "f", 0, Kelbo::Cache::MemCache());
        classes->createCreator(arrayOf(classes0), "f", 0, Kelbo::Cache::MemCache());
        int64_t last = -1;
        for (const point& p : points) {
            const int64_t f = fragmentOf(p);
            changes += f != last;
            last = f;
        }
    }

    static int64_t fragmentOf(const point& p)
    {
        const int64_t i = int64_t(std::floor(p[0] + 0.5 - x0)), j = int64_t(std::floor(p[1] + 0.5 - y0));
        return i / int64_t(cellsPerAxis) + int64_t(fragmentsPerAxis) * (j / int64_t(cellsPerAxis));
    }

    std::vector<unsigned char> classesNow() const
    {
        Kelbo::StrongPtr<Fiber::MemArray<1, unsigned char>, Kelbo::Cacheable> a(
            classes->getData(ids->findFragmentID(std::string("f"))));
        std::vector<unsigned char> out(points.size());
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = (*a)[k];
        return out;
    }
};

void fill(Scanforge::MapRasterOnPointCloudFragmentIterator& m, const Terrain& t, const Cloud& cloud)
{
    t.fill(m, 1);
    m.m_classification_field = cloud.classes;
    m.m_parameters.constantclasses = constantClasses;
    m.m_rules = rules;
}

// Whole-raster arrays of the library's products, read by the peer's mapping.
struct WholeRaster {
    std::vector<point> ground;
    std::vector<unsigned char> classes;
    std::vector<vector> planes;
    std::vector<float> maxGround, minGround;

    explicit WholeRaster(const Terrain& t)
        : ground(t.whole<point>(t.ground)), classes(t.whole<unsigned char>(t.classes)),
          planes(t.whole<vector>(t.planes)), maxGround(t.whole<float>(t.maxGround)),
          minGround(t.whole<float>(t.minGround))
    {
    }
};

void peerMapping(const WholeRaster& w, const std::vector<point>& points, std::vector<unsigned char>& classes)
{
    const unsigned long long n = points.size();
#pragma omp parallel for schedule(dynamic, 25000)
    for (unsigned long long k = 0; k < n; ++k) {
        unsigned char& c = classes[k];
        if (constantClasses.contains(double(c)))
            continue;
        c = 0;
        const point& p = points[k];
        const double qx = p[0] + 0.5 - x0, qy = p[1] + 0.5 - y0;
        if (!(qx >= 0 && qx <= double(side) && qy >= 0 && qy <= double(side)))
            continue;
        const uint64_t i = uint64_t(qx), j = uint64_t(qy);
        if (i >= side || j >= side)
            continue;
        const uint64_t cell = i + side * j;
        if (w.classes[cell] != 2)
            continue;
        const vector r(x0 + double(i), y0 + double(j), 0);
        for (const ClassificationRule& rule : rules)
            Scanforge::mapClassification(rule.lower, rule.upper, w.planes[cell], p, double(w.maxGround[cell]),
                                         double(w.minGround[cell]), w.ground[cell][2], rule.classification, r, c);
    }
}

// ---------------------------------------------------------------------------------------------

struct Data {
    Terrain terrain;
    Cloud scanline{false}, shuffled{true};
    std::string error;

    Data()
    {
        if (!terrain.prepareQuietly())
            error = "the raster workers failed";
        checkRaster();
        const WholeRaster w(terrain);
        for (const Cloud* c : {&scanline, &shuffled})
            checkMapping(w, *c);
    }

    void checkRaster()
    {
        const PeerRaster peer = peerRaster();
        const std::vector<vector> planes = terrain.whole<vector>(terrain.planes);
        if (terrain.whole<float>(terrain.maxGround) != peer.maxGround ||
            terrain.whole<float>(terrain.minGround) != peer.minGround)
            error = "ground bands differ";
        for (std::size_t c = 0; c < planes.size() && error.empty(); ++c)
            for (int k = 0; k < 3; ++k)
                if (!(std::fabs(planes[c][k] - peer.planes[c][k]) <=
                      1e-9 * std::max(1.0, std::fabs(peer.planes[c][k]))))
                    error = "planes differ at cell " + std::to_string(c);
    }

    void checkMapping(const WholeRaster& w, const Cloud& cloud)
    {
        Scanforge::MapRasterOnPointCloudFragmentIterator m;
        fill(m, terrain, cloud);
        {
            Quiet quiet;
            m.apply(cloud.ids->findFragmentID(std::string("f")),
                    cloud.positions->getCreator(cloud.ids->findFragmentID(std::string("f"))));
        }
        std::vector<unsigned char> peer = cloud.classes0;
        peerMapping(w, cloud.points, peer);
        if (cloud.classesNow() != peer && error.empty())
            error = "classes differ";
    }
};

Data& data()
{
    static Data d;
    return d;
}

void RasterWorkers_Library(benchmark::State& state)
{
    const Terrain& t = data().terrain;
    if (!data().error.empty())
        state.SkipWithError(data().error.c_str());
    for (auto _ : state)
        t.prepareQuietly();
    state.counters["Mcells/s"] =
        benchmark::Counter(double(side * side) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["threads"] = omp_get_max_threads();
}

void RasterWorkers_Peer(benchmark::State& state)
{
    if (!data().error.empty())
        state.SkipWithError(data().error.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(peerRaster());
    state.counters["Mcells/s"] =
        benchmark::Counter(double(side * side) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["threads"] = omp_get_max_threads();
}

const Cloud& cloudOf(bool shuffled)
{
    return shuffled ? data().shuffled : data().scanline;
}

void Mapping_Library(benchmark::State& state, bool shuffled)
{
    const Cloud& cloud = cloudOf(shuffled);
    if (!data().error.empty())
        state.SkipWithError(data().error.c_str());
    Scanforge::MapRasterOnPointCloudFragmentIterator m;
    fill(m, data().terrain, cloud);
    const Fiber::FragmentIDRef id = cloud.ids->findFragmentID(std::string("f"));
    const Fiber::CreatorRef positions = cloud.positions->getCreator(id);
    Quiet quiet;
    for (auto _ : state)
        m.apply(id, positions);
    state.counters["Mpts/s"] =
        benchmark::Counter(double(cloud.points.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["changes"] = double(cloud.changes);
}

void Mapping_Peer(benchmark::State& state, bool shuffled)
{
    const Cloud& cloud = cloudOf(shuffled);
    if (!data().error.empty())
        state.SkipWithError(data().error.c_str());
    const WholeRaster w(data().terrain);
    std::vector<unsigned char> classes = cloud.classes0;
    for (auto _ : state) {
        peerMapping(w, cloud.points, classes);
        benchmark::ClobberMemory();
    }
    state.counters["Mpts/s"] =
        benchmark::Counter(double(cloud.points.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["changes"] = double(cloud.changes);
}

// The raster workers alone at all cores against one thread, over rasters of f x f fragments of c x c
// cells: splitting a fragment's cells among threads has to pay for itself at every size.
void RasterWorkers_Threads(benchmark::State& state, uint64_t fragments, uint64_t cells, int threads)
{
    static std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<Terrain>> terrains;
    auto& t = terrains[{fragments, cells}];
    if (!t)
        t = std::make_unique<Terrain>(fragments, cells);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (auto _ : state)
        if (!t->prepareQuietly())
            state.SkipWithError("the raster workers failed");
    omp_set_num_threads(before);
    state.counters["cells"] = double(fragments * fragments * cells * cells);
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    const auto wall = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    bench::pair("RasterWorkers", {{"library", RasterWorkers_Library}, {"peer", RasterWorkers_Peer}}, wall);
    for (long shuffled : {0L, 1L})
        bench::pair(std::string("Mapping/") + (shuffled ? "shuffled" : "scanline"),
                    {{"library", [=](benchmark::State& s) { Mapping_Library(s, shuffled != 0); }},
                     {"peer", [=](benchmark::State& s) { Mapping_Peer(s, shuffled != 0); }}},
                    wall);
    const int cores = omp_get_num_procs();
    // 1e3, 1e4, 1e5 and 1e6 cells, in one fragment up to 1e4
    const std::pair<uint64_t, uint64_t> sizes[] = {{1, 32}, {1, 100}, {2, 158}, {4, 250}};
    for (const auto& [fragments, cells] : sizes)
        if (cores > 1)
            bench::pair("RasterWorkers/cells:" + std::to_string(fragments * fragments * cells * cells),
                        {{"threads:" + std::to_string(cores),
                          [=](benchmark::State& s) { RasterWorkers_Threads(s, fragments, cells, cores); }},
                         {"threads:1", [=](benchmark::State& s) { RasterWorkers_Threads(s, fragments, cells, 1); }}},
                        wall);
    return bench::run();
}
