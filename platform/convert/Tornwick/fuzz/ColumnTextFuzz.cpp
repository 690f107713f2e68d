// Arbitrary bytes as column text. Every word is taken by StringToValue exactly when the C library,
// in the "C" locale, reads the whole word as a decimal number of the type's range, and with the same
// value, for every value type; the whole text then goes through a conversion with a column of every
// type, whose values and skipped lines must be those of StringToValue line by line. No crash, no
// leak, no exception.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Tornwick/ColumnText.hpp>

#include <Garbix/Bundle.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/TestFiles.hpp>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale.h>
#include <string>
#include <unistd.h>

namespace {

using namespace Tornwick;

// The word as the C library reads it: the whole word, digits, signs, point and exponent only (it
// also reads hexadecimal numbers, "inf", "nan" and leading blanks, which are no values here).
bool decimalWord(const std::string& w)
{
    return !w.empty() && w.find_first_not_of("0123456789+-.eE") == std::string::npos;
}

locale_t cLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

template <class F> bool cFloating(const std::string& w, F& v)
{
    if (!decimalWord(w))
        return false;
    char* end = nullptr;
    errno = 0;
    if constexpr (sizeof(F) == sizeof(float))
        v = strtof_l(w.c_str(), &end, cLocale());
    else
        v = strtod_l(w.c_str(), &end, cLocale());
    // Out of range: an overflow, an underflow to zero, a subnormal value (a value that rounds up to
    // the smallest normal one is in range, whatever errno says of it).
    return end == w.c_str() + w.size() && std::isfinite(v) && (v == 0 ? errno != ERANGE : std::isnormal(v));
}

bool cInteger(const std::string& w, long long& v)
{
    if (!decimalWord(w) || w.find_first_of(".eE") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    v = strtoll_l(w.c_str(), &end, 10, cLocale());
    return end == w.c_str() + w.size() && errno != ERANGE;
}

template <class T> bool cValue(const std::string& w, T& v)
{
    if constexpr (std::is_floating_point<T>::value) {
        return cFloating(w, v);
    } else {
        long long i = 0;
        if (!cInteger(w, i))
            return false;
        // uint32 wraps a negative word's magnitude; the others keep the low bits of 32 bits.
        const long long low = std::is_same<T, unsigned int>::value ? -int64_t(UINT32_MAX) : INT32_MIN;
        const long long high = std::is_same<T, unsigned int>::value ? int64_t(UINT32_MAX) : INT32_MAX;
        if (i < low || i > high)
            return false;
        v = static_cast<T>(i);
        return true;
    }
}

template <class T> void sameAsTheCLibrary(const std::string& word)
{
    std::vector<std::string> words{word};
    std::vector<unsigned int> sources{0};
    T converted{}, c{};
    const bool taken = StringToValue(words, sources, converted);
    if (taken != cValue(word, c) || (taken && std::memcmp(&converted, &c, sizeof(T)) != 0)) {
        std::fprintf(stderr, "StringToValue and the C library differ on \"%s\"\n", word.c_str());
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

struct Column {
    std::string type, name;
    std::vector<unsigned int> sources;
};

// The columns of the conversion: every type, sources in and out of order.
const std::vector<Column>& columns()
{
    static const std::vector<Column> all = {{"tvector", "Normal", {2, 1, 0}}, {"double", "Time", {3}},
                                            {"float", "Amplitude", {4}},      {"int", "Class", {5}},
                                            {"uint8", "Intensity", {6}},      {"uint16", "Source", {7}},
                                            {"uint32", "Index", {8}},         {"rgb", "Colour", {9, 10, 11}}};
    return all;
}

// The lines of the text: CR, LF and CR LF end one, a byte order mark at the start is none of it.
std::vector<std::string_view> linesOf(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(begin, i - begin));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            begin = i + 1;
        }
    if (begin < text.size())
        lines.push_back(text.substr(begin));
    return lines;
}

// What the lines give by StringToValue alone: a line counts when every column takes it.
struct Expected {
    std::vector<Eagle::PhysicalSpace::point> positions;
    std::vector<rgb> colours;
    std::vector<unsigned char> intensities;
    std::vector<unsigned int> indices;
    std::vector<double> times;
    std::vector<uint64_t> skipped; // line numbers, from 1
};

template <class T> bool takes(std::vector<std::string>& words, std::vector<unsigned int> sources)
{
    T v{};
    return StringToValue(words, sources, v);
}

Expected expectedOf(std::string_view text)
{
    Expected e;
    std::vector<std::string> words;
    uint64_t number = 0;
    for (const std::string_view line : linesOf(text)) {
        ++number;
        if (std::all_of(line.begin(), line.end(), columntext::isBlank))
            continue;
        columntext::allWords(line, ' ', words);
        Eagle::PhysicalSpace::point p;
        std::vector<unsigned int> xyz = {0, 1, 2}, rgbSources = {9, 10, 11}, three = {3}, six = {6}, eight = {8};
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
        if (StringToValue(words, xyz, q) && StringToValue(words, zyx, m) && StringToValue(words, three, time) &&
            takes<float>(words, {4}) && takes<int>(words, {5}) && StringToValue(words, six, intensity) &&
            takes<unsigned short>(words, {7}) && StringToValue(words, eight, index) &&
            StringToValue(words, rgbSources, c)) {
            e.positions.push_back(p);
            e.colours.push_back(c);
            e.intensities.push_back(intensity);
            e.indices.push_back(index);
            e.times.push_back(time);
        } else {
            e.skipped.push_back(number);
        }
    }
    return e;
}

// The field's values, fragment after fragment, against the expected ones, byte for byte.
template <class T> void same(const std::string& name, const Fiber::Grid::Ref& grid, const std::vector<T>& expected)
{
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
    columntext::allWords(text, ' ', words);
    for (const std::string& w : words) {
        sameAsTheCLibrary<double>(w);
        sameAsTheCLibrary<float>(w);
        sameAsTheCLibrary<int>(w);
        sameAsTheCLibrary<unsigned int>(w);
        sameAsTheCLibrary<unsigned char>(w);
        sameAsTheCLibrary<unsigned short>(w);
    }

    // The whole text through the converter, each column against StringToValue line by line.
    static const qtarn::TestFolder folder("columntextfuzz", qtarn::memoryFolderBase());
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
    same("Positions", grid, expected.positions);
    same("Colour", grid, expected.colours);
    same("Intensity", grid, expected.intensities);
    same("Index", grid, expected.indices);
    same("Time", grid, expected.times);
    const SkippedLines& skipped = converter.skippedLines();
    bool sameSkipped = skipped.count == expected.skipped.size() &&
                       skipped.first.size() == std::min(expected.skipped.size(), SkippedLines::Listed);
    for (std::size_t k = 0; sameSkipped && k < skipped.first.size(); ++k)
        sameSkipped = skipped.first[k].number == expected.skipped[k] && skipped.first[k].file == in;
    if (!sameSkipped) {
        std::fprintf(stderr, "the converter skipped other lines than StringToValue rejects\n");
        std::abort();
    }
    return 0;
}
