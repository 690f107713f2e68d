// Normal vectors by distribution tensors: the Jacobi decomposition against Eigen's solver, and the
// normals of lattices, lines and spheres. Lattices are dyadic, so their tensors are exact.
#include <Garbix/Bundle.hpp>
#include <Scanforge/PointDistributionTensor.hpp>
#include <objectmodel/Chunk.hpp>
#include <Scanforge/NormalVectors.hpp>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

// Builds a new array on each call, so a test that changes or drops one leaves the list and other
// arrays alone.
Scanforge::PointArray pointsOf(const std::vector<point>& list)
{
    Scanforge::PointArray points(
        new Fiber::MemArray<1, point>(Fiber::MultiIndex<1>(list.size()), Fiber::CreatorLink()));
    for (size_t i = 0; i < list.size(); ++i)
        points->view()[Fiber::MultiIndex<1>(i)] = list[i];
    return points;
}

Scanforge::BoxRef boxOf(const std::vector<point>& list)
{
    // Starts from the first point and so needs a list that is not empty. Starting from zero would
    // stretch the box to the origin for points that lie away from it.
    point lo = list.front(), hi = list.front();
    for (const point& p : list)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    return Scanforge::BoxRef(new Eagle::BoundingBox(lo, hi));
}

std::vector<vector> normalsOf(const std::vector<point>& list, int dimension, double radius)
{
    // The creator is null here: the tensor method gets all it needs from the points and the box.
    const Scanforge::NormalArray normals =
        Scanforge::viaTensorCalculation(pointsOf(list), boxOf(list), dimension, radius, Fiber::CreatorRef());
    // A null result becomes an empty vector, so tests that read a single normal depend on there
    // being one for each point.
    std::vector<vector> result;
    if (normals)
        for (size_t i = 0; i < list.size(); ++i)
            result.push_back(normals->view()[Fiber::MultiIndex<1>(i)]);
    return result;
}

// A horizontal square lattice of side k and spacing h at height z.
std::vector<point> lattice(int k, double h, double z = 0)
{
    // Point (i, j) has index i * k + j, so the centre of a 9 x 9 lattice is 4 * 9 + 4.
    std::vector<point> list;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            list.emplace_back(i * h, j * h, z);
    return list;
}

TEST(SymmetricEigenTest, AgreesWithEigenOnRandomSymmetricMatrices)
{
    // A fixed seed gives the same matrices on each run, so a failing m can be repeated.
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> value(-10, 10);
    for (int m = 0; m < 1000; ++m) {
        SCOPED_TRACE(m);
        Eagle::LowerTriangular<3, double> a;
        Eigen::Matrix3d e;
        // One value goes to the packed triangle and to both halves of the Eigen matrix, so the two
        // solvers see the same symmetric matrix. Every third one is scaled by 1e-6 to try small
        // entries.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c <= r; ++c)
                e(r, c) = e(c, r) = a(r, c) = value(random) * (m % 3 == 0 ? 1e-6 : 1);
        // Errors are measured against the size of the matrix, so the scaled ones are held to the
        // same relative accuracy as the others.
        const double norm = e.norm();
        Eagle::Quadratic<3, double> q;
        Eagle::Row<3, double> l;
        Eagle::UnsortedEigenVectors<3, double>(a, q, l, 1e-10);
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(e);
        // The values come back unsorted, while Eigen gives them in ascending order, so a copy is
        // sorted. The originals stay in place because l[k] belongs to row k of q.
        std::vector<double> ours = {l[0], l[1], l[2]};
        std::sort(ours.begin(), ours.end());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ours[k], solver.eigenvalues()[k], 1e-9 * norm);
        // Each row is an eigenvector of its value, and the rows are orthonormal.
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector3d v(q[k][0], q[k][1], q[k][2]);
            // Holds for v and for -v alike, so the sign of an eigenvector is left open.
            EXPECT_NEAR((e * v - l[k] * v).norm(), 0, 1e-9 * norm);
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(v.dot(Eigen::Vector3d(q[j][0], q[j][1], q[j][2])), j == k ? 1 : 0, 1e-12);
        }
    }
}

TEST(SymmetricEigenTest, DiagonalMatrixIsLeftInStorageOrder)
{
    // The six numbers are the packed triangle, row by row: (0,0), (1,0), (1,1), (2,0), (2,1),
    // (2,2). The diagonal is therefore 3, 1, 2, an order that sorting either way would change.
    Eagle::LowerTriangular<3, double> a{{3, 0, 1, 0, 0, 2}};
    Eagle::Quadratic<3, double> q;
    Eagle::Row<3, double> l;
    Eagle::UnsortedEigenVectors<3, double>(a, q, l, 1e-10);
    EXPECT_EQ(l[0], 3);
    EXPECT_EQ(l[1], 1);
    EXPECT_EQ(l[2], 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(q[r][c], r == c ? 1 : 0);
}

TEST(SymmetricEigenTest, IndexTableIsSymmetricAndPacked)
{
    const auto& t = Eagle::LowerTriangular<3, double>::index();
    // For c <= r the place is r (r + 1) / 2 + c, so (2, 1) is 3 + 1 = 4. The upper half mirrors
    // it, and (1, 2) is 4 too.
    const uint32_t expected[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t[r][c], expected[r][c]);
}

TEST(PointDistributionTensorTest, CloseNeighboursAreSkippedAndTheLimitHolds)
{
    const std::vector<point> list = {point(0, 0, 0), point(0.005, 0, 0), point(1, 0, 0), point(0, 2, 0)};
    const Scanforge::PointArray points = pointsOf(list);
    // The keys are squared distances from point 0 and the values are indices into the list. The
    // point itself and the one 0.005 away are to be skipped.
    const std::multimap<double, unsigned long long> neighbours = {
        {0, 0}, {0.000025, 1}, {1, 2}, {4, 3}, {std::nan(""), 1}};
    const auto all = Fiber::PointCloud::computePointDistributionTensor<5>(neighbours, points->view(),
                                                                          Fiber::MultiIndex<1>(0), 10ull, 1.0);
    // Two neighbours remain, at offsets (1, 0, 0) and (0, 2, 0). Their squares are averaged: xx is
    // 1 / 2 = 0.5 and yy is 4 / 2 = 2, at places 0 and 2 of the packed triangle.
    const double expected[6] = {0.5, 0, 2, 0, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(all.entries[k], expected[k]) << k;
    const auto first = Fiber::PointCloud::computePointDistributionTensor<5>(neighbours, points->view(),
                                                                            Fiber::MultiIndex<1>(0), 1ull, 1.0);
    // With a limit of 1 the nearest kept neighbour stands alone, giving xx = 1 and yy = 0. The
    // skipped ones do not use up the limit, or nothing would be left.
    EXPECT_EQ(first.entries[0], 1);
    EXPECT_EQ(first.entries[2], 0);
}

TEST(TensorNormalTest, SixPointsGiveZerosAndSevenAreComputed)
{
    // All points lie in the plane z = 0, and a radius of 10 takes in the whole list from each of
    // them, so the number of points decides the outcome.
    std::vector<point> list = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0),
                               point(1, 1, 0), point(2, 0, 0), point(2, 1, 0)};
    for (const vector& n : normalsOf(list, 3, 10))
        EXPECT_TRUE(n[0] == 0 && n[1] == 0 && n[2] == 0);
    list.emplace_back(2, 2, 0);
    const auto normals = normalsOf(list, 3, 10);
    ASSERT_EQ(normals.size(), 7u);
    // The height equals the whole length just when x and y vanish. The length itself is left open,
    // because it depends on how planar the neighbourhood is.
    EXPECT_NEAR(std::fabs(normals[0][2]), std::hypot(normals[0][0], normals[0][1], normals[0][2]), 1e-12);
    EXPECT_GT(std::fabs(normals[0][2]), 0);
}

TEST(TensorNormalTest, InnerLatticePointPointsStraightUp)
{
    const std::vector<point> list = lattice(9, 0.25, 3);
    for (int dimension : {2, 3}) {
        SCOPED_TRACE(dimension);
        // At spacing 0.25 the radius 0.6 takes in offsets such as (2, 1), about 0.559 away, but
        // not (2, 2) at about 0.707. The centre is 1.0 from each edge, so its neighbourhood is
        // complete and symmetric, and the exact comparison below can hold.
        const vector n = normalsOf(list, dimension, 0.6)[4 * 9 + 4];
        EXPECT_EQ(n[0], 0);
        EXPECT_EQ(n[1], 0);
        EXPECT_EQ(n[2], 1);
    }
}

TEST(TensorNormalTest, TiltedLatticeGivesThePlaneDirectionScaledByPlanarity)
{
    // The lattice turned about the x axis: z = 0.75 y, within a radius that keeps the
    // neighbourhood of the centre symmetric.
    std::vector<point> list;
    // 0.8 and 0.6 are the cosine and sine of one angle, so distances stay the same and the spacing
    // is still 0.25.
    for (const point& p : lattice(9, 0.25))
        list.emplace_back(p[0], p[1] * 0.8, p[1] * 0.6);
    const vector n = normalsOf(list, 3, 0.6)[4 * 9 + 4];
    const double length = std::hypot(n[0], n[1], n[2]);
    EXPECT_NEAR(length, 1, 1e-9); // the neighbourhood is isotropic in the plane
    EXPECT_NEAR(std::fabs(n[0]), 0, 1e-9);
    EXPECT_NEAR(std::fabs(n[1] / length), 0.6, 1e-9);
    EXPECT_NEAR(std::fabs(n[2] / length), 0.8, 1e-9);
    // The plane z = 0.75 y has the normal (0, -0.6, 0.8) or its opposite. Either is accepted, as
    // long as y and z have opposite signs.
    EXPECT_LT(n[1] * n[2], 0);
}

TEST(TensorNormalTest, LineGivesZero)
{
    std::vector<point> list;
    for (int i = 0; i < 20; ++i)
        list.emplace_back(i * 0.5, 1, 2);
    // The radius reaches two points on each side, all on one line. Many planes hold a line, so
    // there is no direction to give, and the vector must be exactly zero.
    const auto normals = normalsOf(list, 3, 1.1);
    for (const vector& n : normals)
        EXPECT_TRUE(n[0] == 0 && n[1] == 0 && n[2] == 0);
}

TEST(TensorNormalTest, SphereNormalsAreRadial)
{
    std::vector<point> list;
    const double pi = std::acos(-1.0);
    // i stops short of 0 and 60, the poles, where all 120 points of a ring would fall together.
    for (int i = 1; i < 60; ++i)
        for (int j = 0; j < 120; ++j) {
            const double t = pi * i / 60, f = 2 * pi * j / 120;
            list.emplace_back(10 * std::sin(t) * std::cos(f), 10 * std::sin(t) * std::sin(f), 10 * std::cos(t));
        }
    const auto normals = normalsOf(list, 3, 1.5);
    for (size_t i = 0; i < list.size(); i += 97) {
        const vector& n = normals[i];
        const double length = std::hypot(n[0], n[1], n[2]);
        // Fatal, because the cosine below divides by the length.
        ASSERT_GT(length, 0.5) << i;
        // The sphere has radius 10 about the origin, so a point's own position is the radial
        // direction, with length 10. The absolute value accepts normals pointing in or out, up to
        // 5 degrees off.
        const double cosine = std::fabs(n[0] * list[i][0] + n[1] * list[i][1] + n[2] * list[i][2]) / (length * 10);
        EXPECT_GT(cosine, std::cos(5 * pi / 180)) << i;
    }
}

TEST(TensorNormalTest, MissingPointsOrBoxGiveNull)
{
    // The list and its box are fine, so each call fails for the one argument that is null.
    const std::vector<point> list = lattice(3, 1);
    EXPECT_FALSE(Scanforge::viaTensorCalculation(Scanforge::PointArray(), boxOf(list), 3, 1, Fiber::CreatorRef()));
    EXPECT_FALSE(Scanforge::viaTensorCalculation(pointsOf(list), Scanforge::BoxRef(), 3, 1, Fiber::CreatorRef()));
}

// Points (i, i^2 mod 7, plane(i, i^2 mod 7)), marked as Hilbert-sorted with the given chunk.
struct HilbertCase {
    std::vector<point> list;
    Fiber::CreatorRef creator;
};

HilbertCase hilbertCase(int n, double a, double b, const Kelbo::Attributes::chunk_ref_t& sorting)
{
    HilbertCase c;
    for (int i = 0; i < n; ++i) {
        // y runs through 0, 1, 4, 2, 2, 4, 1 and repeats. This keeps neighbouring points off a
        // common line, which would leave the fitted plane undetermined.
        const double x = i, y = (i * i) % 7;
        c.list.emplace_back(x, y, a * x + b * y + 2);
    }
    // The creator gets an array of its own, separate from the one that hilbertNormals passes as
    // the points. It serves here to carry the mark.
    c.creator = Fiber::CreatorRef(new Fiber::ArrayCreator(Fiber::MemBase::ArrayRef(pointsOf(c.list))));
    if (sorting)
        c.creator->setAttribute("SortingMethod", sorting);
    return c;
}

Kelbo::Attributes::chunk_ref_t sortedAs(unsigned int value)
{
    return Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<unsigned int>(Kelbo::ChunkFill, 1, value));
}

std::vector<vector> hilbertNormals(const HilbertCase& c)
{
    // The box is null in these tests, and the method still gives normals. A null result turns into
    // an empty vector, which the tests read as no normals made.
    const Scanforge::NormalArray normals =
        Scanforge::viaHilbertSortedPoints(pointsOf(c.list), Scanforge::BoxRef(), 3, 1, c.creator);
    std::vector<vector> result;
    if (normals)
        for (size_t i = 0; i < c.list.size(); ++i)
            result.push_back(normals->view()[Fiber::MultiIndex<1>(i)]);
    return result;
}

bool isDown(const vector& n)
{
    // Compared exactly: this is the fixed value for points without a fit, not a computed one.
    return n[0] == 0 && n[1] == 0 && n[2] == -1;
}

TEST(HilbertNormalTest, TenPointsPointDownAndElevenFitTheFirst)
{
    for (const vector& n : hilbertNormals(hilbertCase(10, 0.5, 0.25, sortedAs(1))))
        EXPECT_TRUE(isDown(n));
    // The last ten points have no fit of their own. Ten points therefore all stay at (0, 0, -1),
    // and with eleven just index 0 is fitted.
    const auto normals = hilbertNormals(hilbertCase(11, 0.5, 0.25, sortedAs(1)));
    ASSERT_EQ(normals.size(), 11u);
    EXPECT_FALSE(isDown(normals[0]));
    for (size_t i = 1; i < 11; ++i)
        EXPECT_TRUE(isDown(normals[i])) << i;
}

TEST(HilbertNormalTest, PlaneNormalsAreRoundedDownAndNormalised)
{
    // Slopes mid-way between hundredths, so that the fit's last bit cannot move them across one:
    // they round down to (0.5, 0.25, -1).
    const auto normals = hilbertNormals(hilbertCase(30, 0.505, 0.255, sortedAs(1)));
    ASSERT_EQ(normals.size(), 30u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // The length of (0.5, 0.25, -1) is the root of 1.3125, about 1.145644, and 0.5 divided by
        // it is 0.436436.
        EXPECT_NEAR(normals[i][0], 0.436436, 1e-6);
        EXPECT_NEAR(normals[i][1], 0.218218, 1e-6);
        EXPECT_NEAR(normals[i][2], -0.872872, 1e-6);
    }
    // Again the last ten of the list, here 20 to 29, point straight down.
    for (size_t i = 20; i < 30; ++i)
        EXPECT_TRUE(isDown(normals[i])) << i;

    // -0.005 lies between hundredths: it goes down to -0.01.
    const auto slight = hilbertNormals(hilbertCase(11, -0.005, 0, sortedAs(1)));
    ASSERT_EQ(slight.size(), 11u);
    // Dividing by the downward part undoes the normalisation and leaves the slope. Cutting towards
    // zero would give 0 here instead of -0.01.
    EXPECT_NEAR(slight[0][0] / -slight[0][2], -0.01, 1e-12);
}

TEST(HilbertNormalTest, UnmarkedPointsGiveNoNormals)
{
    // A chunk that is there but holds no value, so there is no first element to read the mark
    // from.
    const Kelbo::Attributes::chunk_ref_t empty(new Kelbo::Chunk<unsigned int>(0, false));
    const Kelbo::Attributes::chunk_ref_t doubles(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, 1.0));
    struct Case {
        const char* label;
        Kelbo::Attributes::chunk_ref_t sorting;
    };
    // The chunk of doubles holds 1.0, the right number in the wrong type, and must not count as a
    // mark either.
    const Case cases[] = {{"no attribute", {}}, {"value 2", sortedAs(2)}, {"empty chunk", empty}, {"doubles", doubles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Twelve points are enough for two fits, and even too few points would give downward
        // normals, so an empty result can come just from the mark.
        EXPECT_TRUE(hilbertNormals(hilbertCase(12, 0.5, 0.25, c.sorting)).empty());
    }
    // The creator is properly marked, so the missing points alone lead to null.
    EXPECT_FALSE(Scanforge::viaHilbertSortedPoints(Scanforge::PointArray(), Scanforge::BoxRef(), 3, 1,
                                                   hilbertCase(12, 0, 0, sortedAs(1)).creator));
}

} // namespace
