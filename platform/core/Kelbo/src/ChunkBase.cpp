/*
 * Defines the 64-bit atomic total shared by all chunks, starting at zero, and sets up the chunk's
 * reference base.
 */
#include <Kelbo/ChunkBase.hpp>

namespace Kelbo {

std::atomic<int64_t> ChunkBase::TotalMemsize{0};

ChunkBase::ChunkBase() : ReferenceBase<ChunkBase>(this) {}
ChunkBase::~ChunkBase() = default;

} // namespace Kelbo
