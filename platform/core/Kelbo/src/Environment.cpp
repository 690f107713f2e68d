/*
 * Finds the folder of the running program through /proc/self/exe, sets environment variables with
 * the name checked first, and holds the global list of path prefixes. Failures come back as an
 * empty string or false, not as exceptions.
 */
#include <Kelbo/Environment.hpp>

#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace Kelbo {

std::list<std::string> PathPrefixes;

std::string getExecutableDir()
{
    std::string path;
    std::size_t size = PATH_MAX;
    for (;;) {
        path.resize(size);
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), size);
        if (n < 0)
            return std::string();
        // readlink() neither terminates the text nor reports truncation, so a result that fills
        // the buffer exactly counts as cut.
        if (std::size_t(n) < size) {
            path.resize(std::size_t(n));
            break;
        }
        size *= 2; // the link was cut: try again with more room
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    // "/opt/app/prog" gives "/opt/app", without a trailing slash.
    return path.substr(0, slash);
}

bool setEnv(const char* name, const std::string& value, bool overwrite)
{
    if (!name || !*name || std::strchr(name, '='))
        return false;
    return ::setenv(name, value.c_str(), overwrite ? 1 : 0) == 0;
}

} // namespace Kelbo
