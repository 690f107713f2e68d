/*
 * Represents a three-dimensional grid of points by origin, spacing and extents alone, computing a
 * node when asked instead of storing it. getPtr therefore answers null, and makeMemArray is the
 * way to real memory: it asks the allocator registry for a point array and fills it. create
 * refuses a node count that overflows and needs a registered point type, whereas the constructor
 * takes the type from its caller and checks nothing. createSubArray stays in the compact form and
 * just moves the origin.
 */
#include <Ackra/MemBaseAllocator.hpp>
#include <Ackra/UniformCartesianArray.hpp>

namespace Fiber {

UniformCartesianArray::UniformCartesianArray(const Eagle::PhysicalSpace::point& origin,
                                             const Eagle::PhysicalSpace::vector& delta, const uint64_t (&extents)[3],
                                             const FiberTypeBase& pointType, const CreatorLink& creator)
    : MemBase(creator), origin_(origin), delta_(delta), extents_{extents[0], extents[1], extents[2]},
      pointType_(&pointType)
{
}

UniformCartesianArray::~UniformCartesianArray() = default;

Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable>
UniformCartesianArray::create(const Eagle::PhysicalSpace::point& origin, const Eagle::PhysicalSpace::vector& delta,
                              const uint64_t (&extents)[3])
{
    const FiberTypeBase* type = findRegisteredType(typeid(Eagle::PhysicalSpace::point));
    uint64_t nodes = 1;
    // The builtin reports overflow while it multiplies: 2^31, 2^31, 2 reaches 2^63 and passes,
    // while 2^32, 2^32, 1 leaves 64 bits at the second factor and is refused.
    for (uint64_t e : extents)
        if (__builtin_mul_overflow(nodes, e, &nodes))
            return Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable>();
    if (!type)
        return Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable>();
    return Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable>(
        static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
            new UniformCartesianArray(origin, delta, extents, *type)));
}

Eagle::PhysicalSpace::point UniformCartesianArray::node(uint64_t i, uint64_t j, uint64_t k) const
{
    return Eagle::PhysicalSpace::point(origin_[0] + double(i) * delta_[0], origin_[1] + double(j) * delta_[1],
                                       origin_[2] + double(k) * delta_[2]);
}

void UniformCartesianArray::DeferredConstructor() {}
int UniformCartesianArray::rank() const
{
    return 3;
}
DynamicSize UniformCartesianArray::getSize() const
{
    return DynamicSize{extents_[0], extents_[1], extents_[2]};
}
const std::type_info& UniformCartesianArray::getType() const
{
    return typeid(Eagle::PhysicalSpace::point);
}
HyperslabParameters* UniformCartesianArray::getHyperslabParameters()
{
    return nullptr;
}
void* UniformCartesianArray::getPtr()
{
    return nullptr;
}
MemBase::ChunkRef UniformCartesianArray::getChunk() const
{
    return ChunkRef();
}
const void* UniformCartesianArray::OriginPtr() const
{
    return &origin_;
}
const void* UniformCartesianArray::DeltaPtr() const
{
    return &delta_;
}
const FiberTypeBase& UniformCartesianArray::getFiberType() const
{
    // The descriptor is held by plain pointer, so it has to outlive the grid and the sub-grids
    // that take it over.
    return *pointType_;
}

MemBase::ArrayRef UniformCartesianArray::makeMemArray(const CreatorLink&) const
{
    ArrayRef nodes = createRegisteredArray(typeid(Eagle::PhysicalSpace::point), getSize());
    if (!nodes)
        return nodes;
    auto* p = static_cast<Eagle::PhysicalSpace::point*>(nodes->getPtr());
    if (!p)
        return ArrayRef();
    // The first index runs fastest, so node (i, j, k) lands at i + nx * (j + ny * k). With extents
    // 3, 2, 2, node (2, 1, 1) lands at 2 + 3 * (1 + 2 * 1) = 11, the last of 12.
    for (uint64_t k = 0; k < extents_[2]; ++k)
        for (uint64_t j = 0; j < extents_[1]; ++j)
            for (uint64_t i = 0; i < extents_[0]; ++i)
                *p++ = node(i, j, k);
    return nodes;
}

MemBase::ArrayRef UniformCartesianArray::getComponentArray(int, const CreatorLink&)
{
    return ArrayRef();
}

MemBase::ArrayRef UniformCartesianArray::createSubArray(const DynamicSize& offset, const DynamicSize& size,
                                                        const CreatorLink& creator) const
{
    if (offset.rank() != 3 || size.rank() != 3 || !offset.extents() || !size.extents())
        return ArrayRef();
    uint64_t extents[3];
    for (int k = 0; k < 3; ++k) {
        // Comparing with the nodes left after the offset avoids the sum offset + size, which could
        // wrap. With extent 3 and offset 2 one node is left, so size 2 is refused; offset 3 passes
        // with size 0 alone.
        if (offset[k] > extents_[k] || size[k] > extents_[k] - offset[k])
            return ArrayRef();
        extents[k] = size[k];
    }
    // Node (0, 0, 0) of the sub-grid is this grid's node at the offset; spacing and point type
    // carry over unchanged.
    const Eagle::PhysicalSpace::point origin = node(offset[0], offset[1], offset[2]);
    return ArrayRef(static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
        new UniformCartesianArray(origin, delta_, extents, *pointType_, creator)));
}

MemBase::ArrayRef UniformCartesianArray::createEquallySizedMemArray(const ChunkRef&, const CreatorLink&) const
{
    return ArrayRef();
}

} // namespace Fiber
