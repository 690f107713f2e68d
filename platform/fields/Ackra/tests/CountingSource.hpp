/*
 * Builds point arrays with predictable coordinates and an array source that counts how often it is
 * asked to load, so that tests can tell whether data were produced once, again or not at all.
 */
#pragma once
// Point arrays and a source that counts its loads, for the field tests.
#include <fiberarrays/ElementTypes.hpp>
#include <Ackra/Field.hpp>
#include <fiberarrays/MemArray.hpp>

#include <atomic>
#include <memory>
#include <thread>

namespace AckraTests {

using Eagle::PhysicalSpace::point;
using Points = Fiber::MemArray<1, point>;
using PointsRef = Kelbo::StrongPtr<Points, Kelbo::Cacheable>;

inline PointsRef points(uint64_t n, double x = 0)
{
    PointsRef a(static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
        new Points(Fiber::MultiIndex<1>(n), Fiber::CreatorLink())));
    // Point i lies at (x + i, 0, 0): points(3, 1000) holds the x values 1000, 1001 and 1002.
    for (uint64_t i = 0; i < n; ++i)
        (*a)[Fiber::MultiIndex<1>(i)] = point(x + double(i), 0, 0);
    return a;
}

// A source that counts its loads; it can be told to fail.
struct CountingSource : Fiber::ArraySource {
    mutable std::atomic<int> loads{0};
    uint64_t n;
    bool fails = false;
    explicit CountingSource(uint64_t n_) : n(n_) {}
    Fiber::MemBase::ArrayRef load() const override
    {
        // Counted before the outcome is decided, so a failing load counts too. The yield gives
        // other threads a chance to ask while this load is under way.
        ++loads;
        std::this_thread::yield();
        return fails ? Fiber::MemBase::ArrayRef() : Fiber::MemBase::ArrayRef(points(n, 1000));
    }
    const Fiber::FiberTypeBase* fiberType() const override { return &Fiber::FiberType<point>::getFiberType(); }
    bool size(Fiber::DynamicSize& s) const override
    {
        s = Fiber::DynamicSize{n};
        return true;
    }
};

inline Fiber::CreatorRef creatorOver(const std::shared_ptr<CountingSource>& source)
{
    // The creator shares the source with the test, which can go on reading loads and setting
    // fails.
    return Fiber::CreatorRef(new Fiber::ArrayCreator(std::shared_ptr<const Fiber::ArraySource>(source)));
}

} // namespace AckraTests
