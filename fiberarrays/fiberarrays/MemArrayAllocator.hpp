#pragma once
// Allocators of the memory arrays: through them the field library makes arrays of an element type
// that it knows only at run time (the arrays of a bundle file it reads). Each element type's
// allocator is registered once per module, set off by the arrays' TypeIsRegistered flags while
// the module loads, so every type is registered before any code of the module can run.
//
// Also here: the arrays' deferred construction, which attaches the save interfaces registered for
// arrays (Kelbo::SaveRegistry<MemBase>).
#include <fiberarrays/MemArray.hpp>
#include <Ackra/MemBaseAllocator.hpp>
#include <Kelbo/Console.hpp>
#include <Kelbo/SaveRegistry.hpp>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#ifdef QTARN_WITH_SCANFORGE
extern template class QTARN_API Kelbo::SaveInterfaceCreator<Fiber::MemBase>;
extern template class QTARN_API Kelbo::SaveRegistry<Fiber::MemBase>;
#endif

namespace Fiber {

template <class T> class MemArrayAllocator : public MemBase::Allocator {
public:
    MemArrayAllocator() = default;
    ~MemArrayAllocator() override = default;

    // A new array of T of the size's rank (1 to 4) and extents, with a chunk of its own and no
    // creator, held by the answered reference alone. Null for any other rank and for a size
    // without extents. Extents beyond memory throw std::bad_alloc; nothing is left behind.
    ArrayRef create(const DynamicSize& size) const override;

    // Registers a new allocator with T's descriptor; answers what the field library answered.
    static bool registerMe();

    // Registers on the first call only, also when called from several threads at once; true,
    // also when the field library refused. A registration that fails with an exception leaves
    // nothing behind, and the next call tries again.
    static bool isRegistered();

    // What the load-time flags are initialised with: isRegistered(), except that a registration
    // failing with an exception is reported on the console and answers false, rather than ending
    // the process while it loads the module.
    static bool registerOnLoad() noexcept;
};

namespace detail {
inline void reportFailedRegistration(const std::type_info& type, const char* what) noexcept
{
    try {
        int status = 0;
        char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        Kelbo::Console() << "Fiber::MemArrayAllocator: registering the arrays of " << (name ? name : type.name())
                         << " failed: " << what;
        std::free(name);
    } catch (...) {
        // Nothing left to report with.
    }
}
} // namespace detail

template <class T> MemBase::ArrayRef MemArrayAllocator<T>::create(const DynamicSize& size) const
{
    if (!size.extents())
        return ArrayRef();
    const CreatorLink none;
    switch (size.rank()) {
    case 1:
        return ArrayRef(Kelbo::Ref<MemArray<1, T>>(size.getSize<1>(), none));
    case 2:
        return ArrayRef(Kelbo::Ref<MemArray<2, T>>(size.getSize<2>(), none));
    case 3:
        return ArrayRef(Kelbo::Ref<MemArray<3, T>>(size.getSize<3>(), none));
    case 4:
        return ArrayRef(Kelbo::Ref<MemArray<4, T>>(size.getSize<4>(), none));
    default:
        return ArrayRef();
    }
}

template <class T> bool MemArrayAllocator<T>::registerMe()
{
    const AllocatorRef allocator(new MemArrayAllocator<T>);
    const Kelbo::StrongPtr<FiberTypeBase, Kelbo::InterfaceBase> type(&FiberType<T>::getFiberType());
    return MemBase::registerCreator(allocator, type);
}

template <class T> bool MemArrayAllocator<T>::isRegistered()
{
    static const bool b = registerMe();
    (void)b;
    return true;
}

template <class T> bool MemArrayAllocator<T>::registerOnLoad() noexcept
{
    try {
        return isRegistered();
    } catch (const std::exception& e) {
        detail::reportFailedRegistration(typeid(T), e.what());
    } catch (...) {
        detail::reportFailedRegistration(typeid(T), "unknown exception");
    }
    return false;
}

// Set while the module loads; the first flag of an element type registers it.
template <int N, class T> bool MemArray<N, T>::TypeIsRegistered = MemArrayAllocator<T>::registerOnLoad();

// Run by the memory core on the array's first strong reference, once the array is complete.
template <int N, class T> void ReferencingMemArray<N, T>::DeferredConstructor()
{
    Kelbo::SaveRegistry<MemBase>::addInterfaces(this);
}

} // namespace Fiber

#ifdef QTARN_WITH_SCANFORGE
#define FIBER_EXTERN_ALLOCATOR(T) extern template class QTARN_API Fiber::MemArrayAllocator<T>;
FIBER_ELEMENT_TYPES(FIBER_EXTERN_ALLOCATOR)
#undef FIBER_EXTERN_ALLOCATOR
#endif
