// Preloaded into a child process that saves a bundle: ends it with SIGKILL at the Nth call of one
// file step, before the step happens, as a kill or a power cut would. QTARN_KILL_AT names the step
// and N, "rename:2" or "fsync:3"; without it the child runs to its end.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void endAt(const char* step)
{
    static int renames = 0;
    static int fsyncs = 0;
    const char* spec = std::getenv("QTARN_KILL_AT");
    const std::size_t length = std::strlen(step);
    if (!spec || std::strncmp(spec, step, length) != 0 || spec[length] != ':')
        return;
    int& count = std::strcmp(step, "rename") == 0 ? renames : fsyncs;
    if (++count == std::atoi(spec + length + 1))
        ::kill(::getpid(), SIGKILL);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    endAt("rename");
    return next(from, to);
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    endAt("fsync");
    return next(fd);
}
