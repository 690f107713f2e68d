// Arbitrary bytes as a ".vis" file loaded through the loader: no crash, no leak, no exception.
#include "FuzzNetwork.hpp"

#include <Wizt/VLoader.hpp>
#include <qtarn/TestFiles.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const scrivelfuzz::Round round;
    static const qtarn::TestFolder folder("scrivelfuzz", qtarn::memoryFolderBase());
    static const std::string path = folder.file("in.vis");
    if (!qtarn::overwriteFile(path, data, size))
        std::abort();
    Wizt::VLoader::LoadSuccess success;
    Wizt::VLoader::Load(success, path, "");
    return 0;
}
