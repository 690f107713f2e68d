// Normal vectors by distribution tensors: points per second of the tensor method on 1e6 points
// (a plane, a sphere and a terrain), one fragment or 64, at one thread and at all cores. The
// fragments are handed to the threads one at a time, as the file-level entry does. Where PCL is
// installed (install-pcl.sh), its NormalEstimationOMP runs on the same fragments, with the same
// radius and threads, one fragment after another; its run reports the median and 95th-percentile
// angle in degrees between its normals and ours, up to sign.
//
// Every fragment covers an area in proportion to its points (1e4 per square unit), so a radius of
// 0.03 holds about 28 neighbours whatever the split.
#include <Scanforge/NormalVectors.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>
#ifdef QTARN_WITH_PCL
#include <pcl/features/normal_3d_omp.h>
#include <pcl/point_types.h>
#include <pcl/search/kdtree.h>
#endif
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

constexpr int totalPoints = 1000000;
constexpr double radius = 0.03;

enum Shape { Plane, Sphere, Terrain };

// A point of the shape, scaled by s (the side of the fragment's square is 10 s).
point sample(Shape shape, std::mt19937_64& random, double x0, double s)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const double u = unit(random), v = unit(random);
    switch (shape) {
    case Plane:
        return point(x0 + u * 10 * s, v * 10 * s, 0);
    case Sphere: {
        const double z = 2 * u - 1, f = 2 * M_PI * v, r = std::sqrt(1 - z * z);
        return point(x0 + 2.8 * s * r * std::cos(f), 2.8 * s * r * std::sin(f), 2.8 * s * z);
    }
    default:
        return point(x0 + u * 10 * s, v * 10 * s, s * (0.3 * std::sin(u * 7) * std::cos(v * 5) + 0.01 * unit(random)));
    }
}

struct Fragments {
    std::vector<Scanforge::PointArray> points;
    std::vector<Scanforge::BoxRef> boxes;
};

Fragments make(Shape shape, int fragments)
{
    Fragments f;
    std::mt19937_64 random(36);
    const int each = totalPoints / fragments;
    for (int k = 0; k < fragments; ++k) {
        Scanforge::PointArray array(new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(each), Fiber::CreatorLink()));
        point lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
        for (int i = 0; i < each; ++i) {
            // A sphere's fragments are spheres side by side; the others are strips of the surface.
            const point p = sample(shape, random, 20.0 * k, 1 / std::sqrt(double(fragments)));
            array->view()[Fiber::MultiIndex<1>(i)] = p;
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
        f.points.push_back(array);
        f.boxes.emplace_back(new Eagle::BoundingBox(lo, hi));
    }
    return f;
}

// The data of the last configuration asked for, kept while its pair takes turns.
const Fragments& fragmentsOf(Shape shape, int fragments)
{
    static std::pair<Shape, int> made{Plane, 0};
    static Fragments f;
    if (made != std::make_pair(shape, fragments)) {
        f = Fragments();
        f = make(shape, fragments);
        made = {shape, fragments};
    }
    return f;
}

void run(benchmark::State& state, Shape shape, int fragments, int threads)
{
    const Fragments& f = fragmentsOf(shape, fragments);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1)
        for (int k = 0; k < fragments; ++k) {
            const Scanforge::NormalArray normals =
                Scanforge::viaTensorCalculation(f.points[k], f.boxes[k], 3, radius, Fiber::CreatorRef());
            benchmark::DoNotOptimize(normals.getPtrValue());
        }
    }
    omp_set_num_threads(before);
    state.counters["points/s"] =
        benchmark::Counter(double(totalPoints / fragments * fragments), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

#ifdef QTARN_WITH_PCL
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

Cloud::Ptr cloudOf(const Scanforge::PointArray& points)
{
    Cloud::Ptr cloud(new Cloud);
    const uint64_t n = points->Size()[0];
    cloud->resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        const point& p = points->view()[Fiber::MultiIndex<1>(i)];
        (*cloud)[i] = pcl::PointXYZ(float(p[0]), float(p[1]), float(p[2]));
    }
    return cloud;
}

pcl::PointCloud<pcl::Normal>::Ptr peerNormals(const Cloud::Ptr& cloud, int threads)
{
    pcl::NormalEstimationOMP<pcl::PointXYZ, pcl::Normal> estimation(threads);
    estimation.setInputCloud(cloud);
    estimation.setSearchMethod(pcl::search::KdTree<pcl::PointXYZ>::Ptr(new pcl::search::KdTree<pcl::PointXYZ>));
    estimation.setRadiusSearch(radius);
    pcl::PointCloud<pcl::Normal>::Ptr normals(new pcl::PointCloud<pcl::Normal>);
    estimation.compute(*normals);
    return normals;
}

void peer(benchmark::State& state, Shape shape, int fragments, int threads)
{
    const Fragments& f = fragmentsOf(shape, fragments);
    std::vector<Cloud::Ptr> clouds;
    for (const auto& p : f.points)
        clouds.push_back(cloudOf(p));
    for (auto _ : state)
        for (const Cloud::Ptr& cloud : clouds)
            benchmark::DoNotOptimize(peerNormals(cloud, threads).get());
    state.counters["points/s"] =
        benchmark::Counter(double(totalPoints / fragments * fragments), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;

    // Angles on the first fragment, up to sign, where both have a normal; once per configuration.
    static std::set<std::tuple<Shape, int, int>> compared;
    if (!compared.insert({shape, fragments, threads}).second)
        return;
    const Scanforge::NormalArray ours =
        Scanforge::viaTensorCalculation(f.points[0], f.boxes[0], 3, radius, Fiber::CreatorRef());
    const auto theirs = peerNormals(clouds[0], threads);
    std::vector<double> angles;
    for (size_t i = 0; i < theirs->size(); ++i) {
        const vector& a = ours->view()[Fiber::MultiIndex<1>(i)];
        const pcl::Normal& b = (*theirs)[i];
        const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (!(la > 0) || !std::isfinite(b.normal_x))
            continue;
        const double c = std::fabs(a[0] * b.normal_x + a[1] * b.normal_y + a[2] * b.normal_z) / la;
        angles.push_back(std::acos(std::min(1.0, c)) * 180 / M_PI);
    }
    std::sort(angles.begin(), angles.end());
    if (!angles.empty()) {
        state.counters["angle_median"] = angles[angles.size() / 2];
        state.counters["angle_p95"] = angles[angles.size() * 95 / 100];
    }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    const char* names[] = {"plane", "sphere", "terrain"};
    std::vector<int> threadCounts{1}; // and all cores, where there are more
    if (omp_get_num_procs() > 1)
        threadCounts.push_back(omp_get_num_procs());
    for (Shape shape : {Plane, Sphere, Terrain})
        for (int fragments : {1, 64})
            for (int threads : threadCounts) {
                std::vector<bench::Side> sides{
                    {"tensor", [=](benchmark::State& s) { run(s, shape, fragments, threads); }}};
#ifdef QTARN_WITH_PCL
                sides.push_back({"PCL", [=](benchmark::State& s) { peer(s, shape, fragments, threads); }});
#endif
                bench::pair(
                    std::string(names[shape]) + "/fragments:" + std::to_string(fragments) +
                        "/threads:" + std::to_string(threads),
                    sides,
                    [](benchmark::internal::Benchmark* b) {
                        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
                    },
                    // One thread: its CPU time, which a loaded machine's waits do not blur.
                    threads == 1 ? bench::Measure::Cpu : bench::Measure::Wall);
            }
    return bench::run();
}
