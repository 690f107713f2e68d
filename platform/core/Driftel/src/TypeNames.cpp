/*
 * Maps alias names to mangled type names, so a type can be recognised by alias or by the name
 * Kelbo::Typename gives.
 */
#include "RegistryStore.hpp"

#include <Kelbo/Typename.hpp>
#include <Driftel/TypeNames.hpp>

#include <cstring>

namespace Wizt {

namespace {
struct Alias {
    std::string alias;
    std::string mangled; // a module's type_info goes away when the module is unloaded
};
} // namespace

void registerTypeAlias(const std::string& alias, const std::type_info& type)
{
    auto& store = RegistryStore<Alias>::instance();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Registering an alias again redirects it to the new type.
    for (Alias& a : store.entries)
        if (a.alias == alias) {
            a.mangled = type.name();
            return;
        }
    store.entries.push_back(Alias{alias, type.name()});
}

bool typeIsNamed(const char* mangledName, const std::string& name)
{
    if (!mangledName)
        return false;
    {
        auto& store = RegistryStore<Alias>::instance();
        std::lock_guard<std::mutex> lock(store.mutex);
        // A known alias decides alone: if it stands for another type, the answer is false without
        // trying the type's own name.
        for (const Alias& a : store.entries)
            if (a.alias == name)
                return a.mangled == mangledName;
    }
    return Kelbo::Typename(mangledName) == name;
}

} // namespace Wizt
