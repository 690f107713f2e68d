#pragma once
// Reads what a module file exports without loading it, so a file that is no module of ours is
// refused before any of its code runs.
#include <string>
#include <vector>

namespace Wizt {

struct ModuleFile {
    // Empty when the file is a shared library for this machine whose exports could be read.
    std::string problem;
    // The names of the symbols it defines and exports.
    std::vector<std::string> exports;
};

ModuleFile readModuleFile(const std::string& path);

} // namespace Wizt
