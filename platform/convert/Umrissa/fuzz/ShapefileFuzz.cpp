// Arbitrary bytes as a shapefile and its index and attribute table, then what the shapefile
// converter makes of them through both building-model conversions. No crash, no leak, no hang.
//
// An input: the length of the .shp part and of the .shx part (32 bits each, little-endian), the
// .shp, the .shx, and the rest as the .dbf.
#include "Hdf5FreeLists.hpp"

#include <Tornwick/LODtoTIN.hpp>
#include <Umrissa/ShapefileToF5.hpp>

#include <Kelbo/Console.hpp>
#include <qtarn/TestFiles.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Quiet {
    Quiet()
    {
        Kelbo::Console::setSink([](const std::string&) {});
    }
};

uint32_t lengthAt(const uint8_t* data, size_t size, size_t at)
{
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        n |= uint32_t(data[at + i]) << (8 * i);
    return n;
}

void write(const std::string& path, const uint8_t* data, size_t size)
{
    if (!qtarn::overwriteFile(path, data, size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qtarnfuzz::keepHdf5FileCaches();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Quiet quiet;
    static const qtarn::TestFolder folder("shapefilefuzz", qtarn::memoryFolderBase());
    const size_t body = size < 8 ? size : 8;
    size_t rest = size - body;
    const size_t shp = std::min<size_t>(lengthAt(data, size, 0), rest);
    rest -= shp;
    const size_t shx = std::min<size_t>(lengthAt(data, size, 4), rest);
    rest -= shx;
    write(folder.file("in.shp"), data + body, shp);
    write(folder.file("in.shx"), data + body + shp, shx);
    write(folder.file("in.dbf"), data + body + shp + shx, rest);

    ConversionArgs args;
    args.inputFile = folder.file("in.shp");
    args.outputFile = folder.file("LOD_temp00000000.f5");
    args.gridName = "Buildings";
    std::remove(args.outputFile.c_str());
    if (!ShapefileToF5(args, {}).empty())
        return 0;
    const Kelbo::StringListPtr files(new Kelbo::StringList(args.outputFile));
    const std::string model = folder.file("LOD.f5");
    Tornwick::convertLOD1toTIN(files, model, {}, "BuildingsLOD");
    Tornwick::convertLOD2toTIN(files, model, {}, "BuildingsLOD");
    return 0;
}
