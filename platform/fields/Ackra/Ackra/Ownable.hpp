#pragma once
// Containers that own objects of the bundle model (a bundle owns slices, a slice grids, ...).
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

class Slice;

template <class T> struct Ownable {
    class Container : public Kelbo::ReferenceBase<Container> {
    public:
        Container() : Kelbo::ReferenceBase<Container>(this) {}
        ~Container() override = default;

        // Work a container postpones until somebody holds it strongly.
        virtual void deferredInitialization() {}
    };
};

} // namespace Fiber

namespace Kelbo {

template <class T> struct DeferredInitializationTrait;

template <> struct QTARN_API DeferredInitializationTrait<Fiber::Ownable<Fiber::Slice>::Container> {
    static void call(Fiber::Ownable<Fiber::Slice>::Container* container);
};

// A bundle container finishes its initialisation on its first strong count.
template <> struct DomainSteps<Fiber::Ownable<Fiber::Slice>::Container> {
    static constexpr bool hasFirstStrong = true;
    static void onFirstStrong(Fiber::Ownable<Fiber::Slice>::Container* c)
    {
        DeferredInitializationTrait<Fiber::Ownable<Fiber::Slice>::Container>::call(c);
    }
    static void beforeDelete(Fiber::Ownable<Fiber::Slice>::Container*) {}
};

} // namespace Kelbo
