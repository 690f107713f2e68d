/*
 * Computes a normal for the points of point clouds stored in bundle files and writes it back as a
 * field beside the positions. The entry function checks its arguments and takes the files in turn:
 * a grid is chosen, its fragments are spread over OpenMP threads and go to the method the caller
 * passed in, then the bundle is flushed. Of the two methods here, one analyses the neighbours
 * within a radius, the other fits planes to runs of consecutive points. Errors travel as text,
 * empty meaning success; a method reports failure with a null array.
 */
#include "GridChoice.hpp"

#include <Kordel/BoundingBoxes.hpp>
#include <Garbix/Bundle.hpp>
#include <Scanforge/IndexTrees.hpp>
#include <Scanforge/PointDistributionTensor.hpp>
#include <Kelbo/Cache.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Console.hpp>
#include <Scanforge/NormalVectors.hpp>
#include <Scanforge/PlanarRegression.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>
#include <utility>

namespace Scanforge {

namespace {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;

// The eigenvector of the smallest eigenvalue of the neighbourhood's distribution tensor gives the
// direction, scaled by how planar the neighbourhood is. The results are therefore not of unit
// length, and a zero vector means that no direction was found.
template <class Tree> void tensorNormals(const Tree& tree, const Fiber::MultiArray<1, point>& positions, uint32_t n,
                                         double radius, Fiber::MultiArray<1, vector>& normals)
{
    // The neighbours nearest first, as the map form of the query orders them (equal distances in the
    // order found), in a vector kept from point to point instead of a map node per neighbour.
    std::vector<std::pair<double, unsigned long long>> found;
    for (uint32_t i = 0; i < n; ++i) {
        const Fiber::MultiIndex<1> at(i);
        vector& normal = normals[at];
        normal = vector(0, 0, 0);
        found.clear();
        tree.getEuclideanRangeFine(positions[at], radius, found);
        // The count tested is that of the whole array, not of the neighbours: up to six points,
        // all normals stay zero.
        if (n <= 6)
            continue;
        Eagle::LowerTriangular<3, double> t =
            Fiber::PointCloud::pointDistributionTensor(found, positions, at, (unsigned long long)found.size());
        Eagle::Quadratic<3, double> q;
        Eagle::Row<3, double> l;
        Eagle::UnsortedEigenVectors<3, double>(t, q, l, 1e-10);
        const auto exchange = [&](int a, int b) {
            std::swap(l[a], l[b]);
            for (int k = 0; k < 3; ++k)
                std::swap(q[a][k], q[b][k]);
        };
        // Sorts the eigenvalues ascending, each taking its row of q along: (3, 1, 2) becomes (1,
        // 3, 2) by the first exchange and (1, 2, 3) by the second. Row 0 then belongs to the
        // smallest.
        const int smaller = l[1] > l[2] ? 2 : 1;
        if (l[smaller] < l[0])
            exchange(0, smaller);
        if (l[1] > l[2])
            exchange(1, 2);
        const double s = l[0] + l[1] + l[2];
        // Also false for a sum that is not a number, so the zero set above stays. The planarity is
        // 1 for eigenvalues (0, 1, 1), a flat patch, and 0 for (0, 0, 1), a line, or (1, 1, 1), a
        // ball.
        if (s > 0) {
            const double planarity = 2 * (l[1] - l[0]) / s;
            normal = vector(q[0][0] * planarity, q[0][1] * planarity, q[0][2] * planarity);
        }
    }
}

bool hilbertSorted(const Fiber::CreatorRef& creator)
{
    if (!creator)
        return false;
    const Kelbo::StrongPtr<Kelbo::Chunk<unsigned int>, Kelbo::ChunkBase> sorting(
        creator->getAttribute("SortingMethod"));
    // An empty chunk marks nothing.
    return sorting && !sorting->empty() && (*sorting)[0] == 1;
}

// Down to the hundredth below; values too large for hundredths stay as they are.
double hundredthsDown(double v)
{
    // 4503599627370496 is 2^52, from where on a double has no fraction left to cut. Floor goes
    // towards minus infinity, so -0.004 becomes -0.01. A NaN fails the comparison and comes back
    // unchanged.
    const double scaled = 100 * v;
    return std::fabs(scaled) < 4503599627370496.0 ? std::floor(scaled) * 0.01 : v;
}

// The settings that stay the same for all files of one call; progress may be null.
struct Request {
    double time;
    int dimension;
    double radius;
    Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase> progress;
    NormalMethod method;
};

// The normals of every fragment of positions into normals, fragments handed out one at a time.
void fragmentWorker(const Request& r, const Fiber::Field::Ref& positions, const Fiber::Field::Ref& normals,
                    const std::vector<Fiber::FragmentIDRef>& fragments)
{
    const uint32_t n = uint32_t(fragments.size());
    // Counts fragments as they are begun, since threads take them in no fixed order and i would
    // make the progress jump.
    std::atomic<uint32_t> begun{0};
#pragma omp parallel for schedule(dynamic, 1)
    for (unsigned long long i = 0; i < n; ++i) {
        const Fiber::FragmentIDRef& fragment = fragments[i];
        if (r.progress)
            r.progress->progress("Fragment Nr# ", int(begun++), int(n));
        Fiber::CreatorRef creator;
        PointArray points;
        // The bundle's fields and creators are shared by all workers.
#pragma omp critical
        creator = positions->getCreator(fragment);
        if (creator) {
#pragma omp critical
            points = PointArray(creator->create(false));
        }
        if (!points)
            continue;
        const BoxRef box = Fiber::getFragmentBBox(fragment, creator, positions);
        if (!box)
            continue;
        Kelbo::Console() << "\n\n\nFragname: " << fragment->name();
        // Runs outside the critical sections, so fragments are computed side by side; a method
        // must therefore bear being called from several threads at once.
        const NormalArray result = r.method(points, box, r.dimension, r.radius, creator);
        // A method that made nothing leaves what the fragment had.
        if (!result)
            continue;
#pragma omp critical
        // Unnamed critical sections share one lock, so this store never overlaps the getCreator
        // and create calls above.
        normals->setPersistentData(Fiber::MemBase::ArrayRef(result), fragment, Kelbo::Cache::MemCache());
    }
}

// Returns an empty string on success, otherwise the message that ends the whole run.
std::string processFile(const std::string& file, const std::string& gridName, const Request& r)
{
    Fiber::BundlePtr bundle(new Fiber::Bundle());
    bundle->bindTo(file, Fiber::InterfaceRef(), Fiber::InterfaceRef());
    // The lookups below make the fields they ask for: a file that fails keeps what it held.
    const auto fail = [&bundle](const std::string& message) {
        bundle->unbind();
        return message;
    };
    Fiber::GridIDRef chosen;
    const std::string message = chooseGrid(*bundle, gridName, chosen);
    if (!message.empty())
        return fail(message);
    const Fiber::Grid::Ref grid = (*bundle)(r.time, chosen);
    if (!grid) {
        std::string time;
        OcTreeStdText::appendFixed(time, r.time);
        return fail("no grid with name: " + chosen->name() + " at time: " + time);
    }
    Fiber::RepresentationRef representation = grid->getCartesianRepresentation("");
    if (!representation)
        return fail("No representation");
    const Fiber::Field::Ref normals = Fiber::Representation::lookup(representation, "NormalVector");
    const Fiber::Field::Ref positions = Fiber::Representation::lookup(representation, "Positions");
    if (!positions)
        return fail("no Positions");
    const std::vector<Fiber::FragmentIDRef> fragments = positions->getFragmentIDs();
    if (fragments.empty())
        return fail("Have no fragments");
    // Fragments without points, box or result are passed over without a message, so success does
    // not promise normals for all of them.
    fragmentWorker(r, positions, normals, fragments);
    // Written now, so that a failed write is reported rather than lost when the bundle goes.
    if (!bundle->flush())
        return "Cannot write " + file + ": " + bundle->getLastError();
    return std::string();
}

} // namespace

NormalArray viaTensorCalculation(const PointArray& points, const BoxRef& box, const int& dimension,
                                 const double& radius, const Fiber::CreatorRef&)
{
    if (!points || !box) {
        Kelbo::Console() << "Broken data";
        return NormalArray();
    }
    const point& lo = box->lower();
    const point& hi = box->upper();
    // One unit of margin keeps points on the faces of the box inside it, and gives a flat box some
    // depth: from 5 to 5 becomes 4 to 6.
    const BoxRef grown(
        new Eagle::BoundingBox(point(lo[0] - 1, lo[1] - 1, lo[2] - 1), point(hi[0] + 1, hi[1] + 1, hi[2] + 1)));
    const uint32_t n = uint32_t(points->Size()[0]);
    NormalArray normals(new Fiber::MemArray<1, vector>(Fiber::MultiIndex<1>(n), Fiber::CreatorLink()));
    const Fiber::MultiArray<1, point>& positions = points->view();
    Fiber::MultiArray<1, vector>& out = normals->view();
    // Only the neighbour search differs between the two trees; the tensor has three dimensions
    // either way. The temporary tree lives until the call returns.
    if (dimension == 2)
        tensorNormals(*Fiber::createQuadTree<unsigned long long>(positions, n, grown), positions, n, radius, out);
    else
        tensorNormals(*Fiber::createOcTree<unsigned long long>(positions, n, grown), positions, n, radius, out);
    return normals;
}

std::string
computeNormalVectorOfPointCloud(const Kelbo::StringListPtr& files, const std::string& grid, const double& time,
                                const int& dimension, const double& radius,
                                const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress,
                                const NormalMethod& method)
{
    if (!files || files->empty())
        return "No file(s): ";
    if (dimension != 2 && dimension != 3)
        return "Wrong dims";
    if (!method)
        return "Wrong method";
    const Request request{time, dimension, radius, progress, method};
    // The first file that fails ends the run; those before it have already been flushed and keep
    // their new normals.
    for (const std::string& file : *files) {
        const std::string message = processFile(file, grid, request);
        if (!message.empty())
            return message;
    }
    return std::string();
}

// Box, dimension and radius are not used: neighbours are simply the points that follow in the
// array, which works only when the order along the curve keeps near points together.
NormalArray viaHilbertSortedPoints(const PointArray& points, const BoxRef&, const int&, const double&,
                                   const Fiber::CreatorRef& creator)
{
    if (!points) {
        Kelbo::Console() << "Broken data";
        return NormalArray();
    }
    const uint32_t n = uint32_t(points->Size()[0]);
    NormalArray normals(new Fiber::MemArray<1, vector>(Fiber::MultiIndex<1>(n), Fiber::CreatorLink()));
    Fiber::MultiArray<1, vector>& out = normals->view();
    for (uint32_t i = 0; i < n; ++i)
        out[Fiber::MultiIndex<1>(i)] = vector(0, 0, -1);
    // The null array makes the worker leave the fragment's field as it was, so the default normals
    // filled in above are not stored.
    if (!hilbertSorted(creator)) {
        Kelbo::Console() << " This creator is not hilbert sorted! Normal vector will be broken!";
        return NormalArray();
    }
    if (n <= 10)
        return normals;

    const Fiber::MultiArray<1, point>& positions = points->view();
    const vector reference(positions[Fiber::MultiIndex<1>(0)]);
    std::vector<unsigned long long> window;
    // The window is the point and the nine after it. The last ten points keep the default (0, 0,
    // -1): with n = 12 only points 0 and 1 are fitted.
    for (uint32_t i = 0; i + 10 < n; ++i) {
        window.clear();
        for (unsigned long long k = i; k < i + 10ull; ++k)
            window.push_back(k);
        vector plane;
        planarRegression(reference, window, positions, plane);
        // The first two components serve as the slopes in x and y, so the normal of z = ax + by +
        // c is (a, b, -1), facing down.
        vector normal(plane[0], plane[1], -1);
        // Ten points on one line in x and y: one more point, further along the curve.
        if ((std::isnan(plane[0]) || std::isnan(plane[1])) && i + 20ull < n) {
            window.push_back(i + 20ull);
            if (planarRegression(reference, window, positions, plane))
                normal = vector(plane[0], plane[1], -1);
        }
        // Rounding comes before normalising: slopes 0.256 and -0.004 give (0.25, -0.01, -1). The
        // third component stays -1, so with finite slopes the length is at least 1 and never
        // divides by zero.
        for (int k = 0; k < 3; ++k)
            normal[k] = hundredthsDown(normal[k]);
        const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        out[Fiber::MultiIndex<1>(i)] = normal / length;
    }
    return normals;
}

} // namespace Scanforge
