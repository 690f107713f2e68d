#pragma once
// The names under which view scripts name value types: Kelbo::Typename ("bool", "std::string",
// "Wizt::Enum"), and the aliases a library gives its types ("[Action]", "Floating Point Range").
#include <qtarn/Export.hpp>

#include <string>
#include <typeinfo>

namespace Wizt {

// Lets scripts name the type also by `alias`; an alias given again names the latest type.
QTARN_API void registerTypeAlias(const std::string& alias, const std::type_info& type);

// Whether `name` names the type whose mangled name (type_info::name()) is given.
QTARN_API bool typeIsNamed(const char* mangledName, const std::string& name);
inline bool typeIsNamed(const std::type_info& type, const std::string& name)
{
    return typeIsNamed(type.name(), name);
}

// Registers an alias while a library loads: `static const TypeAlias alias("[Action]", typeid(...));`
struct TypeAlias {
    TypeAlias(const std::string& alias, const std::type_info& type) { registerTypeAlias(alias, type); }
};

} // namespace Wizt
