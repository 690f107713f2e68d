/*
 * Size, chunk and creator come in through the constructor and are handed back as given, so a test
 * chooses the inputs from which MemBase computes its answers. The remaining overrides only make
 * the class concrete, mostly with null pointers or empty references.
 */
#pragma once
// A test array that answers only what the defaults of MemBase ask of it.
#include <Ackra/MemBase.hpp>

#include <stdexcept>
#include <utility>

namespace AckraTests {

struct SizedArray : Fiber::MemBase {
    Fiber::DynamicSize size;
    ChunkRef chunk;

    // The parameters hide the members of the same name, so each std::move takes from the
    // parameter; code added to the body would see the moved-from values.
    SizedArray(Fiber::DynamicSize size, ChunkRef chunk, const Fiber::CreatorLink& creator = Fiber::CreatorLink())
        : MemBase(creator), size(std::move(size)), chunk(std::move(chunk))
    {
    }

    void DeferredConstructor() override {}
    int rank() const override { return size.rank(); }
    Fiber::DynamicSize getSize() const override { return size; }
    const std::type_info& getType() const override { return typeid(void); }
    Fiber::HyperslabParameters* getHyperslabParameters() override { return nullptr; }
    void* getPtr() override { return nullptr; }
    ChunkRef getChunk() const override { return chunk; }
    const void* OriginPtr() const override { return nullptr; }
    const void* DeltaPtr() const override { return nullptr; }
    // The return type is a reference, which leaves no null to answer with, so a call throws.
    const Fiber::FiberTypeBase& getFiberType() const override { throw std::logic_error("no descriptor"); }
    ArrayRef makeMemArray(const Fiber::CreatorLink&) const override { return ArrayRef(); }
    ArrayRef getComponentArray(int, const Fiber::CreatorLink&) override { return ArrayRef(); }
    ArrayRef createSubArray(const Fiber::DynamicSize&, const Fiber::DynamicSize&,
                            const Fiber::CreatorLink&) const override
    {
        return ArrayRef();
    }
    ArrayRef createEquallySizedMemArray(const ChunkRef&, const Fiber::CreatorLink&) const override
    {
        return ArrayRef();
    }
};

} // namespace AckraTests
