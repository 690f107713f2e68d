// Voxel thinning against PCL's VoxelGrid and ApproximateVoxelGrid on the same cloud: 1e6 and 1e7
// points of a scanned terrain in tiles of 125 m x 125 m (250 000 points each, one fragment per
// tile), voxel sizes 0.1, 0.5 and 1 m.
//
// "Core": the thinning in memory, tile by tile: ours keeps the median point per voxel and fits a
// plane through each voxel's points; PCL's VoxelGrid averages each voxel's points, its
// ApproximateVoxelGrid does the same through a small hash of voxels that flushes on collisions.
// "Entry": the whole call with its files: ours reads the bundle file of the tiles and writes the
// thinned points and their normals into the output bundle file; the peer reads one binary PCD
// file per tile, filters it with VoxelGrid and writes the result as binary PCD.
//
// The grids agree: each tile's lowest corner is a point of its own (below the ground, alone in its
// voxel), so our voxel boundaries lie on that corner plus whole voxels, and PCL gets each tile in
// coordinates relative to that corner, where its boundaries lie on whole voxels from 0. No other
// coordinate lies near a boundary (all are odd multiples of 2^-11 m from the corner), so floats and
// doubles bin alike: the count of PCL's VoxelGrid must equal ours tile by tile, or the run stops
// with an error.
//
// Counters: points/s (CPU time of the one thread each side runs on), "peak MB" (growth of the
// process's peak resident set during one pass), "kept" points, and on PCL's rows "ours/peer", our
// points/s over the peer's (above 1: ours is faster).
#include <Scanforge/VoxelThinning.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Cache.hpp>
#include <Kelbo/StringList.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>
#ifdef QTARN_WITH_PCL
#include <pcl/filters/approximate_voxel_grid.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/io/pcd_io.h>
#include <pcl/point_types.h>
#endif

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

constexpr double TileSide = 125;
constexpr std::size_t TilePoints = 250000;
constexpr int TilesPerRow = 8;

// The process's resident set in kB from /proc/self/status ("VmRSS:", "VmHWM:").
long long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == key) {
            long long kb = 0;
            in >> kb;
            return kb;
        }
    return 0;
}

// The growth of the peak resident set from construction on; the peak is reset at the start.
class PeakResident {
public:
    PeakResident()
    {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        base_ = statusKb("VmRSS:");
    }
    double megabytes() const { return double(statusKb("VmHWM:") - base_) / 1024; }

private:
    long long base_ = 0;
};

// An odd multiple of 2^-11 next to d >= 0.
double offGrid(double d)
{
    return (2 * std::floor(d * 1024) + 1) / 2048;
}

double ground(double x, double y)
{
    return 50.0 + 10.0 * std::sin(x / 37.0) * std::cos(y / 53.0) + 3.0 * std::sin(x / 7.1 + y / 5.3);
}

struct Tile {
    point corner;
    std::vector<point> points; // the corner first
    Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> array;
    point upper; // the box's upper corner
};

// A tile of the scan, in scan-line order at 16 returns per m²: smooth ground with blocks of
// buildings, 5% vegetation returns above the ground, 2% returns repeated exactly.
Tile makeTile(int t)
{
    Tile tile;
    const double x0 = TileSide * (t % TilesPerRow), y0 = TileSide * (t / TilesPerRow);
    std::mt19937_64 rng(100 + t);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1), u(0.0, 1.0), vegetation(0.5, 15.0);
    std::normal_distribution<double> noise(0.0, 0.02);
    tile.points.emplace_back(x0, y0, 0);
    double lowest = HUGE_VAL;
    for (int row = 0; tile.points.size() < TilePoints; row = (row + 1) % 500)
        for (int col = 0; col < 500 && tile.points.size() < TilePoints; ++col) {
            const double px = x0 + 0.125 + 0.25 * col + jitter(rng), py = y0 + 0.125 + 0.25 * row + jitter(rng);
            double z = ground(px, py);
            if ((int(px / 40.0) + int(py / 40.0)) % 5 == 0 && std::fmod(px, 40.0) > 8.0 && std::fmod(py, 40.0) > 8.0)
                z += 8.0;
            z += noise(rng);
            if (u(rng) < 0.05)
                z += vegetation(rng);
            tile.points.emplace_back(x0 + offGrid(px - x0), y0 + offGrid(py - y0), offGrid(z));
            lowest = std::min(lowest, z);
            if (u(rng) < 0.02 && tile.points.size() < TilePoints)
                tile.points.push_back(tile.points.back());
        }
    tile.corner = point(x0, y0, std::floor(lowest) - 1);
    tile.points[0] = tile.corner;
    point hi = tile.corner;
    tile.array = decltype(tile.array)(
        new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(tile.points.size()), Fiber::CreatorLink()));
    for (std::size_t i = 0; i < tile.points.size(); ++i) {
        const point& p = tile.points[i];
        tile.array->view()[Fiber::MultiIndex<1>(i)] = p;
        for (int a = 0; a < 3; ++a)
            hi[a] = std::max(hi[a], p[a]);
    }
    tile.upper = hi;
    return tile;
}

#ifdef QTARN_WITH_PCL
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

// The tile relative to its corner, in PCL's floats (exact: offsets are multiples of 2^-11 below 2^13).
Cloud::Ptr cloudOf(const Tile& tile)
{
    Cloud::Ptr cloud(new Cloud);
    cloud->resize(tile.points.size());
    for (std::size_t i = 0; i < tile.points.size(); ++i) {
        const point& p = tile.points[i];
        (*cloud)[i] =
            pcl::PointXYZ(float(p[0] - tile.corner[0]), float(p[1] - tile.corner[1]), float(p[2] - tile.corner[2]));
    }
    return cloud;
}
#endif

// The cloud of 1e6 or 1e7 points, its bundle file (one fragment per tile) and, with PCL, its tiles'
// PCD files; all in a temporary folder removed at the end.
struct Data {
    std::string dir, bundleFile;
    std::vector<Tile> tiles;
#ifdef QTARN_WITH_PCL
    std::vector<Cloud::Ptr> clouds;
    std::vector<std::string> pcdFiles;
#endif

    explicit Data(std::size_t points)
    {
        char folder[] = "/tmp/voxelbench-XXXXXX";
        if (!::mkdtemp(folder))
            throw std::runtime_error("no temporary folder");
        dir = folder;
        for (int t = 0; t < int(points / TilePoints); ++t)
            tiles.push_back(makeTile(t));
        bundleFile = dir + "/cloud.f5";
        Fiber::BundlePtr bundle(new Fiber::Bundle);
        const Fiber::RepresentationRef rep = (*(*bundle)[0.0])["cloud"]->makeCartesianRepresentation(3, "");
        const Fiber::Field::Ref positions((*rep)[Fiber::FIBER_POSITIONS]);
        for (std::size_t t = 0; t < tiles.size(); ++t)
            positions->createCreator(Fiber::MemBase::ArrayRef(tiles[t].array), "t" + std::to_string(t), 0,
                                     Kelbo::Cache::MemCache());
        if (!bundle->save(bundleFile))
            throw std::runtime_error(bundle->getLastError());
#ifdef QTARN_WITH_PCL
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            clouds.push_back(cloudOf(tiles[t]));
            pcdFiles.push_back(dir + "/t" + std::to_string(t) + ".pcd");
            if (pcl::io::savePCDFileBinary(pcdFiles.back(), *clouds.back()) != 0)
                throw std::runtime_error("cannot write " + pcdFiles.back());
        }
#endif
    }
    ~Data()
    {
        std::filesystem::remove_all(dir);
    }

    std::size_t points() const
    {
        return tiles.size() * TilePoints;
    }
};

// The data of the size, made on first use; the other size's data are dropped first.
Data& data(std::size_t points)
{
    static std::unique_ptr<Data> d;
    if (!d || d->points() != points) {
        d.reset();
        d.reset(new Data(points));
    }
    return *d;
}

// Standard output (the entry's lines per fragment) goes to /dev/null while alive.
class Quiet {
public:
    Quiet()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Quiet()
    {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// Our kept points per tile of each case, for the peer's count check.
std::map<std::string, std::vector<std::size_t>>& ourCounts()
{
    static std::map<std::string, std::vector<std::size_t>> counts;
    return counts;
}

std::size_t total(const std::vector<std::size_t>& counts)
{
    std::size_t sum = 0;
    for (std::size_t c : counts)
        sum += c;
    return sum;
}

std::string caseName(std::size_t points, double voxel)
{
    return std::to_string(points) + "/" + std::to_string(voxel);
}

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The passes of a run: the CPU time of this thread over all of them, and the largest growth of the
// peak resident set during one.
struct Measure {
    double peak = 0, cpu = 0;

    // One pass per iteration; a pass that fails (false) has told the state why and ends the run.
    template <class Pass> bool run(benchmark::State& state, const Pass& pass)
    {
        for (auto _ : state) {
            const double start = threadSeconds();
            const PeakResident resident;
            const bool done = pass();
            peak = std::max(peak, resident.megabytes());
            cpu += threadSeconds() - start;
            if (!done)
                return false;
        }
        return true;
    }
};

// Per pass the points kept of each tile, as thin(t) answers them for tile t; those of the last pass.
template <class Thin>
std::vector<std::size_t> keptPerTile(benchmark::State& state, Measure& measure, std::size_t tiles, const Thin& thin)
{
    std::vector<std::size_t> counts;
    measure.run(state, [&]() {
        counts.clear();
        for (std::size_t t = 0; t < tiles; ++t)
            counts.push_back(thin(t));
        return true;
    });
    return counts;
}

void finish(benchmark::State& state, std::size_t points, std::size_t kept, const Measure& measure)
{
    const double rate = double(points) * double(state.iterations()) / measure.cpu;
    state.counters["points/s"] = rate;
    state.counters["kept"] = double(kept);
    state.counters["peak MB"] = measure.peak;
    bench::seconds(state, measure.cpu / double(state.iterations()));
}

void OursCore(benchmark::State& state)
{
    const std::size_t points = std::size_t(state.range(0));
    const double voxel = double(state.range(1)) / 10;
    const Data& d = data(points);
    Measure measure;
    const std::vector<std::size_t> counts = keptPerTile(state, measure, d.tiles.size(), [&](std::size_t t) {
        const Tile& tile = d.tiles[t];
        const Scanforge::VoxelGrid grid(Eagle::BoundingBox(tile.corner, tile.upper), vector(voxel, voxel, voxel));
        return Scanforge::thinOnVoxelMap(tile.array->view(), TilePoints, grid).selection.size();
    });
    ourCounts()["core/" + caseName(points, voxel)] = counts;
    finish(state, points, total(counts), measure);
}

void OursEntry(benchmark::State& state)
{
    const std::size_t points = std::size_t(state.range(0));
    const double voxel = double(state.range(1)) / 10;
    const Data& d = data(points);
    Kelbo::StringListPtr files(new Kelbo::StringList);
    files->append(d.bundleFile);
    const std::string output = d.dir + "/thinned.f5";
    Measure measure;
    const bool done = measure.run(state, [&]() {
        std::string message;
        {
            const Quiet quiet;
            message =
                Scanforge::reduceSizeOfPointCloud(files, {}, vector(voxel, voxel, voxel), 0, "cloud", 0, output, 0, "",
                                                  Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>());
        }
        if (!message.empty())
            state.SkipWithError(message.c_str());
        return message.empty();
    });
    if (done)
        finish(state, points, 0, measure);
}

#ifdef QTARN_WITH_PCL
template <class Filter> void PclCore(benchmark::State& state)
{
    constexpr bool exact = std::is_same<Filter, pcl::VoxelGrid<pcl::PointXYZ>>::value;
    const std::size_t points = std::size_t(state.range(0));
    const double voxel = double(state.range(1)) / 10;
    const Data& d = data(points);
    Measure measure;
    const std::vector<std::size_t> counts = keptPerTile(state, measure, d.clouds.size(), [&](std::size_t t) {
        Filter filter;
        filter.setInputCloud(d.clouds[t]);
        filter.setLeafSize(float(voxel), float(voxel), float(voxel));
        Cloud out;
        filter.filter(out);
        return out.size();
    });
    const std::string key = "core/" + caseName(points, voxel);
    if (exact && ourCounts().count(key) && ourCounts()[key] != counts) {
        state.SkipWithError("VoxelGrid's points differ in number from our occupied voxels");
        return;
    }
    finish(state, points, total(counts), measure);
}

void PclEntry(benchmark::State& state)
{
    const std::size_t points = std::size_t(state.range(0));
    const double voxel = double(state.range(1)) / 10;
    const Data& d = data(points);
    Measure measure;
    const bool done = measure.run(state, [&]() {
        for (std::size_t t = 0; t < d.pcdFiles.size(); ++t) {
            Cloud::Ptr cloud(new Cloud);
            if (pcl::io::loadPCDFile<pcl::PointXYZ>(d.pcdFiles[t], *cloud) != 0) {
                state.SkipWithError("cannot read a PCD file");
                return false;
            }
            pcl::VoxelGrid<pcl::PointXYZ> filter;
            filter.setInputCloud(cloud);
            filter.setLeafSize(float(voxel), float(voxel), float(voxel));
            Cloud out;
            filter.filter(out);
            if (pcl::io::savePCDFileBinary(d.dir + "/thinned" + std::to_string(t) + ".pcd", out) != 0) {
                state.SkipWithError("cannot write a PCD file");
                return false;
            }
        }
        return true;
    });
    if (done)
        finish(state, points, 0, measure);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    // Ours first in each case, then the peers, in turns; the larger cloud after the smaller, each made once.
    for (const long points : {1000000L, 10000000L})
        for (const long tenths : {1L, 5L, 10L}) {
            const auto setup = [=](benchmark::internal::Benchmark* b) {
                b->Args({points, tenths})->ArgNames({"points", "voxel_dm"})->Unit(benchmark::kMillisecond);
            };
            const std::string name = std::to_string(points / 1000000) + "M/voxel_dm:" + std::to_string(tenths);
            std::vector<bench::Side> core{{"ours", OursCore}}, entry{{"ours", OursEntry}};
#ifdef QTARN_WITH_PCL
            core.push_back({"PCL-VoxelGrid", PclCore<pcl::VoxelGrid<pcl::PointXYZ>>});
            core.push_back({"PCL-ApproximateVoxelGrid", PclCore<pcl::ApproximateVoxelGrid<pcl::PointXYZ>>});
            entry.push_back({"PCL-VoxelGrid-PCD", PclEntry});
#endif
            bench::pair("Core/" + name, core, setup);
            bench::pair("Entry/" + name, entry, setup);
        }
    return bench::run();
}
