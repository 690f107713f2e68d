#pragma once
// Bundles of the data model and the strong references through which everyone holds them.
// A bundle owns its slices; it finishes its initialisation when it is first held strongly.
#include <Fiber/Ownable.hpp>
#include <Kelbo/Reference.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

class QTARN_API Bundle : public Ownable<Slice>::Container {
public:
    Bundle();
    ~Bundle() override;
};

class QTARN_API BundlePtr : public Kelbo::StrongPtr<Bundle, Ownable<Slice>::Container> {
    using Strong = Kelbo::StrongPtr<Bundle, Ownable<Slice>::Container>;

public:
    BundlePtr();
    // Holds a bundle; a new one gets its first strong count here.
    explicit BundlePtr(const Kelbo::ReferenceBase<Ownable<Slice>::Container>* bundle) : Strong(bundle) {}
    ~BundlePtr();

    // Copies share the bundle.
    BundlePtr(const BundlePtr&) = default;
    BundlePtr& operator=(const BundlePtr&) = default;
};

} // namespace Fiber
