#pragma once
// Array allocators: how the field library makes arrays of an element type it knows only at run
// time, such as the arrays of a bundle file it reads. Each deliverable registers one allocator per
// element type with MemBase::registerCreator while it loads.
#include <Fiber/DynamicSize.hpp>
#include <Fiber/FiberTypeBase.hpp>
#include <Fiber/MemBase.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <typeinfo>
#include <vector>

namespace Fiber {

class QTARN_API MemBase::Allocator : public Kelbo::Interface<MemBase::Allocator> {
public:
    Allocator();
    ~Allocator() override;

    // A new array of the size's rank and extents; null for a rank the allocator does not make.
    virtual ArrayRef create(const DynamicSize& size) const = 0;
};

// The descriptor registered for an element type, or null. When several modules registered the
// type, the earliest registration whose module is still loaded answers.
QTARN_API const FiberTypeBase* findRegisteredType(const std::type_info& elementType);

// A new array of a registered element type; null when the type is not registered or the
// allocator does not make that rank.
QTARN_API MemBase::ArrayRef createRegisteredArray(const std::type_info& elementType, const DynamicSize& size);

// The descriptors of every registered element type whose module is still loaded, in order of registration.
QTARN_API std::vector<const FiberTypeBase*> registeredTypes();

} // namespace Fiber
