#pragma once
// Names one grid of one bundle: the bundle, held strongly, and the grid's name.
#include <Garbix/Bundle.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Fiber {

class QTARN_API GridSelector {
public:
    GridSelector();
    GridSelector(const BundlePtr& bundle, const std::string& gridname);
    ~GridSelector();

    // Shares the bundle and copies the name. Copying a selector onto itself is reported by the
    // bundle reference and leaves both parts empty; if copying the name fails, the bundle
    // reference is released again.
    GridSelector(const GridSelector& src) : bundle(src.bundle), gridname(&src == this ? std::string() : src.gridname) {}
    GridSelector& operator=(const GridSelector&) = default;

    BundlePtr bundle;
    std::string gridname;
};

} // namespace Fiber
