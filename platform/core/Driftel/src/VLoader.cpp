/*
 * Turns a file into an object by running the loader registered for the file's extension. Each
 * registration adds an entry to one process-wide store and withdraws it when it is destroyed. Load
 * looks an entry up under the store's lock but runs the loader after the lock is released. An
 * exception from a loader ends as a null object with its text in the result.
 */
#include "RegistryStore.hpp"

#include <Driftel/VLoader.hpp>
#include <Driftel/Vprintf.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <unistd.h>

namespace Wizt {

namespace {
struct Entry {
    std::string extension;
    const VLoader::Registration* owner;
    // Shared, so a loader that Load is running outlives the withdrawal of its registration.
    std::shared_ptr<const VLoader::Loader> loader;
};

using Loaders = RegistryStore<Entry>;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string extensionOf(const std::string& file)
{
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.rfind('/');
    // A dot before the last slash belongs to a directory: "/data.v2/readme" gives "", while
    // "a/B.Tar.GZ" gives ".gz", dot included.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return lowered(file.substr(dot));
}

std::shared_ptr<const VLoader::Loader> loaderFor(const std::string& extension)
{
    Loaders& l = Loaders::instance();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Searched from the back: the latest registration of an extension wins, and an earlier one
    // takes over again once that is withdrawn.
    for (auto it = l.entries.rbegin(); it != l.entries.rend(); ++it)
        if (it->extension == extension)
            return it->loader;
    return nullptr;
}
} // namespace

VLoader::Registration::Registration(const std::string& extension, Loader loader) : extension_(lowered(extension))
{
    Loaders& l = Loaders::instance();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.entries.push_back(Entry{extension_, this, std::make_shared<const Loader>(std::move(loader))});
}

VLoader::Registration::~Registration()
{
    Loaders::instance().extract([this](const Entry& e) { return e.owner == this; });
}

bool VLoader::hasLoader(const std::string& extension)
{
    return loaderFor(lowered(extension)) != nullptr;
}

VObjectPtr VLoader::Load(LoadSuccess& success, const std::string& file, const std::string& name)
{
    success = LoadSuccess();
    if (file.empty() || ::access(file.c_str(), R_OK) != 0)
        return VObjectPtr();
    const std::shared_ptr<const Loader> loader = loaderFor(extensionOf(file));
    if (!loader) {
        success.reason = "no loader for files of this type";
        Vprintf(0, "VLoader: %s: %s\n", file.c_str(), success.reason.c_str());
        return VObjectPtr();
    }
    try {
        return (*loader)(success, file, name);
    } catch (const std::exception& e) {
        success.reason = e.what();
    } catch (...) {
        success.reason = "unknown exception";
    }
    // The loader may have set this to true before it threw.
    success.success = false;
    Vprintf(0, "VLoader: %s: loading stopped by an exception: %s\n", file.c_str(), success.reason.c_str());
    return VObjectPtr();
}

} // namespace Wizt
