/*
 * Describes an array by its element type, rank and size, answering null or typeid(void) when the
 * referenced type descriptor is not valid.
 */
#include <Ackra/FiberTypeBase.hpp>
#include <Ackra/MemArrayProperties.hpp>

namespace Fiber {

MemArrayProperties::MemArrayProperties(const FiberTypeBase& type, int rank)
    : type_(static_cast<const Kelbo::ReferenceBase<Kelbo::InterfaceBase>*>(&type)), rank_(rank)
{
}

MemArrayProperties::~MemArrayProperties() = default;

const FiberTypeBase* MemArrayProperties::getFiberType() const
{
    return type_.valid() ? type_.getPtrValue() : nullptr;
}

const std::type_info& MemArrayProperties::getType() const
{
    const FiberTypeBase* type = getFiberType();
    return type ? type->getType() : typeid(void);
}

SizeInterface::SizeInterface(const DynamicSize& size) : size_(size) {}
SizeInterface::~SizeInterface() = default;

uint64_t SizeInterface::nElements() const noexcept
{
    // Starting from 1 makes rank 0 count as one element; extents 3, 2, 2 give 12, and a zero
    // extent gives 0.
    uint64_t n = 1;
    for (int k = 0; k < size_.rank(); ++k)
        n *= size_[k];
    return n;
}

} // namespace Fiber
