/*
 * Defines the constructors and destructors of Bundle, BundlePtr and GridSelector. A GridSelector
 * built with arguments keeps a bundle together with a grid name.
 */
#include <Fiber/Bundle.hpp>
#include <Fiber/GridSelector.hpp>

namespace Fiber {

Bundle::Bundle() = default;
Bundle::~Bundle() = default;

BundlePtr::BundlePtr() = default;
BundlePtr::~BundlePtr() = default;

GridSelector::GridSelector() = default;
GridSelector::GridSelector(const BundlePtr& bundle_, const std::string& gridname_)
    : bundle(bundle_), gridname(gridname_)
{
}
GridSelector::~GridSelector() = default;

} // namespace Fiber
