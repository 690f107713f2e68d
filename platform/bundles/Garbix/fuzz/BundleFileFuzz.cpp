// Arbitrary bytes as a bundle file, read whole. No crash, no leak,
// no hang, and a refused file leaves the bundle it was read into as it was.
#include "Hdf5FreeLists.hpp"

#include <Garbix/Bundle.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/TestFiles.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Quiet {
    Quiet()
    {
        Kelbo::Console::setSink([](const std::string&) {});
    }
};

} // namespace

// libhdf5 keeps an object header of a damaged file (cmake/lsan.supp); its entries name functions
// inside libhdf5, which has no frame pointers, so only the whole stack of an allocation matches.
// About one input in six leaks so, and libFuzzer scans the whole heap for leaks after each of them; a
// scan walks every chunk in ASan's quarantine as well, so the default quarantine of 256 MiB made the
// scans most of the target's time. 16 MiB still holds what several hundred inputs free.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qtarnfuzz::keepHdf5FileCaches();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Quiet quiet;
    static const qtarn::TestFolder folder("bundlefuzz", qtarn::memoryFolderBase());
    static const std::string path = folder.file("in.f5");
    if (!qtarn::overwriteFile(path, data, size))
        std::abort();
    // Read whole, so every fragment's data are read too; an empty bundle to read into shows
    // whether a refused file changed it.
    const Fiber::BundlePtr target(new Fiber::Bundle);
    bool ok = false;
    Fiber::Bundle::load(ok, path, target, Fiber::ProgressRef(), true);
    if (!ok && !target->getSlices().empty())
        std::abort();
    return 0;
}
