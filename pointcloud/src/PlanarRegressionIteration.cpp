// Reclassification by plane regression, per point (in parallel) or around raster nodes (serially).
#include "FragmentWork.hpp"

#include <Scanforge/OcTree.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Kelbo/Timer.hpp>
#include <Scanforge/PlanarRegression.hpp>
#include <Scanforge/PlanarRegressionIteration.hpp>

#include <cmath>
#include <vector>

namespace Scanforge {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
using FragmentWork::line;

PlanarRegressionParameterBox::PlanarRegressionParameterBox() = default;

void PlanarRegressionParameterBox::print() const
{
    line("ParameterBox.range: ");
    range.print();
    line("ParameterBox.source: ");
    source.print();
    line("ParameterBox.additional: ");
    additional.print();
    line("ParameterBox.radius: ", radius);
    line("ParameterBox.target: ", target);
    line("ParameterBox.maximum_iteration: ", maximum_iteration);
    line("ParameterBox.reset: ", reset);
    line("ParameterBox.raster: ", raster ? 1 : 0);
    line("ParameterBox.quantile: ", quantile);
}

namespace {

using Classes = Fiber::MultiArray<1, unsigned char>;
using Positions = Fiber::MultiArray<1, point>;
using BoxRef = Fiber::BoundingBoxRef;

// Raster nodes are refused beyond this many: their counts alone would take gigabytes.
constexpr double maximumRasterNodes = double(1u << 28);

// The work on one fragment's arrays, whose extents agree.
class Reclassification {
public:
    // Keeps references to all four arguments, so they must outlive the object. The positions are
    // indexed by the same numbers as the classes, which is why the extents have to agree
    // beforehand.
    Reclassification(const PlanarRegressionParameterBox& p, Classes& classes, const Positions& positions,
                     const BoxRef& box)
        : p_(p), classes_(classes), positions_(positions), box_(box), n_(uint32_t(classes.Size()[0]))
    {
    }

    // Per point: passes until the tree stops shrinking.
    void perPoint()
    {
        // Lives across all passes and holds, per point, the size of the neighbourhood last looked
        // at. The starting 0 also makes a point with an empty neighbourhood count as unchanged.
        std::vector<uint32_t> counts(n_, 0);
        iterate<unsigned int>([&](const Eagle::QuadTree<unsigned int>& tree) { pointPass(tree, counts); });
    }

    // Around the raster nodes; false when the radius gives no usable raster.
    bool raster()
    {
        // The nodes are laid out once and serve every pass; a refusal comes before any class is
        // changed by the passes.
        std::vector<point> nodes;
        if (!rasterNodes(nodes))
            return false;
        std::vector<uint32_t> counts(nodes.size(), 0);
        iterate<unsigned long long>(
            [&](const Eagle::QuadTree<unsigned long long>& tree) { rasterPass(tree, nodes, counts); });
        return true;
    }

private:
    unsigned char classOf(uint64_t i) const { return classes_[Fiber::MultiIndex<1>(i)]; }
    void reclassify(uint64_t i) { classes_[Fiber::MultiIndex<1>(i)] = (unsigned char)(p_.target); }

    // Builds a tree of the source and additional points, runs a pass while the last one shrank it.
    template <class T, class Pass> void iterate(Pass pass)
    {
        // Starting at 0 means an empty tree ends the loop before the first pass.
        uint64_t previous = 0;
        for (int32_t done = 0; done < p_.maximum_iteration; ++done) {
            Kelbo::StrongPtr<Eagle::QuadTree<T>, Eagle::QuadTree<T>> tree(new Eagle::QuadTree<T>(box_, 64));
            // The tree is built anew for each pass, so points that left the source and additional
            // classes no longer support the next fits. Within a pass it stays as built, whatever
            // is reclassified meanwhile.
            for (uint32_t i = 0; i < n_; ++i) {
                const double c = classOf(i);
                // Additional points take part in the fits but keep their class unless source
                // contains it too, since the passes test source alone before they reclassify.
                if (p_.source.contains(c) || p_.additional.contains(c))
                    tree->insert(positions_[i], T(i));
            }
            const uint64_t size = tree->getSize();
            // Passes only change points whose class is in source, so the tree never grows. With
            // 1000 points and 40 moved out, the next size is 960 and another pass runs; if that
            // moves none, 960 comes again and the loop ends. A target that itself lies in source
            // or additional shrinks nothing, so one pass is all there is.
            if (size == previous)
                return;
            previous = size;
            pass(*tree);
        }
    }

    // Fits through the positions of the found points; false when no plane comes about.
    template <class T>
    bool fit(const vector& reference, const std::vector<T>& found, std::vector<point>& neighbours, vector& plane) const
    {
        // The move at the end of this method may take the buffer away, so each call starts by
        // clearing and reserving again.
        neighbours.clear();
        neighbours.reserve(found.size());
        for (const T k : found)
            neighbours.push_back(positions_[k]);
        // False when the quantile leaves fewer than three points or is 100 or more.
        return planarRegression(reference, std::move(neighbours), plane, unsigned(p_.quantile));
    }

    void pointPass(const Eagle::QuadTree<unsigned int>& tree, std::vector<uint32_t>& counts)
    {
#pragma omp parallel
        {
            // Each thread has its own buffers. The tree and positions are only read, and each
            // index writes only its own count and class, so the outcome of a pass does not depend
            // on how the threads share the points.
            std::vector<unsigned int> found;
            std::vector<point> neighbours;
#pragma omp for schedule(dynamic, 50000)
            for (unsigned long long i = 0; i < n_; ++i) {
                if (!p_.source.contains(classOf(i)))
                    continue;
                const point p = positions_[i];
                found.clear();
                tree.getEuclideanRangeFine(p, p_.radius, found);
                // An unchanged neighbourhood gives the plane it gave before.
                if (found.size() == counts[i])
                    continue;
                // Comparing sizes is enough because the tree only loses points between passes: the
                // same number means the same neighbours. The count is kept even when the fit
                // fails, so a neighbourhood too small for a plane is not tried again until it
                // changes.
                counts[i] = uint32_t(found.size());
                // With the point itself as reference its offsets are zero, and the distance comes
                // down to -c / sqrt(a * a + b * b + 1). A level plane with c = -0.3 puts the point
                // 0.3 above it.
                const vector reference(p);
                vector plane;
                if (fit(reference, found, neighbours, plane) &&
                    p_.range.contains(computeDistanceOfPointFromPlane(plane, p, reference)))
                    reclassify(i);
            }
        }
    }

    void rasterPass(const Eagle::QuadTree<unsigned long long>& tree, const std::vector<point>& nodes,
                    std::vector<uint32_t>& counts)
    {
        // The neighbourhoods of nearby nodes can overlap, so one point may be tested and written
        // from several nodes. The nodes are therefore taken one after another, and a class set by
        // one node is seen by the source test of the next.
        std::vector<unsigned long long> found;
        std::vector<point> neighbours;
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            found.clear();
            tree.getEuclideanRangeFine(nodes[j], p_.radius, found);
            if (found.size() == counts[j])
                continue;
            counts[j] = uint32_t(found.size());
            const vector reference(nodes[j]);
            vector plane;
            if (!fit(reference, found, neighbours, plane))
                continue;
            // One plane serves the whole neighbourhood, unlike the per point pass, and each source
            // point in it is judged by its own distance.
            for (const unsigned long long k : found)
                if (p_.source.contains(classOf(k)) &&
                    p_.range.contains(computeDistanceOfPointFromPlane(plane, positions_[k], reference)))
                    reclassify(k);
        }
    }

    // Nodes every radius from below the box's floor to above its ceiling, x-major, at z = 0. False
    // when they would be too many, or when a step of the radius would not move on.
    bool rasterNodes(std::vector<point>& nodes) const
    {
        const double r = p_.radius;
        const point& lower = box_->lower();
        const point& upper = box_->upper();
        // A box from 0.4 to 9.2 with radius 2 gives x0 = -2 and x1 = 12, hence nx = 14 / 2 + 1 = 8
        // nodes.
        const double x0 = std::floor(lower[0]) - r, x1 = std::ceil(upper[0]) + r;
        const double y0 = std::floor(lower[1]) - r, y1 = std::ceil(upper[1]) + r;
        const double nx = (x1 - x0) / r + 1, ny = (y1 - y0) / r + 1;
        // The negated comparisons also refuse results that are not a number. At 1e17 a step of 1
        // is lost in rounding and the loops below would never end; both ends are tested because
        // doubles are coarsest at the end farther from zero.
        if (!(nx * ny <= maximumRasterNodes) || !(x0 + r > x0) || !(x1 + r > x1) || !(y0 + r > y0) || !(y1 + r > y1))
            return false;
        for (double x = x0; x <= x1; x += r)
            for (double y = y0; y <= y1; y += r)
                nodes.emplace_back(x, y, 0.0);
        return true;
    }

    const PlanarRegressionParameterBox& p_;
    Classes& classes_;
    const Positions& positions_;
    const BoxRef& box_;
    const uint32_t n_;
};

bool readable(const PlanarRegressionParameterBox& p)
{
    return p.range.valid() && p.source.valid() && p.additional.valid();
}

} // namespace

PlanarRegressionFragmentIterator::PlanarRegressionFragmentIterator(const PlanarRegressionParameterBox& parameters)
    : parameters_(parameters)
{
}

PlanarRegressionFragmentIterator::~PlanarRegressionFragmentIterator() = default;

bool PlanarRegressionFragmentIterator::apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef&)
{
    const PlanarRegressionParameterBox& p = parameters_;
    line("PlanarRegressionIteration, INFO: procession ", uint32_t(counter_), " / ",
         m_classification ? m_classification->getNumberOfFragments() : uint64_t(0));
    // Counted before the checks, so a fragment that fails still moves the progress on.
    ++counter_;
    const Kelbo::Timer timer;
    auto fail = [](const char* why) {
        line("PlanarRegressionIteration, ERROR: ", why);
        return false;
    };

    if (!readable(p))
        return fail("unreadable range");
    if (!m_classification)
        return fail("no m_classification");
    const Fiber::CreatorRef classCreator = m_classification->getCreator(fragment);
    if (!classCreator)
        return fail("no cab_classification");
    const FragmentWork::ClassArray classes = FragmentWork::classesOf(classCreator);
    if (!classes)
        return fail("no m_classification");
    // Checked before the reset, which changes the classes for good.
    const FragmentWork::PositionArray positions = FragmentWork::positionsOf(m_coordinates, fragment);
    // Missing positions pass here and are refused only after the reset, so the classes of such a
    // fragment are reset although the answer is false.
    if (positions && positions->Size()[0] != classes->Size()[0])
        return fail("size mismatch");
    // Written as a negation so that a radius that is not a number fails too; the raster divides by
    // it.
    if (p.raster && !(p.radius > 0))
        return fail("radius");

    // A negative reset leaves the classes alone, while 0 is a class like the others. After a reset
    // all points share one class, so the passes change something only if source contains it.
    if (p.reset >= 0)
        for (uint64_t i = 0, n = classes->Size()[0]; i < n; ++i)
            classes->view()[Fiber::MultiIndex<1>(i)] = (unsigned char)(p.reset);
    if (!positions)
        return fail("no m_coordinates");
    Fiber::BoundingBoxRef box;
    const Fiber::CreatorRef positionCreator = m_coordinates->getCreator(fragment);
    // The box bounds the tree in both modes and the extent of the raster.
    if (!positionCreator || !Fiber::ExpandBBox(box, positionCreator, 0))
        return fail("no fragment_bbox");

    Reclassification work(p, classes->view(), positions->view(), box);
    if (p.raster) {
        // Here the radius is positive but gives too many nodes or a step too small to move on.
        if (!work.raster())
            return fail("radius");
    } else {
        work.perPoint();
    }
    classCreator->touch();
    return true;
}

} // namespace Scanforge
