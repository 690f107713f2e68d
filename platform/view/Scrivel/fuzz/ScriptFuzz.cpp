// Arbitrary bytes as a ".vis" file loaded through the loader: no crash, no leak, no exception, no
// hang. The input lies in a folder of its own, the process's current folder, beside files a script
// may load by name: "fifo.vis" (a FIFO without a writer), "endless.vis" (a link to /dev/zero),
// "folder.vis" (a folder) and "chain0.vis", the first of a chain of scripts each loading the next,
// deeper than scripts may nest.
#include "FuzzNetwork.hpp"

#include <Driftel/VLoader.hpp>
#include <qtarn/TestFiles.hpp>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string prepareFolder(const qtarn::TestFolder& folder)
{
    const std::size_t deeper = Wizt::ScrivelInterface::maxNestedScripts + 2;
    for (std::size_t i = 0; i < deeper; ++i)
        folder.write("chain" + std::to_string(i) + ".vis", "\"Next\"@\"chain" + std::to_string(i + 1) + ".vis\"\n");
    folder.write("chain" + std::to_string(deeper) + ".vis", "A.text=\"too deep\"\n");
    if (::mkfifo(folder.file("fifo.vis").c_str(), 0600) != 0 ||
        ::symlink("/dev/zero", folder.file("endless.vis").c_str()) != 0 ||
        ::mkdir(folder.file("folder.vis").c_str(), 0700) != 0 || ::chdir(folder.path().c_str()) != 0)
        std::abort();
    return folder.file("in.vis");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const scrivelfuzz::Round round;
    static const qtarn::TestFolder folder("scrivelfuzz", qtarn::memoryFolderBase());
    static const std::string path = prepareFolder(folder);
    if (!qtarn::overwriteFile(path, data, size))
        std::abort();
    Wizt::VLoader::LoadSuccess success;
    Wizt::VLoader::Load(success, path, "");
    return 0;
}
