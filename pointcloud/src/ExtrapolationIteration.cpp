// Class extrapolation: passes over the target points, each against a tree of the source points as
// they were when it started.
#include "FragmentWork.hpp"

#include <Scanforge/OcTree.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Scanforge/ExtrapolationIteration.hpp>
#include <Scanforge/PlanarRegression.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Marivolt {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
using Scanforge::FragmentWork::line;

ExtrapolationParameterBox::ExtrapolationParameterBox() = default;

void ExtrapolationParameterBox::print() const
{
    line("ExtrapolationParameterBox.radius: ", radius);
    line("ExtrapolationParameterBox.noregression: ", noregression ? 1 : 0);
    line("ExtrapolationParameterBox.minsize: ", minsize);
    line("ExtrapolationParameterBox.extrapolation_class: ", extrapolation_class);
    line("ExtrapolationParameterBox.maxiteration: ", maxiteration);
    line("ExtrapolationParameterBox.threshold: ");
    threshold.print();
    line("ExtrapolationParameterBox.sourceclass: ");
    sourceclass.print();
    line("ExtrapolationParameterBox.targetclass: ");
    targetclass.print();
}

// Radii no more than 0.001 apart count as equal; every other parameter is compared exactly.
bool ExtrapolationParameterBox::different(const ExtrapolationParameterBox& o) const
{
    return std::fabs(radius - o.radius) > 0.001 || minsize != o.minsize ||
           extrapolation_class != o.extrapolation_class || maxiteration != o.maxiteration ||
           noregression != o.noregression || threshold != o.threshold || sourceclass != o.sourceclass ||
           targetclass != o.targetclass;
}

namespace {

using Positions = Fiber::MultiArray<1, point>;
using Classes = Fiber::MultiArray<1, unsigned char>;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;
using Tree = Eagle::QuadTree<unsigned int>;

// A class of 0 to 255 joins the sources; any other is replaced by the lower bound of the first
// source range. False when there is no such bound to take.
bool chooseClass(ExtrapolationParameterBox& p)
{
    if (p.extrapolation_class >= 0 && p.extrapolation_class <= 255) {
        p.sourceclass.add(Eagle::MultiRange::range_t(p.extrapolation_class, p.extrapolation_class));
        return true;
    }
    if (p.sourceclass.empty())
        return false;
    // With class -1 and a first source range of 2 to 5, the class given becomes 2. The bounds are
    // tested as doubles before the conversion, because converting a value beyond 32 bits, or NaN,
    // is undefined.
    const double lower = p.sourceclass.ranges().front().first;
    if (!(lower > double(std::numeric_limits<int32_t>::min()) - 1 &&
          lower < double(std::numeric_limits<int32_t>::max()) + 1))
        return false;
    p.extrapolation_class = int32_t(lower);
    return true;
}

// One pass over the target points; classes change only at the point examined, so the threads
// share nothing they write.
void pass(const Positions& positions, Classes& classes, const Tree& tree, const ExtrapolationParameterBox& p,
          uint32_t n)
{
    const unsigned char given = (unsigned char)(p.extrapolation_class);
#pragma omp parallel
    {
        // One list per thread, declared inside the parallel region and cleared for each point, so
        // its memory is reused without being shared.
        std::vector<unsigned int> found;
#pragma omp for schedule(dynamic, 50000)
        for (unsigned long long i = 0; i < n; ++i) {
            unsigned char& c = classes[Fiber::MultiIndex<1>(i)];
            // Tests the class the point has now, so a point changed in an earlier pass is examined
            // again only if its new class is a target too.
            if (!p.targetclass.contains(c))
                continue;
            const point q = positions[i];
            found.clear();
            tree.getEuclideanRangeFine(q, p.radius, found);
            // Without regression a single source point in reach is enough: its height is
            // subtracted from that of q, so a positive difference means q lies higher. With a
            // threshold of 0 to 0.5, q at 10.3 takes the class from a neighbour at 10.0, but not
            // from one at 10.6.
            if (p.noregression) {
                for (const unsigned int k : found)
                    if (p.threshold.contains(q[2] - positions[k][2])) {
                        c = given;
                        break;
                    }
            } else if (int64_t(found.size()) >= int64_t(p.minsize)) {
                // The plane is fitted relative to q, and the distance must be taken with the same
                // reference.
                const vector reference(q);
                vector plane;
                if (Scanforge::planarRegression(reference, found, positions, plane) &&
                    p.threshold.contains(Scanforge::computeDistanceOfPointFromPlane(plane, q, reference)))
                    c = given;
            }
        }
    }
}

// The extrapolation proper; false when it refused to work.
bool extrapolate(const Positions& positions, Classes& classes, const BoxRef& box, ExtrapolationParameterBox p)
{
    auto fail = [](const char* why) {
        line("ExtrapolationIteration, ERROR: ", why);
        return false;
    };
    if (positions.Size()[0] != classes.Size()[0])
        return fail("size mismatch");
    if (!p.threshold.valid() || !p.sourceclass.valid() || !p.targetclass.valid())
        return fail("unreadable range");
    if (!box)
        return fail("no fragment_bbox");
    // The class is chosen before the printing, so that the output shows the parameters the passes
    // really use, and a failed choice is reported only after them.
    const bool haveClass = chooseClass(p);
    p.print();
    if (!haveClass)
        return fail("no extrapolation class");

    const uint32_t n = uint32_t(positions.Size()[0]);
    uint64_t previous = 0;
    // Runs until the number of source points stops changing or maxiteration is reached. If the
    // tree holds 100 points, then 130 and then 130 again, iterations 0 and 1 each make a pass and
    // iteration 2 ends the loop before its own. As previous starts at 0, an empty tree ends it at
    // once, which still counts as success.
    for (int32_t iteration = 0; iteration < p.maxiteration; ++iteration) {
        line("iteration: ", iteration);
        // Built anew each time, since the last pass may have turned targets into sources; points
        // changed during a pass serve as sources from the next one on. The index stored with each
        // point leads from a search result back to its position.
        Kelbo::StrongPtr<Tree, Tree> tree(new Tree(box, 64));
        for (uint32_t i = 0; i < n; ++i)
            if (p.sourceclass.contains(classes[i]))
                tree->insert(positions[i], i);
        const uint64_t size = tree->getSize();
        if (size == previous)
            break;
        line("... ", int32_t(int64_t(previous) - int64_t(size)));
        previous = size;
        pass(positions, classes, *tree, p, n);
    }
    return true;
}

} // namespace

// Drops the result: a refusal shows only as the error line on standard output and in unchanged
// classes.
void extrapolation(const Positions& positions, Classes& classes, const BoxRef& box,
                   ExtrapolationParameterBox parameters)
{
    extrapolate(positions, classes, box, std::move(parameters));
}

ExtrapolationFragmentIterator::ExtrapolationFragmentIterator() = default;
ExtrapolationFragmentIterator::~ExtrapolationFragmentIterator() = default;

// Works on the fragment's data in m_classification and m_coordinates; the creator passed in is not
// used. The classes are changed in place through the view of their array.
bool ExtrapolationFragmentIterator::apply(const Fiber::FragmentIDRef& fragment, const Fiber::CreatorRef&)
{
    // Printed before the fields are checked, hence the substitutes for an unset field or fragment.
    // The counter advances for failed fragments too.
    line("Extrapolation, INFO: computing fragment ", uint32_t(counter_), " / ",
         m_coordinates ? m_coordinates->getNumberOfFragments() : uint64_t(0),
         " with name: ", fragment ? fragment->name() : std::string());
    ++counter_;
    auto fail = [](const char* why) {
        line("ExtrapolationIteration, ERROR: ", why);
        return false;
    };

    if (!m_classification)
        return fail("no m_classification");
    const Fiber::CreatorRef classCreator = m_classification->getCreator(fragment);
    if (!classCreator)
        return fail("no cab_classification");
    const Scanforge::FragmentWork::ClassArray classes = Scanforge::FragmentWork::classesOf(classCreator);
    if (!classes)
        return fail("no m_classification");
    const Scanforge::FragmentWork::PositionArray positions =
        Scanforge::FragmentWork::positionsOf(m_coordinates, fragment);
    if (!positions)
        return fail("no m_coordinates");
    Fiber::BoundingBoxRef box;
    if (!Fiber::ExpandBBox(box, m_coordinates->getCreator(fragment), 0))
        return fail("no fragment_bbox");

    if (!extrapolate(positions->view(), classes->view(), box, parameters))
        return false;
    // Reached only when the extrapolation was not refused, though also when no point changed its
    // class.
    classCreator->touch();
    return true;
}

} // namespace Marivolt
