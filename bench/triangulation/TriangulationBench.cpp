// Footprint triangulation (a sweep into pieces monotone in y, each triangulated in one pass)
// against the peer, CGAL's constrained Delaunay triangulation of the same outline with its inside
// marked, in the same run.
//
// Data: one outline per size, 1e3 to 1e6 corners, on a circle of 300 m in projected coordinates,
// about half of the corners reflex. "Jagged": as digitised footprints are, each corner off the
// circle by up to the spacing of the corners. "Spiky": each corner jumps in or out by up to a
// quarter of the radius, so every ear is a long thin sliver across the band of corners (the hard
// case of ear clipping) and the sweep line crosses a good share of the edges at once.
// "Buildings": 1e2 to 1e5 footprints of 12 corners each, their points in one array as the building
// import holds them, each triangulated by itself. Each iteration triangulates the whole outline (or
// every footprint); the counter "per_vertex" is the time per corner. The two sides take turns, one
// run each per round. Before timing, each side's answer is checked: every triangle
// counter-clockwise, their areas summing to the outline's (relative 1e-9), the peer's n - 2
// triangles and ours as many less the triangles of corners on a straight line, which it leaves out
// (at most one in a thousand); a wrong answer stops the benchmark with an error.
#include <Tornwick/Triangulation.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>

#ifdef QTARN_WITH_CGAL
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#endif

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Tornwick::Point2;
using Tornwick::Triangle;

struct Outline {
    std::vector<Point2> points;
    std::vector<std::vector<unsigned int>> rings;
    double area = 0;
};

enum Shape { Jagged, Spiky };

const Outline& outline(Shape shape, std::size_t n)
{
    static std::vector<std::pair<std::size_t, Outline>> made[2];
    for (const auto& m : made[shape])
        if (m.first == n)
            return m.second;
    Outline o;
    std::mt19937_64 rng(n);
    const double spacing = 2 * M_PI * 300 / double(n);
    std::uniform_real_distribution<double> jump(shape == Jagged ? -spacing : -75, shape == Jagged ? spacing : 0);
    o.rings.resize(1);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * M_PI * double(i) / double(n), r = 300 + jump(rng);
        o.points.push_back({4500000 + r * std::cos(t), 5600000 + r * std::sin(t)});
        o.rings[0].push_back(unsigned(i));
    }
    o.area = Tornwick::doubleSignedArea(o.points, o.rings[0]) / 2;
    made[shape].emplace_back(n, std::move(o));
    return made[shape].back().second;
}

// Footprints of 12 corners, 8 to 12 m off their centres, on a grid of 30 m; their points in one array.
struct Buildings {
    std::vector<Point2> points;
    std::vector<std::vector<std::vector<unsigned int>>> polygons; // each one outline
    double area = 0;
};

const Buildings& buildings(std::size_t n)
{
    static std::vector<std::pair<std::size_t, Buildings>> made;
    for (const auto& m : made)
        if (m.first == n)
            return m.second;
    Buildings b;
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> radius(8, 12);
    for (std::size_t k = 0; k < n; ++k) {
        const double cx = 4500000 + 30.0 * double(k % 1000), cy = 5600000 + 30.0 * double(k / 1000);
        std::vector<unsigned int> ring;
        for (int i = 0; i < 12; ++i) {
            const double t = 2 * M_PI * i / 12, r = radius(rng);
            ring.push_back(unsigned(b.points.size()));
            b.points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
        }
        b.area += Tornwick::doubleSignedArea(b.points, ring) / 2;
        b.polygons.push_back({ring});
    }
    made.emplace_back(n, std::move(b));
    return made.back().second;
}

double area(const Point2& a, const Point2& b, const Point2& c)
{
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

void perVertex(benchmark::State& state, std::size_t n)
{
    state.counters["per_vertex"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Ours(benchmark::State& state, Shape shape)
{
    const std::size_t n = std::size_t(state.range(0));
    const Outline& o = outline(shape, n);
    std::vector<Triangle> triangles;
    // Corners on a straight line go without a triangle of their own.
    if (!Tornwick::triangulatePolygon(o.points, o.rings, triangles) || triangles.size() > n - 2 ||
        triangles.size() < n - 2 - n / 1000) {
        state.SkipWithError("no triangulation of about n - 2 triangles");
        return;
    }
    double sum = 0;
    for (const Triangle& t : triangles) {
        const double a = area(o.points[t[0]], o.points[t[1]], o.points[t[2]]);
        if (!(a > 0)) {
            state.SkipWithError("a triangle turns clockwise");
            return;
        }
        sum += a;
    }
    if (std::abs(sum - o.area) > 1e-9 * o.area) {
        state.SkipWithError("the areas do not sum to the outline's");
        return;
    }
    for (auto _ : state) {
        triangles.clear();
        benchmark::DoNotOptimize(Tornwick::triangulatePolygon(o.points, o.rings, triangles));
        benchmark::DoNotOptimize(triangles.data());
    }
    perVertex(state, n);
}

void OursBuildings(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    const Buildings& b = buildings(n);
    std::vector<Triangle> triangles;
    for (const auto& polygon : b.polygons)
        if (!Tornwick::triangulatePolygon(b.points, polygon, triangles)) {
            state.SkipWithError("a footprint without triangles");
            return;
        }
    double sum = 0;
    for (const Triangle& t : triangles)
        sum += area(b.points[t[0]], b.points[t[1]], b.points[t[2]]);
    if (triangles.size() != 10 * n || std::abs(sum - b.area) > 1e-9 * b.area) {
        state.SkipWithError("the footprints' triangles do not cover them");
        return;
    }
    for (auto _ : state) {
        triangles.clear();
        for (const auto& polygon : b.polygons)
            Tornwick::triangulatePolygon(b.points, polygon, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    perVertex(state, 12 * n);
}

#ifdef QTARN_WITH_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Faces =
    CGAL::Constrained_triangulation_face_base_2<Kernel, CGAL::Triangulation_face_base_with_info_2<int, Kernel>>;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<
    Kernel, CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<Kernel>, Faces>,
    CGAL::Exact_predicates_tag>;

// Triangulates the outline as CGAL's users do for a polygon: its edges as constraints, then the
// faces reached from the infinite one across an odd number of constraints marked inside. Answers the
// inside's area and counts its faces.
double peerTriangulate(const std::vector<Point2>& points, const std::vector<unsigned int>& outline, std::size_t& inside)
{
    CDT cdt;
    std::vector<Kernel::Point_2> ring;
    ring.reserve(outline.size());
    for (unsigned int i : outline)
        ring.emplace_back(points[i][0], points[i][1]);
    cdt.insert_constraint(ring.begin(), ring.end(), true);
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        f->info() = -1;
    std::vector<CDT::Face_handle> front{cdt.infinite_face()}, next;
    cdt.infinite_face()->info() = 0;
    for (int level = 0; !front.empty(); ++level) {
        // Flood each level; a constrained edge leads to the next one.
        while (!front.empty()) {
            const CDT::Face_handle f = front.back();
            front.pop_back();
            for (int i = 0; i < 3; ++i) {
                const CDT::Face_handle g = f->neighbor(i);
                if (g->info() != -1)
                    continue;
                if (cdt.is_constrained(CDT::Edge(f, i))) {
                    next.push_back(g);
                } else {
                    g->info() = level;
                    front.push_back(g);
                }
            }
        }
        for (const CDT::Face_handle& g : next)
            if (g->info() == -1) {
                g->info() = level + 1;
                front.push_back(g);
            }
        next.clear();
    }
    double sum = 0;
    inside = 0;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (f->info() % 2 == 1) {
            const Point2 a = {f->vertex(0)->point().x(), f->vertex(0)->point().y()},
                         b = {f->vertex(1)->point().x(), f->vertex(1)->point().y()},
                         c = {f->vertex(2)->point().x(), f->vertex(2)->point().y()};
            sum += area(a, b, c);
            ++inside;
        }
    return sum;
}

void Peer(benchmark::State& state, Shape shape)
{
    const std::size_t n = std::size_t(state.range(0));
    const Outline& o = outline(shape, n);
    std::size_t inside = 0;
    const double sum = peerTriangulate(o.points, o.rings[0], inside);
    if (inside != n - 2 || std::abs(sum - o.area) > 1e-9 * o.area) {
        state.SkipWithError("the peer's inside is not the outline");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(peerTriangulate(o.points, o.rings[0], inside));
    perVertex(state, n);
}

void PeerBuildings(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    const Buildings& b = buildings(n);
    std::size_t inside = 0, faces = 0;
    double sum = 0;
    for (const auto& polygon : b.polygons) {
        sum += peerTriangulate(b.points, polygon[0], inside);
        faces += inside;
    }
    if (faces != 10 * n || std::abs(sum - b.area) > 1e-9 * b.area) {
        state.SkipWithError("the peer's insides are not the footprints");
        return;
    }
    for (auto _ : state)
        for (const auto& polygon : b.polygons)
            benchmark::DoNotOptimize(peerTriangulate(b.points, polygon[0], inside));
    perVertex(state, 12 * n);
}
#endif

} // namespace

// Ours and CGAL take turns (bench/common/Pairs.hpp), in CPU time; without CGAL ours runs alone.
int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    std::vector<bench::Side> jagged{{"ours", [](benchmark::State& s) { Ours(s, Jagged); }}};
    std::vector<bench::Side> spiky{{"ours", [](benchmark::State& s) { Ours(s, Spiky); }}};
    std::vector<bench::Side> footprints{{"ours", OursBuildings}};
#ifdef QTARN_WITH_CGAL
    jagged.push_back({"cgal", [](benchmark::State& s) { Peer(s, Jagged); }});
    spiky.push_back({"cgal", [](benchmark::State& s) { Peer(s, Spiky); }});
    footprints.push_back({"cgal", PeerBuildings});
#endif
    const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    bench::pairs("Jagged", jagged, {1000, 10000, 100000, 1000000}, ms);
    bench::pairs("Spiky", spiky, {1000, 10000, 100000, 1000000}, ms);
    bench::pairs("Buildings", footprints, {100, 1000, 10000, 100000}, ms);
    return bench::run();
}
