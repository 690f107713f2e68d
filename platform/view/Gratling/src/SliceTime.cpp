// Kept apart from the input templates: the library itself makes no typed slot, so it registers no
// slot creator of its own when it loads.
#include <Gratling/SliceTime.hpp>

#include <iterator>
#include <map>

namespace Wizt {

double latestSliceTime(const Fiber::BundlePtr& bundle, double t)
{
    const Fiber::Bundle* b = bundle.rawptr();
    if (!b)
        return t;
    const std::map<double, Fiber::SliceRef> slices = b->getSlices();
    auto after = slices.upper_bound(t);
    if (after == slices.begin())
        return t;
    return std::prev(after)->first;
}

} // namespace Wizt
