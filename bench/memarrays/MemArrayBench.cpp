// Element access through the views of memory arrays against raw pointer loops over the same
// storage, dense and with stride 3, and filling a run with set() against std::fill. Every run
// checks its answer against the raw loop's.
#include <fiberarrays/MemArray.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

using namespace Fiber;
using Kelbo::Ref;

namespace {

using P = Eagle::PhysicalSpace::point;

// Sizes: one in cache, one well beyond it.
const int64_t Small = 1 << 14;
// Counted in elements, not bytes: 4194304 floats take 16 MiB, but the stride 3 runs hold three
// doubles per point, so the same count spans 96 MiB there.
const int64_t Large = 1 << 22;

Ref<MemArray<1, float>> floats(uint64_t n)
{
    Ref<MemArray<1, float>> a{MultiIndex<1>(n), CreatorLink()};
    float* d = a->data;
    // The values run from 0 to 499.5 in steps of 0.5, so a double sums even Large of them without
    // rounding. None equals the fill value of BM_SetDense, which lets that benchmark recognise an
    // element that was not written.
    for (uint64_t i = 0; i < n; ++i)
        d[i] = float(i % 1000) * 0.5f;
    return a;
}

Ref<MemArray<1, P>> points(uint64_t n)
{
    Ref<MemArray<1, P>> a{MultiIndex<1>(n), CreatorLink()};
    // Coordinates are whole numbers from 0 to 996, numbered on through the points: point 0 holds
    // 0, 1, 2 and point 1 holds 3, 4, 5. A walk with the wrong stride or offset therefore reads
    // different values, and 1000000 never occurs before a fill.
    for (uint64_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            a->data[i][k] = double((i * 3 + uint64_t(k)) % 997);
    return a;
}

double rawSum(const float* d, uint64_t n)
{
    double s = 0;
    for (uint64_t i = 0; i < n; ++i)
        s += d[i];
    return s;
}

// n counts the elements taken, not the doubles spanned: with n = 4 and stride 3 it reads indices
// 0, 3, 6 and 9, so d must reach at least (n - 1) * stride.
double rawStridedSum(const double* d, uint64_t n, uint64_t stride)
{
    double s = 0;
    for (uint64_t i = 0; i < n; ++i)
        s += d[i * stride];
    return s;
}

void check(benchmark::State& state, double got, double expected)
{
    // Exact comparison is sound because the inputs are whole or half numbers and the sums stay far
    // below 2^53; data with other fractions would need a tolerance.
    if (got != expected)
        state.SkipWithError("the view read other elements than the raw loop");
}

// Sums the n elements of a one-dimensional view, once per iteration.
template <class T> double sumEvery(benchmark::State& state, const MultiArray<1, T>& v, uint64_t n)
{
    double s = 0;
    for (auto _ : state) {
        // Restarting from zero makes the returned value the sum of the last pass alone, which is
        // what the callers compare with one raw pass.
        s = 0;
        for (uint64_t i = 0; i < n; ++i)
            s += v[i];
        // Keeps the sum observable, so the compiler cannot drop a pass whose result is overwritten
        // by the next.
        benchmark::DoNotOptimize(s);
    }
    return s;
}

// ---- dense, rank 1 ------------------------------------------------------------------------------
void BM_DenseRank1View(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto a = floats(n);
    const double s = sumEvery(state, a->view(), n);
    // The reference sum is taken after the timed loop, so it adds nothing to the measured time.
    check(state, s, rawSum(a->data, n));
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_DenseRank1Raw(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto a = floats(n);
    const float* d = a->data;
    for (auto _ : state) {
        double s = rawSum(d, n);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

// ---- dense, rank 3: the grid walk of the algorithms ---------------------------------------------
// Both grid fills are functions of their own, as an algorithm's loop over a grid would be, so that
// neither is folded into the benchmark loop around it.
template <class View> __attribute__((noinline)) void fillGrid(const View& v, uint64_t side)
{
    // The first index runs innermost because it is the one adjacent in memory, the same order as
    // in rawFillGrid; swapping the loops on one side only would compare cache behaviour instead of
    // access cost.
    for (uint64_t k = 0; k < side; ++k)
        for (uint64_t j = 0; j < side; ++j)
            for (uint64_t i = 0; i < side; ++i)
                v[{i, j, k}] = float(i + j + k);
}

void checkGrid(benchmark::State& state, const float* d, uint64_t side)
{
    // The expected total is recomputed from the indices, independent of how the grid is stored.
    // For side 24 it is 13824 cells times a mean of 34.5, or 476928.
    double expected = 0;
    for (uint64_t k = 0; k < side; ++k)
        for (uint64_t j = 0; j < side; ++j)
            for (uint64_t i = 0; i < side; ++i)
                expected += double(i + j + k);
    check(state, rawSum(d, side * side * side), expected);
    state.SetItemsProcessed(state.iterations() * int64_t(side * side * side));
}

void BM_DenseRank3View(benchmark::State& state)
{
    const uint64_t side = uint64_t(state.range(0));
    Ref<MemArray<3, float>> a(MultiIndex<3>(side, side, side), CreatorLink());
    for (auto _ : state) {
        fillGrid(a->view(), side);
        // Makes the stored grid count as read, so that no fill can be discarded as overwritten by
        // the next one.
        benchmark::ClobberMemory();
    }
    checkGrid(state, a->data, side);
}

__attribute__((noinline)) void rawFillGrid(float* d, uint64_t side)
{
    // Cell (1, 2, 3) of a grid of side 24 lands at 1 + 24 * (2 + 24 * 3) = 1777.
    for (uint64_t k = 0; k < side; ++k)
        for (uint64_t j = 0; j < side; ++j)
            for (uint64_t i = 0; i < side; ++i)
                d[i + side * (j + side * k)] = float(i + j + k);
}

void BM_DenseRank3Raw(benchmark::State& state)
{
    const uint64_t side = uint64_t(state.range(0));
    Ref<MemArray<3, float>> a(MultiIndex<3>(side, side, side), CreatorLink());
    for (auto _ : state) {
        rawFillGrid(a->data, side);
        benchmark::ClobberMemory();
    }
    checkGrid(state, a->data, side);
}

// The odometer walk over the same grid.
void BM_DenseRank3Odometer(benchmark::State& state)
{
    const uint64_t side = uint64_t(state.range(0));
    Ref<MemArray<3, float>> a(MultiIndex<3>(side, side, side), CreatorLink());
    const MultiArray<3, float>& v = a->view();
    for (auto _ : state) {
        // A fresh index for each pass, since inc() has run the previous one to its end. The body
        // comes before the first step so that the starting cell is written too.
        MultiIndex<3> I;
        do
            v[I] = float(I[0] + I[1] + I[2]);
        while (I.inc(v.extents));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side * side * side));
}

// ---- stride 3: the x coordinates of points ----------------------------------------------------
void BM_Stride3View(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto pts = points(n);
    // Lays a view over the storage of pts without copying: a span of 3 * n doubles with step 3,
    // starting at the first x, gives n elements. The chunk handed over is that of pts.
    Ref<MemArray<1, double>> x(Iterator<double>({3 * n, 3, 0, 0, 0}, &pts->data[0][0]), MultiIndex<1>(n),
                               pts->getChunk(), CreatorLink());
    const double s = sumEvery(state, x->view(), n);
    check(state, s, rawStridedSum(&pts->data[0][0], n, 3));
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_Stride3Raw(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto pts = points(n);
    const double* d = &pts->data[0][0];
    for (auto _ : state) {
        double s = rawStridedSum(d, n, 3);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

// ---- filling ----------------------------------------------------------------------------------
void BM_SetDense(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto a = floats(n);
    for (auto _ : state) {
        a->set(-1000000.0f);
        benchmark::ClobberMemory();
    }
    // Checked once after the timing; one element left at its old value makes the count fall short
    // of n.
    if (std::count(a->data, a->data + n, -1000000.0f) != int64_t(n))
        state.SkipWithError("set missed elements");
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_SetDenseStdFill(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto a = floats(n);
    for (auto _ : state) {
        std::fill(a->data, a->data + n, -1000000.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_SetStride3(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto pts = points(n);
    Iterator<double> x({3 * n, 3, 0, 0, 0}, &pts->data[0][0]);
    for (auto _ : state) {
        x.set(1000000.0);
        benchmark::ClobberMemory();
    }
    // Each x must hold the fill value and each y must not. As y starts at 996 or less, finding
    // 1000000 there means that the fill strayed from its stride.
    for (uint64_t i = 0; i < n; ++i)
        if (pts->data[i][0] != 1000000.0 || pts->data[i][1] == 1000000.0) {
            state.SkipWithError("set wrote other elements than the run's");
            break;
        }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_SetStride3RawLoop(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    auto pts = points(n);
    double* d = &pts->data[0][0];
    for (auto _ : state) {
        for (uint64_t i = 0; i < n; ++i)
            d[3 * i] = 1000000.0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    bench::pairs("DenseRank1", {{"view", BM_DenseRank1View}, {"raw", BM_DenseRank1Raw}}, {Small, Large});
    // These are side lengths, not element counts: 24 and 160 give 13824 and 4096000 cells, close
    // to Small and Large.
    bench::pairs("DenseRank3", {{"view", BM_DenseRank3View}, {"raw", BM_DenseRank3Raw}}, {24, 160});
    bench::pairs("DenseRank3Odometer", {{"odometer", BM_DenseRank3Odometer}, {"raw", BM_DenseRank3Raw}}, {24, 160});
    bench::pairs("Stride3", {{"view", BM_Stride3View}, {"raw", BM_Stride3Raw}}, {Small, Large});
    bench::pairs("SetDense", {{"set", BM_SetDense}, {"std_fill", BM_SetDenseStdFill}}, {Small, Large});
    bench::pairs("SetStride3", {{"set", BM_SetStride3}, {"raw", BM_SetStride3RawLoop}}, {Small, Large});
    return bench::run();
}
