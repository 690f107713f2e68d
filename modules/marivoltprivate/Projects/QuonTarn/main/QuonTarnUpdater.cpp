// QuonTarnUpdater: started by the welcome page in place of the running QuonTarn (same process id).
// Installing a build is done by the installers of the download folder, which the user fetches; this
// program asks no host itself. It starts the QuonTarn beside it again, so that an update never leaves
// the user without the program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The folder of this executable, as the program finds its own: through /proc/self/exe.
std::string executableDir()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, std::size_t(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

} // namespace

int main()
{
    const std::string dir = executableDir();
    if (dir.empty()) {
        std::fprintf(stderr, "QuonTarnUpdater: cannot find its own folder\n");
        return 1;
    }
    const std::string program = dir + "/QuonTarn";
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "QuonTarnUpdater: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}
