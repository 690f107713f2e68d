#pragma once
// The staged plug-in, opened through the module loader as the program opens it, but alone.
#include <Driftel/ModuleLoader.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/Vprintf.hpp>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace gaugework {

constexpr const char* ModuleName = "MarivoltPrivateGaugework";

inline std::string pluginPath()
{
    return QTARN_GAUGEWORK;
}

// How many modules the loader opened: 1 when the plug-in was opened now.
inline int openPlugin()
{
    const std::string path = pluginPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    const auto onlyThePlugin = [path](const char* file, bool isFolder) { return !isFolder && path == file; };
    return Wizt::openModules(folder, onlyThePlugin, false, {"Qt5Tarn", "Marivolt", "QuonTarn"});
}

inline bool closePlugin()
{
    return Wizt::closeModule(ModuleName);
}

// Whether the plug-in's library is in the process, asked without loading it.
inline bool pluginLoaded()
{
    void* handle = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// The plug-in open for the life of the object.
struct OpenPlugin {
    OpenPlugin() : opened(openPlugin()) {}
    ~OpenPlugin() { closePlugin(); }
    OpenPlugin(const OpenPlugin&) = delete;
    OpenPlugin& operator=(const OpenPlugin&) = delete;
    const int opened;
};

// The position of the first captured line equal to `line` at or after `from`, or -1.
inline int lineIndex(const Wizt::VprintfCapture& capture, const std::string& line, int from = 0)
{
    for (int i = from; i < int(capture.lines.size()); ++i)
        if (capture.lines[i].second == line)
            return i;
    return -1;
}

} // namespace gaugework
