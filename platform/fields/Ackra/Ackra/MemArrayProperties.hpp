#pragma once
// What a creator tells of its data: the element type and rank, and the size.
#include <Ackra/DynamicSize.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <typeinfo>

namespace Fiber {

class FiberTypeBase;

class QTARN_API MemArrayProperties : public Kelbo::Interface<MemArrayProperties> {
public:
    MemArrayProperties(const FiberTypeBase& type, int rank);
    ~MemArrayProperties() override;

    // The element descriptor; null once the module that made it is gone.
    const FiberTypeBase* getFiberType() const;
    // Its element type; typeid(void) without a descriptor.
    const std::type_info& getType() const;
    int rank() const noexcept { return rank_; }

private:
    Kelbo::WeakPtrImpl<FiberTypeBase, Kelbo::InterfaceBase> type_;
    int rank_;
};

class QTARN_API SizeInterface : public Kelbo::Interface<SizeInterface> {
public:
    explicit SizeInterface(const DynamicSize& size);
    ~SizeInterface() override;

    int rank() const noexcept { return size_.rank(); }
    uint64_t extent(int k) const noexcept { return size_[k]; }
    const DynamicSize& getSize() const noexcept { return size_; }
    // The product of the extents (1 for rank 0).
    uint64_t nElements() const noexcept;

private:
    DynamicSize size_;
};

} // namespace Fiber
