#pragma once
// Which time step of a bundle an object's time selects.
#include <Garbix/Bundle.hpp>
#include <qtarn/Export.hpp>

namespace Wizt {

// The time of the bundle's latest slice at or before t; t itself when there is none (or no bundle).
QTARN_API double latestSliceTime(const Fiber::BundlePtr& bundle, double t);

} // namespace Wizt
