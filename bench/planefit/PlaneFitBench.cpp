// The plane fit of a neighbourhood against the peer: the same sums of the normal equations of
// z = a x + b y + c, solved with Eigen's LDLT instead of Cramer's rule, in the same run.
//
// Data: 64 neighbourhoods per size of 10, 50 and 500 points each, taken from a scanned surface in
// projected coordinates (a tilted plane with 2 cm noise, points within 1 m of a centre point that
// is the reference, as the reclassification fits them). Each benchmark fits them in turn, one fit
// per iteration. Before timing, every neighbourhood is fitted by both and the largest coefficient
// difference, relative to the coefficient's size, is reported as "maxdiff"; more than 1e-9 stops
// the benchmark with an error.
#include <fiberarrays/ArrayRef.hpp>
#include <Scanforge/PlanarRegression.hpp>

#include <Eigen/Dense>
#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

constexpr int neighbourhoods = 64;

struct Neighbourhood {
    vector reference;
    std::vector<point> points;
    std::vector<unsigned int> indices; // into the shared positions array
};

struct Data {
    std::vector<Neighbourhood> sets;
    Fiber::ArrayRef<point, 1> positions{Fiber::MultiIndex<1>(0)};
    double maxdiff = 0;
};

// The peer sets up the least-squares problem z = a dx + b dy + c as Eigen does it: the design
// matrix X of rows (dx, dy, 1), the normal equations X'X p = X'z by Eigen's products, solved with
// LDLT. X and z are kept between fits, so no fit allocates.
vector peerFit(const vector& r, const std::vector<point>& points)
{
    static thread_local Eigen::Matrix<double, Eigen::Dynamic, 3> X;
    static thread_local Eigen::VectorXd z;
    const Eigen::Index n = Eigen::Index(points.size());
    X.resize(n, 3);
    z.resize(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const point& p = points[std::size_t(i)];
        X.row(i) << p[0] - r[0], p[1] - r[1], 1.0;
        z[i] = p[2] - r[2];
    }
    Eigen::Matrix3d A;
    A.noalias() = X.transpose() * X;
    const Eigen::Vector3d b = X.transpose() * z;
    const Eigen::Vector3d x = A.ldlt().solve(b);
    return vector(x[0], x[1], x[2]);
}

Data make(std::size_t n)
{
    Data d;
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> disc(-1.0, 1.0), centre(0.0, 500.0);
    std::normal_distribution<double> noise(0.0, 0.02);
    auto surface = [](double x, double y) { return 40.0 + 0.05 * (x - 512000.0) - 0.12 * (y - 5710000.0); };
    std::vector<point> all;
    for (int k = 0; k < neighbourhoods; ++k) {
        Neighbourhood h;
        const double cx = 512000.0 + centre(rng), cy = 5710000.0 + centre(rng);
        h.reference = vector(cx, cy, surface(cx, cy));
        while (h.points.size() < n) {
            const double x = disc(rng), y = disc(rng);
            if (x * x + y * y > 1.0)
                continue;
            h.points.emplace_back(cx + x, cy + y, surface(cx + x, cy + y) + noise(rng));
            h.indices.push_back(unsigned(all.size()));
            all.push_back(h.points.back());
        }
        d.sets.push_back(std::move(h));
    }
    d.positions = Fiber::ArrayRef<point, 1>(Fiber::MultiIndex<1>(all.size()));
    d.positions.elements() = all;

    for (const Neighbourhood& h : d.sets) {
        vector ours(0, 0, 0);
        Scanforge::planarRegression(h.reference, h.points, ours, 0);
        const vector peer = peerFit(h.reference, h.points);
        for (int c = 0; c < 3; ++c)
            d.maxdiff = std::max(d.maxdiff, std::fabs(ours[c] - peer[c]) / std::max(1.0, std::fabs(peer[c])));
    }
    return d;
}

const Data& data(std::size_t n)
{
    static const Data d10 = make(10), d50 = make(50), d500 = make(500);
    return n == 10 ? d10 : n == 50 ? d50 : d500;
}

// One fit per iteration, cycling through the neighbourhoods: the time column is the time per fit.
template <class Fit> void fits(benchmark::State& state, Fit fit)
{
    const Data& d = data(std::size_t(state.range(0)));
    state.counters["maxdiff"] = d.maxdiff;
    if (d.maxdiff > 1e-9) {
        state.SkipWithError("the fits differ from the peer's");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        vector plane = fit(d, d.sets[k]);
        benchmark::DoNotOptimize(plane);
        k = (k + 1) % neighbourhoods;
    }
    state.SetItemsProcessed(state.iterations());
}

// The list form: its signature takes a copy of the list, which the callers pay.
void BM_Scanforge_PointList(benchmark::State& state)
{
    fits(state, [](const Data&, const Neighbourhood& h) {
        vector plane;
        Scanforge::planarRegression(h.reference, h.points, plane, 0);
        return plane;
    });
}

// The index form over the shared positions array: no copy.
void BM_Scanforge_IndexList(benchmark::State& state)
{
    fits(state, [](const Data& d, const Neighbourhood& h) {
        vector plane;
        Scanforge::planarRegression(h.reference, h.indices, d.positions.view(), plane);
        return plane;
    });
}

void BM_Eigen_LDLT(benchmark::State& state)
{
    fits(state, [](const Data&, const Neighbourhood& h) { return peerFit(h.reference, h.points); });
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    bench::pairs("PointList", {{"scanforge", BM_Scanforge_PointList}, {"eigen_ldlt", BM_Eigen_LDLT}}, {10, 50, 500});
    bench::pairs("IndexList", {{"scanforge", BM_Scanforge_IndexList}, {"eigen_ldlt", BM_Eigen_LDLT}}, {10, 50, 500});
    return bench::run();
}
