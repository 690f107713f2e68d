// Throughput of the geodetic transformations against PROJ doing the same transformation, with the
// largest deviation between the two answers over the whole data set. Single-threaded on both sides,
// taking turns. Both transform the whole array: ours through the library's array forms where it has
// them (the inverse projection, the last step of the datum shift) and again by a loop over the
// one-point forms its callers use, elsewhere by that loop only. The transverse Mercator
// runs against both of PROJ's algorithms: the exact one (Poder and Engsager, PROJ's default) and its
// series (+approx, Evenden and Snyder). PROJ transforms in place; its input is copied outside the
// timing.

#include <Scanforge/GeoTransformation.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using Eagle::PhysicalSpace::point;

namespace {

constexpr double degree = 3.14159265358979323846 / 180.0;

// 2^18 points spread over Germany (47°N to 55°N, 6°E to 15°E), 0 to 1000 m high.
std::vector<point> germany()
{
    std::vector<point> points;
    const int side = 512;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            points.emplace_back(6.0 + 9.0 * (i + 0.37) / side, 47.0 + 8.0 * (j + 0.61) / side,
                                1000.0 * ((i * 31 + j * 17) % 101) / 100.0);
    return points;
}

class Proj {
public:
    explicit Proj(const std::string& definition)
        : context_(proj_context_create()), op_(proj_create(context_, definition.c_str()))
    {
        if (!op_)
            throw std::runtime_error("PROJ rejects " + definition);
    }
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
    ~Proj()
    {
        proj_destroy(op_);
        proj_context_destroy(context_);
    }

    // Transforms the points in place, as PROJ's array interface does.
    void transform(PJ_DIRECTION direction, std::vector<point>& points) const
    {
        const std::size_t stride = sizeof(point);
        const std::size_t n = points.size();
        proj_trans_generic(op_, direction, &points[0][0], stride, n, &points[0][1], stride, n, &points[0][2], stride, n,
                           nullptr, 0, 0);
    }

private:
    PJ_CONTEXT* context_;
    PJ* op_;
};

const std::string gk3Proj = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                            "+step +proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel";
const std::string gk3ProjApprox = gk3Proj + " +approx";

// DHDN (Bessel) longitude/latitude/height to ETRS89 (GRS80) with the centre set, as EPSG:1779 writes it
// (position vector: our coordinate-frame rotations negated), the height carried through the shift.
const std::string dhdnProj = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                             "+step +proj=cart +ellps=bessel "
                             "+step +proj=helmert +x=584.8 +y=67 +z=400.3 +rx=0.105 +ry=0.013 +rz=-2.378 "
                             "+s=10.29 +convention=position_vector "
                             "+step +inv +proj=cart +a=6378137 +rf=298.2572221 "
                             "+step +proj=unitconvert +xy_in=rad +xy_out=deg";

// The chain's first and last steps apart.
const std::string besselCartProj = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                                   "+step +proj=cart +ellps=bessel";
const std::string grs80CartProj = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                                  "+step +proj=cart +a=6378137 +rf=298.2572221";

const std::string helmertProj = "+proj=helmert +x=584.8 +y=67 +z=400.3 +rx=0.105 +ry=0.013 +rz=-2.378 "
                                "+s=10.29 +convention=position_vector";

// Largest deviation between two answers: metres for grid or geocentric points, metres on the ground for
// longitude/latitude (heights compared as they are).
double largestDeviation(const std::vector<point>& ours, const std::vector<point>& theirs, bool geographic)
{
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        double dx = ours[i][0] - theirs[i][0];
        double dy = ours[i][1] - theirs[i][1];
        if (geographic) {
            dx *= degree * 6378137.0 * std::cos(ours[i][1] * degree);
            dy *= degree * 6378137.0;
        }
        const double dz = ours[i][2] - theirs[i][2];
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        worst = std::max(worst, std::isnan(d) ? INFINITY : d);
    }
    return worst;
}

struct Comparison {
    std::string name;
    double largestDeviation = 0; // m
};
std::vector<Comparison> comparisons;

// Transforms n points from in to out, as the library's array form or a loop over its one-point form.
using Transform = std::function<void(const point* in, point* out, std::size_t n)>;

template <class One> Transform eachPoint(One one)
{
    return [one](const point* in, point* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = one(in[i]);
    };
}

struct Peer {
    std::string name; // which of PROJ's algorithms
    const Proj* proj;
};

// Registers "<name>/QuonTarn" and "<name>/<peer>" for each peer over the same input, to run in turns,
// after checking every answer.
void compare(const std::string& name, std::vector<point> input, Transform ours, std::vector<Peer> peers,
             PJ_DIRECTION direction, bool geographicOutput)
{
    std::vector<point> mine(input.size());
    ours(input.data(), mine.data(), input.size());
    std::vector<bench::Side> sides;
    sides.push_back({"QuonTarn", [input, ours](benchmark::State& state) {
                         std::vector<point> out(input.size());
                         for (auto _ : state) {
                             ours(input.data(), out.data(), input.size());
                             benchmark::DoNotOptimize(out.data());
                             benchmark::ClobberMemory();
                         }
                         state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
                     }});
    for (const Peer& peer : peers) {
        std::vector<point> theirs = input;
        peer.proj->transform(direction, theirs);
        comparisons.push_back({name + " against " + peer.name, largestDeviation(mine, theirs, geographicOutput)});
        sides.push_back({peer.name, [input, proj = peer.proj, direction](benchmark::State& state) {
                             std::vector<point> out(input.size());
                             for (auto _ : state) {
                                 state.PauseTiming();
                                 std::memcpy(out.data(), input.data(), input.size() * sizeof(point));
                                 state.ResumeTiming();
                                 proj->transform(direction, out);
                                 benchmark::DoNotOptimize(out.data());
                                 benchmark::ClobberMemory();
                             }
                             state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
                         }});
    }
    // One thread each, no input or output: CPU time, which a loaded machine's waits do not blur.
    bench::pair(
        name, sides, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); }, bench::Measure::Cpu);
}

void printDeviations()
{
    std::printf("\n%-48s %22s\n", "transformation", "largest deviation (mm)");
    for (const Comparison& c : comparisons)
        std::printf("%-48s %22.4f\n", c.name.c_str(), c.largestDeviation * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    TransverseMercatorProjectionParameter gk3;
    gk3.GK3();
    Ellipsoid bessel, grs80;
    bessel.Bessel();
    grs80.GRS80();
    HelmertTransformation centre;
    centre.dhdn_centre();

    bench::initialize(argc, argv);
    const Proj gk3Peer(gk3Proj);
    const Proj gk3PeerApprox(gk3ProjApprox);
    const Proj dhdnPeer(dhdnProj);
    const Proj helmertPeer(helmertProj);
    const Proj besselCartPeer(besselCartProj);
    const Proj grs80CartPeer(grs80CartProj);

    const std::vector<point> geographic = germany();
    std::vector<point> grid(geographic.size()), geocentric(geographic.size()), shifted(geographic.size());
    for (std::size_t i = 0; i < geographic.size(); ++i) {
        grid[i] = transverseMercatorProjection(geographic[i], gk3);
        geocentric[i] = ellipsoidalToCartesian(geographic[i], bessel);
        shifted[i] = helmertTransformation(geocentric[i], centre);
    }

    compare("GK3 forward", geographic, eachPoint([&](const point& p) { return transverseMercatorProjection(p, gk3); }),
            {{"PROJ_exact", &gk3Peer}, {"PROJ_approx", &gk3PeerApprox}}, PJ_FWD, false);
    compare(
        "GK3 inverse (array)", grid,
        [&](const point* in, point* out, std::size_t n) { inverseTransverseMercatorProjection(in, out, n, gk3); },
        {{"PROJ_exact", &gk3Peer}, {"PROJ_approx", &gk3PeerApprox}}, PJ_INV, true);
    compare("GK3 inverse (one point)", grid,
            eachPoint([&](const point& p) { return inverseTransverseMercatorProjection(p, gk3); }),
            {{"PROJ_exact", &gk3Peer}, {"PROJ_approx", &gk3PeerApprox}}, PJ_INV, true);
    compare(
        "DHDN to ETRS89 (centre, array)", geographic,
        [&](const point* in, point* out, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = helmertTransformation(ellipsoidalToCartesian(in[i], bessel), centre);
            cartesianToEllipsoidal(out, out, n, grs80);
        },
        {{"PROJ", &dhdnPeer}}, PJ_FWD, true);
    compare("DHDN to ETRS89 (centre, one point)", geographic, eachPoint([&](const point& p) {
                return cartesianToEllipsoidal(helmertTransformation(ellipsoidalToCartesian(p, bessel), centre), grs80);
            }),
            {{"PROJ", &dhdnPeer}}, PJ_FWD, true);
    compare("Helmert (centre)", geocentric, eachPoint([&](const point& p) { return helmertTransformation(p, centre); }),
            {{"PROJ", &helmertPeer}}, PJ_FWD, false);
    compare("geographic to geocentric (Bessel)", geographic,
            eachPoint([&](const point& p) { return ellipsoidalToCartesian(p, bessel); }), {{"PROJ", &besselCartPeer}},
            PJ_FWD, false);
    compare(
        "geocentric to geographic (GRS80, array)", shifted,
        [&](const point* in, point* out, std::size_t n) { cartesianToEllipsoidal(in, out, n, grs80); },
        {{"PROJ", &grs80CartPeer}}, PJ_INV, true);
    compare("geocentric to geographic (GRS80, one point)", shifted,
            eachPoint([&](const point& p) { return cartesianToEllipsoidal(p, grs80); }), {{"PROJ", &grs80CartPeer}},
            PJ_INV, true);

    const int status = bench::run();
    printDeviations();
    return status;
}
