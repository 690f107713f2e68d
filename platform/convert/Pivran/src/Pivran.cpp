/*
 * Filters let everything through while empty, and loading threads one bundle through the input
 * files, each load receiving the bundle the previous one answered. Input files, and a bundle to
 * merge into if there is one, must be set before loading.
 */
#include <Pivran/Pivran.hpp>

namespace Tornwick {

Pivran::Pivran() = default;

Pivran::~Pivran() = default;

std::string Pivran::printSecondary()
{
    return std::string();
}

bool Pivran::UseThisGrid(const std::string& grid) const
{
    return grids.empty() || grids.count(grid) != 0;
}

bool Pivran::UseThisTime(const double& time) const
{
    // Times match as exact doubles, without tolerance: a filter of 0.3 refuses a time computed as
    // 0.1 + 0.2.
    return times.empty() || times.count(time) != 0;
}

bool Pivran::UseThisField(const std::string& field)
{
    return fields.empty() || fields.count(field) != 0;
}

bool Pivran::loadFilesIntoBundle(myReadType readType)
{
    if (!bundle)
        bundle = Fiber::BundlePtr(new Fiber::Bundle);
    for (const std::string& file : inputFiles) {
        bool ok = false;
        const Fiber::BundlePtr loaded = Fiber::Bundle::load(ok, file, bundle, progress, readType == ReadOnDemand);
        if (!ok)
            return false;
        // Assigned only after the check, so a failed load never replaces the bundle.
        bundle = loaded;
    }
    return true;
}

std::string Pivran::printParameters()
{
    std::string text;
    for (const std::string& file : inputFiles)
        text += "\nInput: " + file + " ";
    if (!outputFileName.empty())
        text += "\nOutput: " + outputFileName + " ";
    return text + printSecondary();
}

} // namespace Tornwick
