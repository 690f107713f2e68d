#pragma once
// Typed bulk memory seen without its element type.
#include <Kelbo/ChunkParent.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>
#include <typeinfo>

namespace Kelbo {

// A counted block of elements of one type. The typed chunk templates implement the operations.
class QTARN_API ChunkBase : public ReferenceBase<ChunkBase> {
public:
    ChunkBase();
    ~ChunkBase() override;

    // Number of elements held, not the room reserved for them.
    virtual unsigned long long elements() const = 0;
    // Bytes of one element.
    virtual int element_size() const = 0;
    // Address of the first element; null while the chunk has no storage.
    virtual const void* const_data_ptr() const = 0;
    virtual void* data_ptr() = 0;
    // The element type, and the root type of its chain of typed chunk levels.
    virtual const std::type_info& getType() const = 0;
    virtual const std::type_info& getBaseType() const = 0;
    // A new chunk of this chunk's own element type: n elements, or, with reserveOnly, room for n.
    virtual StrongPtr<ChunkBase, ChunkBase> createNewChunk(unsigned long long n, bool reserveOnly) const = 0;

    // Bytes of the elements of all chunks of the process: added when a chunk is made, and the
    // bytes a chunk holds at that moment subtracted when it is destroyed. Relaxed atomic: chunks
    // are made and released on worker threads.
    static std::atomic<int64_t> TotalMemsize;
};

} // namespace Kelbo
