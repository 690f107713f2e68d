#pragma once
// The field library's view of an in-memory array: element type, rank and size, storage, and the
// operations that make new arrays from it. Every array of the array layer implements it.
#include <Ackra/CreativeArrayBase.hpp>
#include <Ackra/DynamicSize.hpp>
#include <Kelbo/Cacheable.hpp>
#include <Kelbo/ChunkBase.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>
#include <typeinfo>

namespace Fiber {

class FiberTypeBase;
struct HyperslabParameters;

class QTARN_API MemBase : public Kelbo::Cacheable, public Kelbo::Intercube {
public:
    using ChunkRef = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>;
    using ArrayRef = Kelbo::StrongPtr<MemBase, Kelbo::Cacheable>;

    // Makes arrays of one element type by run-time size (<Ackra/MemBaseAllocator.hpp>).
    class Allocator;

    explicit MemBase(const CreatorLink& creator);
    ~MemBase() override;

    // Bytes of the array's chunk: its element size times its elements; 0 without a chunk.
    uint64_t memsize() const override { return chunkBytes(getChunk()); }

    void DeferredConstructor() override = 0;

    virtual int rank() const = 0;
    virtual DynamicSize getSize() const = 0;

    // The product of the extents: 0 for a size without extents, 1 for rank 0 or below.
    virtual uint64_t nElements() const
    {
        const DynamicSize size = getSize();
        if (!size.extents())
            return 0;
        if (size.rank() <= 0)
            return 1;
        uint64_t n = 1;
        for (int k = 0; k < size.rank(); ++k)
            n *= size[k];
        return n;
    }

    virtual const std::type_info& getType() const = 0;
    virtual HyperslabParameters* getHyperslabParameters() = 0;
    virtual void* getPtr() = 0;
    virtual ChunkRef getChunk() const = 0;
    virtual const void* OriginPtr() const = 0;
    virtual const void* DeltaPtr() const = 0;
    virtual const FiberTypeBase& getFiberType() const = 0;
    virtual ArrayRef makeMemArray(const CreatorLink& creator) const = 0;
    virtual ArrayRef getComponentArray(int k, const CreatorLink& creator) = 0;
    virtual ArrayRef createSubArray(const DynamicSize& offset, const DynamicSize& size,
                                    const CreatorLink& creator) const = 0;
    virtual ArrayRef createEquallySizedMemArray(const ChunkRef& chunk, const CreatorLink& creator) const = 0;

    // Element size times elements of a chunk; 0 for a null or dead reference.
    static uint64_t chunkBytes(const ChunkRef& chunk)
    {
        if (!chunk.valid())
            return 0;
        const Kelbo::ChunkBase* c = chunk.rawptr();
        return uint64_t(int64_t(c->element_size())) * c->elements();
    }

    // The creator this array belongs to, as given at construction.
    const CreatorLink& getCreator() const noexcept { return creator_; }

    // Registers the allocator of the descriptor's element type; the registry keeps its own strong
    // reference to the allocator. False for a null allocator or descriptor.
    static bool registerCreator(const Kelbo::StrongPtr<Allocator, Kelbo::InterfaceBase>& allocator,
                                const Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase>& type);

    // Constructions of arrays of registered types; raised, never lowered, by the array layer.
    static std::atomic<int32_t> RegisteredTypes;

private:
    CreatorLink creator_;
};

} // namespace Fiber
