// Arbitrary bytes as column text. Every word the fast path takes must be taken by StringToValue
// with the same value, for every value type; the whole text then goes through a conversion with a
// column of every type. No crash, no leak, no exception.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Tornwick/ColumnText.hpp>

#include <Fiber/Bundle.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/TestFiles.hpp>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

using namespace Tornwick;

// A word the fast path declines ends the check; a taken one must also pass StringToValue with the
// same bytes. memcmp instead of == tells -0.0 from 0.0, and abort is what the fuzzer records as a
// failure.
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
    // All three sources name the same word, so the three elements of slow are alike and element 0
    // stands for them.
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
        // With badbit set, insertions into std::cout write nothing; the messages before abort go
        // to stderr and still appear.
        std::cout.setstate(std::ios::badbit);
        Kelbo::Console::setSink([](const std::string&) {});
    }
};

// The arguments are copies, so the converter gets modifiable strings and sources while the table
// of columns() stays const.
void addColumn(ColumnAsciiToPointCloudF5& c, std::string type, std::string name, std::vector<unsigned int> sources)
{
    c.addColumn(type, name, sources);
}

} // namespace

struct Column {
    std::string type, name;
    std::vector<unsigned int> sources;
};

// The columns of the conversion: every type, sources in and out of order.
const std::vector<Column>& columns()
{
    // Normal reads backwards the words expectedOf takes as the position: a line starting "1 2 3"
    // gives position (1, 2, 3) and normal (3, 2, 1). Column 11 is the highest source, so a line
    // needs at least twelve words to count.
    static const std::vector<Column> all = {{"tvector", "Normal", {2, 1, 0}}, {"double", "Time", {3}},
                                            {"float", "Amplitude", {4}},      {"int", "Class", {5}},
                                            {"uint8", "Intensity", {6}},      {"uint16", "Source", {7}},
                                            {"uint32", "Index", {8}},         {"rgb", "Colour", {9, 10, 11}}};
    return all;
}

// What the lines give by StringToValue alone: a line counts when every column takes it.
struct Expected {
    // Parallel lists: entry i of each comes from the i-th line that counts.
    std::vector<Eagle::PhysicalSpace::point> positions;
    std::vector<rgb> colours;
    std::vector<unsigned char> intensities;
    std::vector<unsigned int> indices;
    std::vector<double> times;
};

// Serves the columns whose value is not compared: the conversion just decides whether the line
// counts. The sources come by value because StringToValue wants a modifiable vector and the
// callers pass a braced list.
template <class T> bool takes(std::vector<std::string>& words, std::vector<unsigned int> sources)
{
    T v{};
    return StringToValue(words, sources, v);
}

Expected expectedOf(std::string_view text)
{
    Expected e;
    std::vector<std::string> words;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // Without a further newline the whole rest is the line and text becomes empty, which ends
        // the loop; a final newline adds no empty line.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (std::all_of(line.begin(), line.end(), columntext::isBlank))
            continue;
        columntext::allWords(line, ' ', words);
        Eagle::PhysicalSpace::point p;
        std::vector<unsigned int> xyz = {0, 1, 2}, rgbSources = {9, 10, 11}, three = {3}, six = {6}, eight = {8};
        // The reference selects the fixed-array overload of StringToValue and lets it write
        // straight into p.
        Eagle::FixedArray<double, 3>& q = p;
        q[0] = q[1] = q[2] = 0;
        Eagle::PhysicalSpace::vector n;
        Eagle::FixedArray<double, 3>& m = n;
        std::vector<unsigned int> zyx = {2, 1, 0};
        rgb c;
        c[0] = c[1] = c[2] = 0;
        unsigned char intensity = 0;
        unsigned int index = 0;
        double time = 0;
        // The chain stops at the first rejected column, and nothing is pushed until all nine
        // conversions succeed, so the lists stay equally long and the zeroed values of a bad line
        // never enter them.
        if (StringToValue(words, xyz, q) && StringToValue(words, zyx, m) && StringToValue(words, three, time) &&
            takes<float>(words, {4}) && takes<int>(words, {5}) && StringToValue(words, six, intensity) &&
            takes<unsigned short>(words, {7}) && StringToValue(words, eight, index) &&
            StringToValue(words, rgbSources, c)) {
            e.positions.push_back(p);
            e.colours.push_back(c);
            e.intensities.push_back(intensity);
            e.indices.push_back(index);
            e.times.push_back(time);
        }
    }
    return e;
}

// The field's values, fragment after fragment, against the expected ones, byte for byte.
template <class T> void same(const std::string& name, const Fiber::Grid::Ref& grid, const std::vector<T>& expected)
{
    // A missing grid or field leaves this empty, which passes only if no line counted.
    std::string got;
    if (grid)
        if (const Fiber::Field::Ref& f = grid->getCartesianRepresentation("")->findField(name))
            for (const auto& id : f->getFragmentIDs()) {
                const auto d = f->getData(id);
                got.append(static_cast<const char*>(d->getPtr()), std::size_t(d->nElements()) * sizeof(T));
            }
    if (got.size() != expected.size() * sizeof(T) ||
        (!got.empty() && std::memcmp(got.data(), expected.data(), got.size()) != 0)) {
        std::fprintf(stderr, "the converter's %s differ from StringToValue's\n", name.c_str());
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Quiet quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    // The whole input is split as one line. A newline is no blank here, so "1\n2" stays one word,
    // which the fast path declines because from_chars stops after the 1.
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

    // The whole text through the converter, each column against StringToValue line by line.
    static const qtarn::TestFolder folder("columntextfuzz", qtarn::memoryFolderBase());
    // Static, so the path is made once per process; the file's content is replaced for each input.
    static const std::string in = folder.file("in.txt");
    if (!qtarn::overwriteFile(in, data, size))
        std::abort();
    ColumnAsciiToPointCloudF5 converter(true);
    for (const Column& c : columns())
        addColumn(converter, c.type, c.name, c.sources);
    Fiber::BundlePtr bundle;
    const Kelbo::StringListPtr files(new Kelbo::StringList(in));
    converter.readASCIIToBundle(files, Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>(), bundle);
    const Expected expected = expectedOf(text);
    const Fiber::Grid::Ref grid = bundle ? bundle->findMostRecentGrid(0, "myGrid") : Fiber::Grid::Ref();
    // Normal, Amplitude, Class and Source are not compared here; they matter through expectedOf,
    // where a word they reject drops the line.
    same("Positions", grid, expected.positions);
    same("Colour", grid, expected.colours);
    same("Intensity", grid, expected.intensities);
    same("Index", grid, expected.indices);
    same("Time", grid, expected.times);
    return 0;
}
