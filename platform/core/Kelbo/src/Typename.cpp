/*
 * Turns a type into its demangled name and replaces a few spellings with those of the view
 * scripts. For int, the mangled "i" becomes "int" and then "int32_t".
 */
#include <Kelbo/Typename.hpp>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string_view>

namespace Kelbo {

namespace {

// The views point at string literals, so the table needs no allocation and no construction at
// start-up.
struct Spelling {
    std::string_view demangled;
    std::string_view name;
};

// The names the view scripts use for these types.
constexpr Spelling spellings[] = {
    {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"},
    {"std::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"},
    {"signed char", "int8_t"},
    {"unsigned char", "uint8_t"},
    {"short", "int16_t"},
    {"unsigned short", "uint16_t"},
    {"int", "int32_t"},
    {"unsigned int", "uint32_t"},
    {"long", "int64_t"},
    {"unsigned long", "uint64_t"},
};

} // namespace

std::string Typename(const std::type_info& type)
{
    return Typename(type.name());
}

std::string Typename(const char* mangledName)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> raw(abi::__cxa_demangle(mangledName, nullptr, nullptr, &status), std::free);
    // A name that cannot be demangled is kept as it came.
    const std::string name = status == 0 && raw ? std::string(raw.get()) : std::string(mangledName);
    // Compares the whole name, so int inside a template's argument list keeps its C++ spelling.
    for (const Spelling& s : spellings)
        if (name == s.demangled)
            return std::string(s.name);
    return name;
}

} // namespace Kelbo
