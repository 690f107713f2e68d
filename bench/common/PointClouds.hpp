#pragma once
// What the point-cloud benchmarks share: counting of live heap bytes, the synthetic terrain scan, the
// peer's k-d tree and the pairs run in turns (Pairs.hpp). Include it in one source per benchmark executable: it
// replaces the global allocation functions.
#include "Pairs.hpp"

#include <Hoxel/PhysicalSpace.hpp>

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Heap accounting: live bytes and their peak since the last reset, from every thread.

namespace bench {
inline std::atomic<long long> liveBytes{0};
inline std::atomic<long long> peakBytes{0};

inline void* counted(std::size_t n, std::size_t align = 0)
{
    void* p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const long long now = liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

inline void uncounted(void* p) noexcept
{
    if (!p)
        return;
    liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

// Starts a peak measurement; peakSince(start) gives the largest growth of live bytes since.
inline long long startPeak()
{
    const long long now = liveBytes.load();
    peakBytes.store(now);
    return now;
}
inline long long peakSince(long long start)
{
    return peakBytes.load() - start;
}
} // namespace bench

void* operator new(std::size_t n)
{
    return bench::counted(n);
}
void* operator new[](std::size_t n)
{
    return bench::counted(n);
}
void operator delete(void* p) noexcept
{
    bench::uncounted(p);
}
void operator delete[](void* p) noexcept
{
    bench::uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    bench::uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    bench::uncounted(p);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return bench::counted(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return bench::counted(n, std::size_t(a));
}
void operator delete(void* p, std::align_val_t) noexcept
{
    bench::uncounted(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    bench::uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    bench::uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    bench::uncounted(p);
}

namespace bench {

// ---------------------------------------------------------------------------------------------
// A scanned terrain, 16 returns per square metre in scan-line order: smooth ground with blocks of
// buildings, 5% vegetation returns above the ground, and 2% returns repeated exactly.

inline void terrainScan(std::size_t n, std::vector<Eagle::PhysicalSpace::point>& pts)
{
    using Eagle::PhysicalSpace::point;
    const double spacing = 0.25;
    const double side = std::sqrt(double(n)) * spacing;
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1), u(0.0, 1.0), veg(0.5, 15.0);
    std::normal_distribution<double> noise(0.0, 0.02);
    pts.clear();
    pts.reserve(n);
    for (double y = 0.0; pts.size() < n; y += spacing) {
        for (double x = 0.0; x < side && pts.size() < n; x += spacing) {
            const double px = x + jitter(rng), py = y + jitter(rng);
            double z = 50.0 + 10.0 * std::sin(px / 37.0) * std::cos(py / 53.0) + 3.0 * std::sin(px / 7.1 + py / 5.3);
            if ((int(px / 40.0) + int(py / 40.0)) % 5 == 0 && std::fmod(px, 40.0) > 8.0 && std::fmod(py, 40.0) > 8.0)
                z += 8.0;
            z += noise(rng);
            if (u(rng) < 0.05)
                z += veg(rng);
            pts.push_back(point(px, py, z));
            if (u(rng) < 0.02 && pts.size() < n)
                pts.push_back(pts.back());
        }
    }
}

// The horizontal radius that holds about k points of the terrain scan (16.3 returns per m²).
inline double terrainRadius(double k)
{
    return std::sqrt(k / (16.0 * 1.02 * 3.14159265358979323846));
}

// ---------------------------------------------------------------------------------------------
// The peer: nanoflann's k-d tree over the first D coordinates of the points, read in place by index.

struct Cloud {
    std::vector<Eagle::PhysicalSpace::point> pts;
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const { return pts[i][int(d)]; }
    template <class B> bool kdtree_get_bbox(B&) const { return false; }
};

template <int D> using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, D, uint32_t>;

} // namespace bench
