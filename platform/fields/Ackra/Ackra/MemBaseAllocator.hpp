#pragma once
// Array allocators: how the field library makes arrays of an element type it knows only at run
// time, such as the arrays of a bundle file it reads. A module that instantiates arrays registers
// one allocator per element type with MemBase::registerCreator while it loads.
//
// Registrations are kept for the life of the process. Several for one element type are all kept
// (two modules may both bring the type); the earliest whose module is still loaded answers. A
// module that unloads destroys its descriptors, and with them its registrations' liveness.
#include <Ackra/DynamicSize.hpp>
#include <Ackra/FiberTypeBase.hpp>
#include <Ackra/MemBase.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <functional>
#include <typeinfo>
#include <vector>

namespace Fiber {

class QTARN_API MemBase::Allocator : public Kelbo::Interface<MemBase::Allocator> {
public:
    using ArrayRef = MemBase::ArrayRef;

    Allocator();
    ~Allocator() override;

    // A new array of the size's rank and extents; null for a rank the allocator does not make.
    virtual ArrayRef create(const DynamicSize& size) const = 0;
};

using AllocatorRef = Kelbo::StrongPtr<MemBase::Allocator, Kelbo::InterfaceBase>;

// The allocator registered for an element type, or null.
QTARN_API AllocatorRef findAllocator(const std::type_info& elementType);

// The descriptor registered for an element type, or null.
QTARN_API const FiberTypeBase* findRegisteredType(const std::type_info& elementType);

// A new array of a registered element type; null when the type is not registered or its
// allocator does not make arrays of that rank. Exceptions of the allocator (std::bad_alloc for a
// size beyond memory) pass to the caller.
QTARN_API MemBase::ArrayRef createRegisteredArray(const std::type_info& elementType, const DynamicSize& size);

// The descriptors of every registration whose module is still loaded, in order of registration.
QTARN_API std::vector<const FiberTypeBase*> registeredTypes();

// For tools and tests: asked by registerCreator before it keeps a registration. Answering false
// refuses the registration; an exception leaves registerCreator with nothing kept. An empty
// function accepts everything (the default). Returns the previous check.
using RegistrationCheck = std::function<bool(const MemBase::Allocator& allocator, const FiberTypeBase& type)>;
QTARN_API RegistrationCheck setRegistrationCheck(RegistrationCheck check);

} // namespace Fiber
