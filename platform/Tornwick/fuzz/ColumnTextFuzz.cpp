// Arbitrary bytes as column text. Every word the fast path takes must be taken by StringToValue
// with the same value, for every value type; the whole text then goes through a conversion with a
// column of every type. No crash, no leak, no exception.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Tornwick/ColumnText.hpp>

#include <Kelbo/Console.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

using namespace Tornwick;

template <class T> void sameAsStringToValue(const std::string& word)
{
    T fast;
    if (!columntext::fastValue(word, fast))
        return;
    std::vector<std::string> words{word};
    std::vector<unsigned int> sources{0};
    T slow;
    if (!StringToValue(words, sources, slow) || std::memcmp(&fast, &slow, sizeof(T)) != 0) {
        std::fprintf(stderr, "fast path and StringToValue differ on \"%s\"\n", word.c_str());
        std::abort();
    }
}

template <class T, class Component> void sameComponents(const std::string& word)
{
    Component fast;
    if (!columntext::fastComponent(word, fast))
        return;
    std::vector<std::string> words{word};
    std::vector<unsigned int> sources{0, 0, 0};
    T slow;
    if (!StringToValue(words, sources, slow) || std::memcmp(&fast, &slow[0], sizeof(Component)) != 0) {
        std::fprintf(stderr, "fast component and StringToValue differ on \"%s\"\n", word.c_str());
        std::abort();
    }
}

// Bad lines are reported to standard output and the console: silenced.
struct Quiet {
    Quiet()
    {
        std::cout.setstate(std::ios::badbit);
        Kelbo::Console::setSink([](const std::string&) {});
    }
};

void addColumn(ColumnAsciiToPointCloudF5& c, std::string type, std::string name, std::vector<unsigned int> sources)
{
    c.addColumn(type, name, sources);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Quiet quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    columntext::allWords(text, ' ', words);
    for (const std::string& w : words) {
        sameAsStringToValue<double>(w);
        sameAsStringToValue<float>(w);
        sameAsStringToValue<int>(w);
        sameAsStringToValue<unsigned int>(w);
        sameAsStringToValue<unsigned char>(w);
        sameAsStringToValue<unsigned short>(w);
        sameComponents<rgb, unsigned char>(w);
        sameComponents<Eagle::FixedArray<double, 3>, double>(w);
    }

    static const std::string dir = [] {
        char name[] = "/tmp/columntextfuzz-XXXXXX";
        return std::string(::mkdtemp(name));
    }();
    const std::string in = dir + "/in.txt", out = dir + "/PointCloud.f5";
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ColumnAsciiToPointCloudF5 converter(true);
    addColumn(converter, "tvector", "Normal", {2, 1, 0});
    addColumn(converter, "double", "Time", {3});
    addColumn(converter, "float", "Amplitude", {4});
    addColumn(converter, "int", "Class", {5});
    addColumn(converter, "uint8", "Intensity", {6});
    addColumn(converter, "uint16", "Source", {7});
    addColumn(converter, "uint32", "Index", {8});
    addColumn(converter, "rgb", "Colour", {9, 10, 11});
    Kelbo::StringListPtr files(new Kelbo::StringList(in));
    converter.convertASCIIToF5(files, out, 0, Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>());
    ::unlink(out.c_str());
    return 0;
}
