// The raster workers give the same planes, ground bands and classes on one thread as on four, and on
// as many threads as cores where every loop is shorter than a chunk and runs on the calling thread.
#include "ClassFields.hpp"
#include "RasterFields.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace rasterfields;
using classfields::Classes;
using classfields::ClassFields;
using classfields::Points;

// More cells per fragment (40000) and points (120000) than one chunk of the loops (25000) takes.
constexpr uint64_t side = 200;

Raster hills(uint64_t side = ::side)
{
    return Raster(
        2, 2, side, side,
        [](uint64_t i, uint64_t j) {
            return float(100 + 3 * std::sin(double(i) / 17) + 2 * std::cos(double(j) / 11) +
                         double((i * 7 + j * 13) % 5) / 10);
        },
        [](uint64_t i, uint64_t j) { return (unsigned char)((i * 31 + j * 17) % 23 == 0 ? 1 + (i + j) % 3 : 0); });
}

// Points over the raster and a little beyond it, near the ground; classes 1, 2 and the constant 7.
void scatter(ClassFields& cloud, uint64_t side = ::side, int count = 120000)
{
    std::mt19937 rng(11);
    const double extent = 2.0 * double(side);
    std::uniform_real_distribution<double> u(-2.0, extent + 2.0), dz(-1.5, 4.0);
    Points points;
    Classes classes;
    for (int k = 0; k < count; ++k) {
        const double x = u(rng), y = u(rng);
        points.emplace_back(Raster::x0 + x, Raster::y0 + y,
                            100 + 3 * std::sin(x / 17) + 2 * std::cos(y / 11) + dz(rng));
        classes.push_back(k % 9 == 0 ? 7 : 1 + k % 2);
    }
    cloud.add("f", points, classes);
}

struct Result {
    std::vector<double> planes; // a, b, c of every cell
    std::vector<float> maxGround, minGround;
    Classes classified;
    std::vector<unsigned char> copied;
};

Result work(uint64_t side = ::side, int count = 120000)
{
    Result r;
    const Raster raster = hills(side);
    EXPECT_TRUE(raster.prepare());
    for (const vector& v : raster.whole<vector>(raster.planes))
        r.planes.insert(r.planes.end(), {v[0], v[1], v[2]});
    r.maxGround = raster.whole<float>(raster.maxGround);
    r.minGround = raster.whole<float>(raster.minGround);

    ClassFields cloud;
    scatter(cloud, side, count);
    for (const int mode : {1, 0}) {
        Scanforge::MapRasterOnPointCloudFragmentIterator m;
        raster.fill(m, mode);
        m.m_classification_field = cloud.classes;
        m.m_rules = {{-0.3, 0.3, 2}, {0.3, 2.5, 5}};
        m.m_parameters.constantclasses = Eagle::MultiRange("7");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(m.apply(cloud.id("f"), cloud.positions->getCreator(cloud.id("f"))));
        testing::internal::GetCapturedStdout();
        if (mode == 1)
            r.classified = cloud.classesOf("f");
    }
    r.copied = raster.whole<unsigned char>(raster.classes);
    return r;
}

TEST(RasterMappingThreads, PlanesBandsAndClassesAreTheSameOnOneAndFourThreads)
{
    const int before = omp_get_max_threads();
    Result results[2];
    const int threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        omp_set_num_threads(threads[k]);
        results[k] = work();
    }
    omp_set_num_threads(before);
    const Result& one = results[0];
    const Result& four = results[1];
    EXPECT_EQ(one.planes, four.planes);
    EXPECT_EQ(one.maxGround, four.maxGround);
    EXPECT_EQ(one.minGround, four.minGround);
    EXPECT_EQ(one.classified, four.classified);
    EXPECT_EQ(one.copied, four.copied);
    // Every outcome occurs: constant, by the first rule, by the second, none; copied classes.
    for (const unsigned char cls : {0, 2, 5, 7})
        EXPECT_GT(classfields::where(one.classified, cls).size(), 1000u) << int(cls);
    EXPECT_GT(classfields::where(one.copied, 5).size(), 1000u);
}

TEST(RasterMappingThreads, FragmentsAndCloudsBelowAChunkGiveTheSameOnOneThreadAndOnAllCores)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const Result one = work(100, 20000); // 10000 cells a fragment, 20000 points
    omp_set_num_threads(std::max(8, omp_get_num_procs()));
    const Result all = work(100, 20000);
    omp_set_num_threads(before);
    EXPECT_EQ(one.planes, all.planes);
    EXPECT_EQ(one.maxGround, all.maxGround);
    EXPECT_EQ(one.minGround, all.minGround);
    EXPECT_EQ(one.classified, all.classified);
    EXPECT_EQ(one.copied, all.copied);
    for (const unsigned char cls : {0, 2, 5, 7})
        EXPECT_GT(classfields::where(one.classified, cls).size(), 100u) << int(cls);
}

} // namespace
