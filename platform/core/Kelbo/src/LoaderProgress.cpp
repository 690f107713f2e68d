/*
 * Gives progress reporting do-nothing defaults that answer true, so a subclass overrides just the
 * steps it cares about. Loader parameters carry the file name and a flag, and find their progress
 * object through the interface lookup.
 */
#include <Kelbo/LoaderProgress.hpp>

namespace Kelbo {

LoaderProgress::LoaderProgress() = default;
LoaderProgress::~LoaderProgress() = default;

bool LoaderProgress::OpenFile(const std::string&)
{
    return true;
}
bool LoaderProgress::tryLoader(const std::string&)
{
    return true;
}
bool LoaderProgress::progress(const std::string&, int, int)
{
    return true;
}
void LoaderProgress::busy(bool) {}
void LoaderProgress::message(const std::string&) {}

LoaderParameters::LoaderParameters(const std::string& fileName, bool flag)
    : ReferenceBase<LoaderParameters>(this), fileName_(fileName), flag_(flag)
{
}

LoaderParameters::~LoaderParameters() = default;

StrongPtr<LoaderProgress, InterfaceBase> LoaderParameters::getProgress() const
{
    // Looked up again on each call, so a progress object added or replaced later is picked up.
    return StrongPtr<LoaderProgress, InterfaceBase>(getInterface(typeid(LoaderProgress)));
}

} // namespace Kelbo
