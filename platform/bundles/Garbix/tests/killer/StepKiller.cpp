// Preloaded into a child process that saves a bundle: ends it with SIGKILL at the Nth call of one
// file step, before the step happens, as a kill or a power cut would. QTARN_KILL_AT names the step
// and N, "rename:2" or "fsync:3"; without it the child runs to its end. With QTARN_KILL_ONLY, only
// the calls on files whose path holds that text count (the file renamed, the file synced), so the
// other files a process writes (its settings, say) do not.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool counted(const std::string& path)
{
    const char* only = std::getenv("QTARN_KILL_ONLY");
    return !only || path.find(only) != std::string::npos;
}

std::string pathOf(int fd)
{
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

void endAt(const char* step, const std::string& path)
{
    static int renames = 0;
    static int fsyncs = 0;
    const char* spec = std::getenv("QTARN_KILL_AT");
    const std::size_t length = std::strlen(step);
    if (!spec || std::strncmp(spec, step, length) != 0 || spec[length] != ':' || !counted(path))
        return;
    int& count = std::strcmp(step, "rename") == 0 ? renames : fsyncs;
    if (++count == std::atoi(spec + length + 1))
        ::kill(::getpid(), SIGKILL);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    endAt("rename", from ? from : "");
    return next(from, to);
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    endAt("fsync", pathOf(fd));
    return next(fd);
}
