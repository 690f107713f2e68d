/*
 * Computes boxes and element counts for fragments and whole fields. Every box request ends in
 * creatorBox, which asks the creator for its data, reuses the box stored among the creator's
 * interfaces if it still matches those data, and otherwise has boxOf compute a new one. The result
 * is merged into the caller's box by grow, which copies rather than shares, so the stored box is
 * not altered by later growth. Sizes take another path: they come from the creator's
 * SizeInterface, without a call to create here.
 */
#include <Kordel/BoundingBoxes.hpp>
#include <Ackra/MemBase.hpp>
#include <fiberarrays/MultiArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>

#include <algorithm>
#include <limits>

namespace Fiber {

using Eagle::PhysicalSpace::point;

namespace {

// The box of a creator's data, kept among the creator's interfaces with the data it was made of.
class CachedBox : public Kelbo::Interface<CachedBox> {
public:
    CachedBox(const MemBase* data, uint64_t changes, BoundingBoxRef box)
        : data(data), changes(changes), box(std::move(box))
    {
    }
    // Compared by address only, to notice that the creator now holds another array; the change
    // count beside it notices an edit within the same array.
    const MemBase* data;
    uint64_t changes;
    BoundingBoxRef box; // null: the data hold no points
};

// The box of an array of points or a raster; null for other data or no points.
BoundingBoxRef boxOf(MemBase& data)
{
    // Rasters are tried first because their box follows from two opposite corner nodes, without
    // walking all the nodes.
    if (auto* raster = dynamic_cast<UniformCartesianArray*>(&data)) {
        if (!raster->extent(0) || !raster->extent(1) || !raster->extent(2))
            return BoundingBoxRef();
        const point a = raster->node(0, 0, 0);
        const point b = raster->node(raster->extent(0) - 1, raster->extent(1) - 1, raster->extent(2) - 1);
        // A negative spacing puts the last node below the first, so the corners are sorted per
        // axis: from y = 20 with step -2 and 3 nodes, the corners 20 and 16 give 16 to 20.
        return BoundingBoxRef(
            new Eagle::BoundingBox(point(std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2])),
                                   point(std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2]))));
    }
    if (data.getType() != typeid(point))
        return BoundingBoxRef();
    const uint64_t n = data.nElements();
    const auto* base = static_cast<const point*>(data.getPtr());
    if (!n || !base)
        return BoundingBoxRef();
    const HyperslabParameters* run = data.getHyperslabParameters();
    // Points may lie spread out in a larger storage: with stride 3 and offset 2, elements 0 and 1
    // are base[6] and base[9].
    const uint64_t stride = run ? run->stride : 1;
    const uint64_t offset = run ? run->offset : 0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf};
    double hi[3] = {-inf, -inf, -inf};
    for (uint64_t i = 0; i < n; ++i) {
        const point& p = base[(offset + i) * stride];
        for (int k = 0; k < 3; ++k) { // a NaN coordinate widens nothing
            lo[k] = p[k] < lo[k] ? p[k] : lo[k];
            hi[k] = p[k] > hi[k] ? p[k] : hi[k];
        }
    }
    // An axis without one comparable coordinate still has lo = inf and hi = -inf, and then there
    // is no box at all, even if the other axes have a range.
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]))
        return BoundingBoxRef();
    return BoundingBoxRef(new Eagle::BoundingBox(point(lo[0], lo[1], lo[2]), point(hi[0], hi[1], hi[2])));
}

// The creator's box, computed once per version of its data.
BoundingBoxRef creatorBox(CreativeArrayBase& creator)
{
    const MemBase::ArrayRef data = creator.create(false);
    if (!data)
        return BoundingBoxRef();
    // Read before the box is computed: if the count moves on meanwhile, the box is stored under
    // the old count and the next request computes it again.
    const uint64_t changes = creator.dataChanges();
    Kelbo::StrongPtr<CachedBox, Kelbo::InterfaceBase> cached(creator.getInterface(typeid(CachedBox)));
    if (cached && cached->data == data.getPtrValue() && cached->changes == changes)
        return cached->box;
    BoundingBoxRef box = boxOf(*data);
    // A null box is stored too, so data without points are not scanned again on each request.
    creator.addInterface(
        Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>(new CachedBox(data.getPtrValue(), changes, box)));
    return box;
}

bool grow(BoundingBoxRef& box, const BoundingBoxRef& by)
{
    if (!by)
        return false;
    // A fresh box, not a reference to by, which may be the creator's stored one; sharing it would
    // let the next include change the stored box.
    if (!box)
        box = BoundingBoxRef(new Eagle::BoundingBox(by->lower(), by->upper()));
    else
        box->include(*by);
    return true;
}

} // namespace

bool ExpandBBox(BoundingBoxRef& box, CreativeArrayBase& creator, int)
{
    return grow(box, creatorBox(creator));
}

bool ExpandBBox(BoundingBoxRef& box, const CreatorRef& creator, int depth)
{
    return creator ? ExpandBBox(box, *creator.getPtrValue(), depth) : false;
}

BoundingBoxRef getFragmentBBox(const FragmentIDRef& fragment, const CreatorRef& creator, const Field::Ref& field)
{
    // A given creator takes precedence and the field is then not consulted; with neither, the
    // result is null.
    CreatorRef c = creator;
    if (!c && field)
        c = field->getCreator(fragment);
    BoundingBoxRef box;
    ExpandBBox(box, c, 0);
    return box;
}

bool expandBoundingBox(BoundingBoxRef& box, const Field::Ref& field)
{
    if (!field)
        return false;
    bool any = false;
    // The call stands before "|| any" on purpose: the other way round, short-circuiting would skip
    // every fragment after the first one with points.
    for (const auto& id : field->getFragmentIDs())
        any = ExpandBBox(box, field->getCreator(id), 0) || any;
    any = ExpandBBox(box, field->getUnfragmentedCreator(), 0) || any;
    return any;
}

BoundingBoxRef getBoundingBox(const Field::Ref& field)
{
    BoundingBoxRef box;
    expandBoundingBox(box, field);
    return box;
}

Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase> getSize(CreativeArrayBase& creator)
{
    return Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase>(creator.getInterface(typeid(SizeInterface)));
}

Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase> getSize(const CreatorRef& creator)
{
    return creator ? getSize(*creator.getPtrValue()) : Kelbo::StrongPtr<SizeInterface, Kelbo::InterfaceBase>();
}

uint64_t countElements(const Field::Ref& field)
{
    if (!field)
        return 0;
    uint64_t n = 0;
    // Creators that are null or offer no size add nothing, so the sum can be lower than the real
    // number of elements.
    const auto add = [&n](const CreatorRef& creator) {
        if (const auto size = getSize(creator))
            n += size->nElements();
    };
    for (const auto& id : field->getFragmentIDs())
        add(field->getCreator(id));
    add(field->getUnfragmentedCreator());
    return n;
}

} // namespace Fiber
