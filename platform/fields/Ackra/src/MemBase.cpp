#include <Ackra/MemBase.hpp>

namespace Fiber {

std::atomic<int32_t> MemBase::RegisteredTypes{0};

MemBase::MemBase(const CreatorLink& creator) : creator_(creator) {}

// Leaves RegisteredTypes alone: it counts constructions, not living arrays.
MemBase::~MemBase() = default;

} // namespace Fiber
