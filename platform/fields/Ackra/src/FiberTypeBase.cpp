/*
 * Keeps a running count of descriptor constructions and gives permanent descriptors a reference to
 * themselves.
 */
#include <Ackra/FiberTypeBase.hpp>

namespace Fiber {

namespace {
std::atomic<int> theConstructions{0};
} // namespace

FiberTypeBase::FiberTypeBase(bool permanent) : permanent_(permanent)
{
    // This extra reference is not released in the destructor, so the count of a permanent
    // descriptor stays above zero when users drop theirs.
    if (permanent)
        selfRef().ref();
    theConstructions.fetch_add(1, std::memory_order_relaxed);
}

FiberTypeBase::~FiberTypeBase() = default;

int FiberTypeBase::constructions() noexcept
{
    return theConstructions.load(std::memory_order_relaxed);
}

} // namespace Fiber
