// Arbitrary bytes as a ".vis" file loaded through the loader: no crash, no leak, no exception.
#include "FuzzNetwork.hpp"

#include <Wizt/VLoader.hpp>

#include <cstdio>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const scrivelfuzz::Round round;
    char path[] = "/tmp/scrivelfuzz-XXXXXX.vis";
    const int fd = ::mkstemps(path, 4);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) {
        Wizt::VLoader::LoadSuccess success;
        Wizt::VLoader::Load(success, path, "");
    }
    ::unlink(path);
    return 0;
}
