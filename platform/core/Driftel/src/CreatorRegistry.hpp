#pragma once
// What the module loader knows of the creator registry: which module a creator came from.
#include <string>
#include <vector>

namespace Wizt {
namespace creators {

// Creators made on this thread while it lives belong to the module.
class ModuleLoading {
public:
    explicit ModuleLoading(const std::string& module);
    ~ModuleLoading();
    ModuleLoading(const ModuleLoading&) = delete;
    ModuleLoading& operator=(const ModuleLoading&) = delete;
};

// The module being opened on this thread, or empty.
std::string loadingModule();

// Key names of the creators registered by the module.
std::vector<std::string> ofModule(const std::string& module);

// Takes the module's creators out of the registry without touching them (their code is gone);
// answers their key names.
std::vector<std::string> withdrawModule(const std::string& module);

} // namespace creators
} // namespace Wizt
