#pragma once
// A raster of points given by an origin and a spacing: node (i, j, k) lies at
// origin + (i * delta.x, j * delta.y, k * delta.z). Nothing but these numbers is stored.
#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/MemBase.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>

namespace Fiber {

class QTARN_API UniformCartesianArray : public MemBase {
public:
    // pointType is the element descriptor of Eagle::PhysicalSpace::point.
    UniformCartesianArray(const Eagle::PhysicalSpace::point& origin, const Eagle::PhysicalSpace::vector& delta,
                          const uint64_t (&extents)[3], const FiberTypeBase& pointType,
                          const CreatorLink& creator = CreatorLink());
    ~UniformCartesianArray() override;

    // A raster of the registered point type; null when no module registered points, or when the
    // number of nodes (the product of the extents) cannot be counted in 64 bits.
    static Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> create(const Eagle::PhysicalSpace::point& origin,
                                                                            const Eagle::PhysicalSpace::vector& delta,
                                                                            const uint64_t (&extents)[3]);

    const Eagle::PhysicalSpace::point& getOrigin() const noexcept { return origin_; }
    const Eagle::PhysicalSpace::vector& getDelta() const noexcept { return delta_; }
    uint64_t extent(int k) const noexcept { return extents_[k]; }
    Eagle::PhysicalSpace::point node(uint64_t i, uint64_t j, uint64_t k) const;

    void DeferredConstructor() override;
    int rank() const override;
    DynamicSize getSize() const override;
    const std::type_info& getType() const override;
    HyperslabParameters* getHyperslabParameters() override;
    void* getPtr() override;
    ChunkRef getChunk() const override;
    const void* OriginPtr() const override;
    const void* DeltaPtr() const override;
    const FiberTypeBase& getFiberType() const override;
    // The nodes as a memory array of points (rank 3), made through the registered allocator.
    ArrayRef makeMemArray(const CreatorLink& creator) const override;
    ArrayRef getComponentArray(int k, const CreatorLink& creator) override;
    // The raster of the nodes from offset, size nodes per axis; null when the block leaves the raster.
    ArrayRef createSubArray(const DynamicSize& offset, const DynamicSize& size,
                            const CreatorLink& creator) const override;
    ArrayRef createEquallySizedMemArray(const ChunkRef& chunk, const CreatorLink& creator) const override;

private:
    Eagle::PhysicalSpace::point origin_;
    Eagle::PhysicalSpace::vector delta_;
    uint64_t extents_[3];
    const FiberTypeBase* pointType_;
};

} // namespace Fiber
