#pragma once
// Readable, module-independent type names: the key under which creators register their types.
#include <qtarn/Export.hpp>

#include <string>
#include <typeinfo>

namespace Kelbo {

// The demangled C++ name, with the standard text type and the fixed-size integers spelled as the
// view scripts spell them ("std::string", "int32_t", ...).
QTARN_API std::string Typename(const std::type_info& type);
// The same for a mangled name (what type_info::name() gives), which outlives its module.
QTARN_API std::string Typename(const char* mangledName);

template <class T> std::string Typename()
{
    return Typename(typeid(T));
}

} // namespace Kelbo
