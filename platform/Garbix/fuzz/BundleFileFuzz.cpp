// Arbitrary bytes as a bundle file, read whole. No crash, no leak,
// no hang, and a refused file leaves the bundle it was read into as it was.
#include <Fiber/Bundle.hpp>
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Quiet quiet;
    static const qtarn::TestFolder folder("bundlefuzz");
    const std::string path = folder.file("in.f5");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Read whole, so every fragment's data are read too; an empty bundle to read into shows
    // whether a refused file changed it.
    const Fiber::BundlePtr target(new Fiber::Bundle);
    bool ok = false;
    Fiber::Bundle::load(ok, path, target, Fiber::ProgressRef(), true);
    if (!ok && !target->getSlices().empty())
        std::abort();
    return 0;
}
