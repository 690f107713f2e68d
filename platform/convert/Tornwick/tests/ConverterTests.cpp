// The column-text converter: its set-up, the text-to-value conversions, and conversions of real
// files into bundle files, failures included.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/TestFiles.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tornwick;
using Eagle::PhysicalSpace::point;

namespace {

// Console lines written while it lives.
class ConsoleCapture {
public:
    // The sink captures this object's address, so a capture must stay where it was built. setSink
    // hands back the sink it replaces, so nested captures have to end in reverse order, as local
    // scopes do.
    ConsoleCapture()
    {
        previous_ = Kelbo::Console::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    // Putting the earlier sink back in the destructor body matters: the body runs before the
    // members are destroyed, so no console line can be pushed into a vector that is already gone.
    ~ConsoleCapture() { Kelbo::Console::setSink(previous_); }
    std::vector<std::string> lines;

private:
    Kelbo::Console::Sink previous_;
};

// A folder of its own for each test, removed with everything in it.
// A folder of its own for each test.
class TempDir : public qtarn::TestFolder {
public:
    TempDir() : qtarn::TestFolder("tornwick") {}
};

using qtarn::contentOf;

// Everything a conversion reports.
struct Recorder : Kelbo::LoaderProgress {
    std::vector<std::string> opened, messages;
    // The reports of the reading (the bundle's writing reports too).
    std::vector<std::tuple<std::string, int, int>> reading;
    bool OpenFile(const std::string& name) override
    {
        opened.push_back(name);
        return true;
    }
    bool progress(const std::string& text, int current, int total) override
    {
        // rfind with position 0 tries a match at the start alone, which makes this a prefix test:
        // "Points of a.txt" is kept, and a report that has the words further on is not.
        if (text.rfind("Points of ", 0) == 0)
            reading.emplace_back(text, current, total);
        return true;
    }
    void message(const std::string& text) override { messages.push_back(text); }
};

using ProgressRef = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;

// An empty vector gives an empty list object, not a null pointer; the failure test passes a null
// list separately.
Kelbo::StringListPtr listOf(const std::vector<std::string>& files)
{
    Kelbo::StringListPtr list(new Kelbo::StringList);
    for (const auto& f : files)
        list->append(f);
    return list;
}

// Runs one conversion with the default column and drops its standard output. Googletest allows a
// single stdout capture at a time, so a caller must not hold one of its own around this call; a
// ConsoleCapture is independent of it and may be alive.
int convert(const std::vector<std::string>& files, const std::string& out, const ProgressRef& progress = ProgressRef(),
            int flags = 0)
{
    ColumnAsciiToPointCloudF5 converter(true);
    testing::internal::CaptureStdout();
    const int code = converter.convertASCIIToF5(listOf(files), out, flags, progress);
    testing::internal::GetCapturedStdout();
    return code;
}

// The values of a field of "myGrid", fragment after fragment.
template <class T> std::vector<T> readField(const std::string& file, const std::string& name,
                                            std::vector<uint64_t>* fragmentSizes = nullptr)
{
    bool ok = false;
    Fiber::BundlePtr b = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), ProgressRef(), false);
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // vector. Each check here is an EXPECT followed by an explicit early return, which leaves the
    // caller with what was gathered so far.
    EXPECT_TRUE(ok) << file << ": " << b->getLastError();
    std::vector<T> out;
    if (!ok)
        return out;
    double t = 0.0;
    auto slice = (*b)(t);
    // A missing slice becomes a null grid, so it is reported by the check below instead of being
    // dereferenced here.
    Fiber::Grid::Ref grid = slice ? (*slice)("myGrid") : Fiber::Grid::Ref();
    EXPECT_TRUE(grid);
    if (!grid)
        return out;
    const Fiber::Field::Ref& field = grid->getCartesianRepresentation("")->findField(name);
    EXPECT_TRUE(field) << name;
    if (!field)
        return out;
    for (const auto& id : field->getFragmentIDs()) {
        Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable> a(field->getData(id));
        EXPECT_TRUE(a);
        if (!a)
            continue;
        // Sizes are appended and the vector is not cleared, so callers hand in an empty one. A
        // fragment that failed the check above adds neither a size nor values.
        if (fragmentSizes)
            fragmentSizes->push_back(a->Size()[0]);
        for (uint64_t i = 0; i < a->Size()[0]; ++i)
            out.push_back((*a)[Fiber::MultiIndex<1>(i)]);
    }
    return out;
}

// Turns points into standard arrays, whose operator== compares the doubles exactly, so the tests
// can compare whole clouds with EXPECT_EQ and no tolerance. The order is that of the fragments,
// then of the points within each.
std::vector<std::array<double, 3>> positionsOf(const std::string& file, std::vector<uint64_t>* sizes = nullptr)
{
    std::vector<std::array<double, 3>> out;
    for (const point& p : readField<point>(file, "Positions", sizes))
        out.push_back({p[0], p[1], p[2]});
    return out;
}

TEST(ColumnSetUp, TypeTableDefaultColumnAndAddedColumns)
{
    ColumnAsciiToPointCloudF5 plain(false);
    EXPECT_TRUE(std::get<0>(plain.columns()).empty());
    const std::map<std::string, int> table = {{"point", 0}, {"tvector", 1}, {"double", 2}, {"float", 3}, {"int", 4},
                                              {"uint8", 5}, {"uint16", 6},  {"uint32", 7}, {"rgb", 8}};
    EXPECT_EQ(plain.typeTable(), table);
    EXPECT_EQ(plain.delimiter(), ' ');
    EXPECT_EQ(plain.gridName(), "myGrid");

    ColumnAsciiToPointCloudF5 c(true);
    const auto& points = std::get<0>(c.columns());
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].name, "positions");
    EXPECT_EQ(points[0].sourceColumns, (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_FALSE(points[0].data);
    EXPECT_EQ(c.highestSourceColumn(), 0u); // the default column does not raise it

    struct Case {
        std::string type;
        std::vector<unsigned int> sources;
        std::string answer;
        unsigned int highest;
    };
    // The cases run in order on one converter, so highest carries over from case to case and they
    // cannot be reordered freely. After rgb from 3, 4, 5 it is 5; uint8 from 4 leaves it at 5;
    // double from 7, 6 raises it to 7; the refused RGB from 20 leaves it at 7. As a signed 32-bit
    // number 4000000000 would be -294967296 and would not raise it.
    const Case cases[] = {
        {"colour", {9}, "type not supported: colour", 0},
        {"rgb", {3, 4, 5}, "", 5},
        {"uint8", {4}, "", 5},
        {"double", {7, 6}, "", 7},
        {"RGB", {20}, "type not supported: RGB", 7},
        {"uint32", {4000000000u}, "", 4000000000u}, // compared unsigned
        {"int", {2}, "", 4000000000u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        std::string type = k.type, name = "column " + k.type;
        std::vector<unsigned int> sources = k.sources;
        EXPECT_EQ(c.addColumn(type, name, sources), k.answer);
        EXPECT_EQ(c.highestSourceColumn(), k.highest);
    }
    const auto& colours = std::get<ColumnAsciiToPointCloudF5::RGB>(c.columns());
    // One entry here also shows that the two refused types, "colour" and "RGB", left no column
    // behind.
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].name, "column rgb");
    EXPECT_EQ(colours[0].sourceColumns, (std::vector<unsigned int>{3, 4, 5}));
    EXPECT_EQ(std::get<ColumnAsciiToPointCloudF5::UInt8>(c.columns()).size(), 1u);
    EXPECT_EQ(std::get<ColumnAsciiToPointCloudF5::Double>(c.columns()).size(), 1u);
    EXPECT_EQ(std::get<ColumnAsciiToPointCloudF5::Int>(c.columns()).size(), 1u);
    // Still one entry, the default positions column, because no case adds a point column.
    EXPECT_EQ(std::get<ColumnAsciiToPointCloudF5::Point>(c.columns()).size(), 1u);
    EXPECT_TRUE(std::get<ColumnAsciiToPointCloudF5::Float>(c.columns()).empty());

    // Copies share the chunk.
    myColumn<double> a;
    a.data = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>(new Kelbo::Chunk<double>(3, false));
    const myColumn<double> b = a;
    EXPECT_EQ(a.data.getPtrValue(), b.data.getPtrValue());
}

// What one conversion gave: the value as text, the answer, standard output and the console lines.
struct Outcome {
    std::string value;
    bool ok;
    std::string out;
    std::vector<std::string> console;
};

// Bytes are widened to int first, as a stream would write an unsigned char as a character: 44
// would come out as a comma. Doubles are written with the stream's default six significant digits,
// so 4468123.456 would read 4.46812e+06; expected values in the table need to be short enough for
// that.
template <class T> std::string show(const T& v)
{
    if constexpr (std::is_same<T, rgb>::value)
        return std::to_string(int(v[0])) + "," + std::to_string(int(v[1])) + "," + std::to_string(int(v[2]));
    else if constexpr (std::is_same<T, point>::value) {
        std::ostringstream s;
        s << v[0] << "," << v[1] << "," << v[2];
        return s.str();
    } else if constexpr (std::is_same<T, unsigned char>::value)
        return std::to_string(int(v));
    else {
        std::ostringstream s;
        s << v;
        return s.str();
    }
}

// Converts words from the given source columns into a value that begins as start. With a start
// that differs from the expected result, a case can tell a target that was written from one that
// was left alone.
template <class T> Outcome run(std::vector<std::string> words, std::vector<unsigned int> sources, T start)
{
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    T value = start;
    Outcome o;
    // A point is passed as its base, the fixed array of three doubles, so that the overload for
    // that type is the one called.
    if constexpr (std::is_same<T, point>::value)
        o.ok = StringToValue(words, sources, static_cast<Eagle::FixedArray<double, 3>&>(value));
    else
        o.ok = StringToValue(words, sources, value);
    // The capture is ended on the one path through the function; left running, it would make the
    // next CaptureStdout abort the test program.
    o.out = testing::internal::GetCapturedStdout();
    o.value = show(value);
    o.console = console.lines;
    return o;
}

rgb colour(int r, int g, int b)
{
    rgb c;
    c[0] = (unsigned char)r, c[1] = (unsigned char)g, c[2] = (unsigned char)b;
    return c;
}

// Small integers are read as 32-bit numbers and then cut to their low bits: 300 - 256 = 44 and -1
// becomes 255 for uint8, 70000 - 65536 = 4464 for uint16, while 3000000000 exceeds 2147483647 and
// is refused. For uint32, -1 wraps to 4294967295, but 4294967296 and its negative are refused
// because the magnitude needs more than 32 bits.
TEST(StringToValue, WholeFiniteNumbersWithTheLowBitsOf32BitIntegers)
{
    const std::string bad = "Bad line at: \n";
    struct Case {
        const char* what;
        Outcome got;
        // What the target holds afterwards, also after a refusal: the scalar cases start at 1 or 5
        // and expect 0, so a refusal has to reset the target. One bad word resets all three parts
        // of an rgb or a point.
        std::string value;
        bool ok;
    };
    // Every conversion runs while this table is built, before the first check. The double 1e-310
    // is refused because it lies below the smallest normal double, about 2.2e-308, whereas
    // 0.000e-400 passes since its digits are all zero and nothing underflows. Sources count
    // differently by type: a double without a source is refused, an rgb without one succeeds and
    // keeps its start, a point of two sources keeps its third coordinate, and a point of four
    // ignores the fourth, here the word "x".
    const Case cases[] = {
        {"uint8 300", run<unsigned char>({"300"}, {0}, 1), "44", true},
        {"uint8 -1", run<unsigned char>({"-1"}, {0}, 1), "255", true},
        {"uint8 +300", run<unsigned char>({"+300"}, {0}, 1), "44", true},
        {"uint8 of 12.5", run<unsigned char>({"12.5"}, {0}, 1), "0", false},
        {"uint16 70000", run<unsigned short>({"x", "70000"}, {1}, 1), "4464", true},
        {"uint16 beyond 32 bits", run<unsigned short>({"3000000000"}, {0}, 1), "0", false},
        {"uint16 at the 32-bit limit", run<unsigned short>({"2147483647"}, {0}, 1), "65535", true},
        {"uint32 largest", run<unsigned int>({"4294967295"}, {0}, 1), "4294967295", true},
        {"uint32 beyond", run<unsigned int>({"4294967296"}, {0}, 1), "0", false},
        {"uint32 -1 wraps as stoul does", run<unsigned int>({"-1"}, {0}, 1), "4294967295", true},
        {"uint32 -4294967296", run<unsigned int>({"-4294967296"}, {0}, 1), "0", false},
        {"uint32 -+1", run<unsigned int>({"-+1"}, {0}, 1), "0", false},
        {"int smallest", run<int>({"-2147483648"}, {0}, 1), "-2147483648", true},
        {"int beyond", run<int>({"2147483648"}, {0}, 1), "0", false},
        {"int of 12.5", run<int>({"12.5"}, {0}, 1), "0", false},
        {"int of 1e3", run<int>({"1e3"}, {0}, 1), "0", false},
        {"int of 0x10", run<int>({"0x10"}, {0}, 1), "0", false},
        {"double with trailing text", run<double>({"4468123.456x"}, {0}, 1), "0", false},
        {"double with a decimal comma", run<double>({"4468123,456"}, {0}, 1), "0", false},
        {"double nan", run<double>({"nan"}, {0}, 1), "0", false},
        {"double inf", run<double>({"inf"}, {0}, 1), "0", false},
        {"double -infinity", run<double>({"-infinity"}, {0}, 1), "0", false},
        {"double overflow", run<double>({"1e400"}, {0}, 1), "0", false},
        {"double underflow", run<double>({"1e-400"}, {0}, 1), "0", false},
        {"double subnormal", run<double>({"1e-310"}, {0}, 1), "0", false},
        {"double hexadecimal", run<double>({"0x1p3"}, {0}, 1), "0", false},
        {"double of a bare exponent", run<double>({"1e"}, {0}, 1), "0", false},
        {"double of signs", run<double>({"+-1"}, {0}, 1), "0", false},
        {"double of a minus", run<double>({"-"}, {0}, 1), "0", false},
        {"double of a blank-led word", run<double>({" +7"}, {0}, 1), "7", true},
        {"double of a word in blanks", run<double>({"\t-.5e1 "}, {0}, 1), "-5", true},
        {"double zero with a small exponent", run<double>({"0.000e-400"}, {0}, 1), "0", true},
        {"double abc", run<double>({"abc"}, {0}, 1), "0", false},
        {"double empty", run<double>({""}, {0}, 1), "0", false},
        {"float overflow", run<float>({"1e39"}, {0}, 1), "0", false},
        {"float nan", run<float>({"nan"}, {0}, 1), "0", false},
        {"float", run<float>({"0.25"}, {0}, 1), "0.25", true},
        {"double past the words", run<double>({"1", "2"}, {2}, 5), "0", false},
        {"double without a source", run<double>({"1"}, {}, 5), "0", false},
        {"rgb 12.5 abc 7", run<rgb>({"12.5", "abc", "7"}, {0, 1, 2}, colour(9, 9, 9)), "0,0,0", false},
        {"rgb low bits", run<rgb>({"257", "-1", "7"}, {0, 1, 2}, colour(9, 9, 9)), "1,255,7", true},
        {"rgb beyond 32 bits", run<rgb>({"3000000000", "1", "1"}, {0, 1, 2}, colour(9, 9, 9)), "0,0,0", false},
        {"rgb without a source", run<rgb>({"1"}, {}, colour(9, 8, 7)), "9,8,7", true},
        {"point of four sources", run<point>({"1", "2", "3", "x"}, {2, 1, 0, 3}, point(9, 9, 9)), "3,2,1", true},
        {"point of two sources", run<point>({"1", "2"}, {0, 1}, point(9, 9, 9)), "1,2,9", true},
        {"point past the words", run<point>({"1", "2"}, {0, 1, 2}, point(9, 9, 9)), "0,0,0", false},
        {"point of nan", run<point>({"nan", "nan", "nan"}, {0, 1, 2}, point(9, 9, 9)), "0,0,0", false},
        {"point with trailing text", run<point>({"1", "2", "3m"}, {0, 1, 2}, point(9, 9, 9)), "0,0,0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got.value, c.value);
        EXPECT_EQ(c.got.ok, c.ok);
        EXPECT_EQ(c.got.out, c.ok ? "" : bad);
        // An accepted value must leave the console empty and a refused one must not. As the
        // console gets one line per word, a refused case needs at least one word for this check to
        // hold.
        EXPECT_EQ(c.got.console.empty(), c.ok);
    }
    // Finds a case's console lines by its name; comparing with a std::string compares the text,
    // not the pointers. An unknown name gives an empty vector, so a misspelt name fails the
    // comparisons below.
    const auto console = [&cases](const std::string& what) {
        for (const Case& c : cases)
            if (c.what == what)
                return c.got.console;
        return std::vector<std::string>();
    };
    // All words of the line are shown, not just the offending ones: 7 is a valid number and is
    // still listed.
    EXPECT_EQ(console("rgb 12.5 abc 7"), (std::vector<std::string>{"-->12.5", "-->abc", "-->7"}));
    EXPECT_EQ(console("double past the words"), (std::vector<std::string>{"-->1", "-->2"}));
}

TEST(StringToValue, BadLineShowsEveryWord)
{
    // The empty word must still give a line of its own, "-->", and the word with a blank inside
    // must stay in one piece.
    std::vector<std::string> words = {"X", "", "Y Z"};
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    showBadLine(words);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad line at: \n");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"-->X", "-->", "-->Y Z"}));
}

// Googletest builds a new fixture object for each test, so files of the same name in different
// tests do not meet.
class Conversion : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Conversion, ThreeFilesMakeOnePointCloudOfTheirSum)
{
    const std::string a = dir.write("a.txt", "3500000.25 5800000.5 101.125\n3500001.75 5800001 102\n");
    // Holds a header, an empty line, a line of blanks, both CR LF and LF ends, and tabs mixed with
    // blanks. Two points come out of it, as the words 7 and 8 behind the third column are ignored.
    const std::string b = dir.write("b.fpl", "X Y Z\r\n\r\n1e3\t2e3   -3.5\r\n  \n4 5 6 7 8\n");
    const std::string c = dir.write("c.lpl", "7 8 abc\n9 10 11"); // no final line end
    Kelbo::StrongPtr<Recorder, Kelbo::InterfaceBase> recorder(new Recorder);
    ConsoleCapture console;
    ASSERT_EQ(convert({a, b, c}, dir.file("PointCloud.f5"), ProgressRef(recorder)), ConversionDone);

    std::vector<uint64_t> sizes;
    const std::vector<std::array<double, 3>> expected = {
        {3500000.25, 5800000.5, 101.125}, {3500001.75, 5800001, 102}, {1000, 2000, -3.5}, {4, 5, 6}, {9, 10, 11}};
    EXPECT_EQ(positionsOf(dir.file("PointCloud.f5"), &sizes), expected);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{2, 2, 1})); // a fragment per file
    EXPECT_EQ(recorder->opened, (std::vector<std::string>{a, b, c}));
    ASSERT_FALSE(recorder->reading.empty());
    // The report names the file without its folder, while OpenFile was given the full path as it
    // stood in the list.
    EXPECT_EQ(recorder->reading.back(), std::make_tuple(std::string("Points of c.lpl"), 1, 1));
    EXPECT_EQ(recorder->reading.front(), std::make_tuple(std::string("Points of a.txt"), 1, 2));
    for (const auto& r : recorder->reading)
        EXPECT_LE(std::get<1>(r), std::get<2>(r));
    // A success sends no message, even with lines skipped; the failure test below expects exactly
    // one.
    EXPECT_TRUE(recorder->messages.empty());
    // The header and the line with "abc" were shown, nothing else.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"-->X", "-->Y", "-->Z", "-->7", "-->8", "-->abc"}));
}

// A small clean cloud at Gauss-Krueger magnitudes, its lines and its points.
const std::vector<std::string> CleanLines = {
    "4468123.456 5334123.789 612.345", "4468124.5 5334124.25 613",       "4468125.125 5334125 -2.75e1",
    "4468126 5334126.0625 +614.5",     "4468127.75\t5334127.5  615.125", "4468128.001 5334128.999 0",
};
// Entry i belongs to line i of CleanLines, so both lists must change together. Values such as
// 4468123.456 have no exact double; the exact comparison holds because the reader is expected to
// round to the same nearest double as the literal here.
const std::vector<std::array<double, 3>> CleanPoints = {
    {4468123.456, 5334123.789, 612.345}, {4468124.5, 5334124.25, 613},     {4468125.125, 5334125, -27.5},
    {4468126, 5334126.0625, 614.5},      {4468127.75, 5334127.5, 615.125}, {4468128.001, 5334128.999, 0},
};

std::string joined(const std::vector<std::string>& lines, const std::string& end, bool finalEnd = true)
{
    std::string text;
    // The last line gets its end just when finalEnd is set: "a" and "b" with "\n" give "a\nb\n",
    // or "a\nb" without it.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() || finalEnd ? end : "");
    return text;
}

// The line numbers of the skipped lines a conversion listed.
std::vector<uint64_t> numbersOf(const SkippedLines& skipped)
{
    std::vector<uint64_t> out;
    // The list is capped at SkippedLines::Listed entries, so its length can be smaller than
    // skipped.count, which goes on counting.
    for (const SkippedLines::Line& l : skipped.first)
        out.push_back(l.number);
    return out;
}

struct Converted {
    int code;
    // Filled in only for ConversionDone; with another code it stays empty.
    std::vector<std::array<double, 3>> points;
    SkippedLines skipped;
};

Converted convertText(TempDir& dir, const std::string& text)
{
    // Repeated calls in one test reuse both names. The earlier output is removed next, so that
    // points from a previous case cannot be mistaken for the result of this one.
    const std::string in = dir.write("cloud.txt", text), out = dir.file("PointCloud.f5");
    ::unlink(out.c_str());
    // The converter is built here instead of through convert(), because its list of skipped lines
    // is asked for after the conversion.
    ColumnAsciiToPointCloudF5 converter(true);
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    // A braced initializer is evaluated from left to right, so the conversion has finished before
    // skippedLines() is called. This relies on code standing before skipped in Converted.
    Converted c{converter.convertASCIIToF5(listOf({in}), out, 0, ProgressRef()), {}, converter.skippedLines()};
    // Ends before positionsOf is called, since googletest reports failed expectations on standard
    // output and they would be swallowed by the capture.
    testing::internal::GetCapturedStdout();
    if (c.code == ConversionDone)
        c.points = positionsOf(out);
    return c;
}

TEST_F(Conversion, DamagedLinesAreSkippedCountedAndTheirPlacesReported)
{
    std::string bytes = "\x01\x7f garbage \xff\xfe";
    // The NUL bytes are added as strings of one character, because a literal turned into a
    // std::string would stop at the first of them. The parts add up to 13 + 1 + 5 + 1 + 5 + 15 =
    // 40 bytes. None of them is a CR or LF, which would split the line in two.
    bytes += std::string(1, '\0') + "1 2 3" + std::string(1, '\0') + "\xc3\xa4\xe2\x82\xac" + std::string(15, '\x1b');
    ASSERT_EQ(bytes.size(), 40u);
    struct Case {
        const char* what;
        std::string line;
        bool counted;       // a skipped line; otherwise a line of nothing
        std::size_t at = 2; // its index among the clean lines (lines.size(): last, without a line end)
    };
    // Each line is tried on its own at index at of the clean lines. The long line is refused
    // because its third number, with 100,000 digits, overflows a double. A byte order mark is
    // dropped at the start of the file alone: there the header behind it is still a skipped line,
    // and further down it belongs to the first word, which then is no number.
    const Case cases[] = {
        {"empty", "", false},
        {"blanks only", " \t  ", false},
        {"a bare CR", "\r", false},
        {"a comment", "# Messung vom 14.12.2026", true},
        {"two words", "4468123.456 5334123.789", true},
        {"letters", "Rechts Hoch Hoehe", true},
        {"decimal commas", "4468123,456 5334123,789 612,345", true},
        {"trailing junk", "4468123.456x 5334123.789 612.345", true},
        {"junk after the last word", "4468123.456 5334123.789 612.345m", true},
        {"overflow", "4468123.456 5334123.789 1e400", true},
        {"not a number", "nan nan nan", true},
        {"infinity", "4468123.456 inf 612.345", true},
        {"minus signs only", "- - -", true},
        {"40 random bytes with NUL", bytes, true},
        {"100,000 characters", "4468123.456 5334123.789 " + std::string(100000, '7'), true},
        {"a header behind a byte order mark", "\xEF\xBB\xBFX Y Z", true, 0},
        {"a byte order mark not at the start",
         "\xEF\xBB\xBF"
         "4468123.456 5334123.789 612.345",
         true},
        {"a cut-off last line", "4468129.5 53341", true, CleanLines.size()},
    };
    for (const char* end : {"\n", "\r", "\r\n"}) {
        for (const Case& c : cases) {
            // For the bare CR, end[1] is the terminating NUL of the literal, which is what tells
            // it from CR LF.
            SCOPED_TRACE(std::string(c.what) + (end[0] == '\n' ? " in LF" : end[1] ? " in CR LF" : " in CR"));
            std::vector<std::string> lines = CleanLines;
            lines.insert(lines.begin() + std::ptrdiff_t(c.at), c.line);
            // The final line end is left off just for the case placed behind all clean lines, so
            // that the file breaks off in the middle of that line.
            const Converted got = convertText(dir, joined(lines, end, c.at < CleanLines.size()));
            ASSERT_EQ(got.code, ConversionDone);
            EXPECT_EQ(got.points, CleanPoints);
            EXPECT_EQ(got.skipped.count, c.counted ? 1u : 0u);
            if (c.counted) {
                EXPECT_EQ(numbersOf(got.skipped), std::vector<uint64_t>{c.at + 1});
                // at() throws when nothing was listed, where an index would read past the end.
                EXPECT_EQ(got.skipped.first.at(0).file, dir.file("cloud.txt"));
            }
        }
    }

    // All of them in one file, between the clean lines: the first ten are listed.
    std::vector<std::string> lines;
    std::vector<uint64_t> numbers;
    uint64_t counted = 0;
    for (std::size_t i = 0; i < CleanLines.size(); ++i) {
        // Takes the cases with index 2; the header behind a byte order mark and the cut-off line
        // depend on their place in the file and stay out. That leaves 13 counted lines and 2 blank
        // ones before each of the 6 clean lines, so 78 lines are skipped.
        for (const Case& c : cases)
            if (c.at == 2 && (c.counted || c.line != "\r")) {
                lines.push_back(c.line);
                counted += c.counted;
                // After the push, lines.size() is the number of the line just added, counted from
                // one and with blank lines included. The first two lines are blank, so the ten
                // listed numbers run from 3 to 12.
                if (c.counted && numbers.size() < SkippedLines::Listed)
                    numbers.push_back(lines.size());
            }
        lines.push_back(CleanLines[i]);
    }
    const Converted all = convertText(dir, joined(lines, "\n"));
    ASSERT_EQ(all.code, ConversionDone);
    EXPECT_EQ(all.points, CleanPoints);
    EXPECT_EQ(all.skipped.count, counted);
    EXPECT_EQ(numbersOf(all.skipped), numbers);
}

TEST_F(Conversion, EveryLineEndGivesTheSamePoints)
{
    // In the mixed text, LF CR is two line ends and CR CR LF is a CR followed by a CR LF, so each
    // puts an empty line between two points. Empty lines are not counted as skipped, which is why
    // every case here expects a count of 0.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", joined(CleanLines, "\n")},
        {"CR", joined(CleanLines, "\r")},
        {"CR LF", joined(CleanLines, "\r\n")},
        {"no final line end", joined(CleanLines, "\n", false)},
        {"CR, no final line end", joined(CleanLines, "\r", false)},
        {"mixed", CleanLines[0] + "\r\n" + CleanLines[1] + "\r" + CleanLines[2] + "\n" + CleanLines[3] + "\n\r" +
                      CleanLines[4] + "\r\r\n" + CleanLines[5]},
        {"a byte order mark first", "\xEF\xBB\xBF" + joined(CleanLines, "\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted got = convertText(dir, c.text);
        ASSERT_EQ(got.code, ConversionDone);
        EXPECT_EQ(got.points, CleanPoints);
        EXPECT_EQ(got.skipped.count, 0u);
    }
    // A byte order mark and nothing else holds no point.
    EXPECT_EQ(convertText(dir, "\xEF\xBB\xBF").code, NoValidPoint);
}

// Lines that meet the end of a read block: the reader reads 4 MiB at a time.
TEST_F(Conversion, LinesAcrossTheReadBlocks)
{
    // This has to equal the reader's block size, 4194304 bytes; with another value the lines below
    // would no longer meet the end of a block.
    constexpr std::size_t block = std::size_t(1) << 22;
    // A CR LF whose CR is the last byte of the first block: a first line of 7 + 3 bytes, then lines
    // of 7, put a CR at 4 MiB - 1.
    std::string split = "1 2 3   \r\n";
    // The first CR stands at offset 8 and those of the later lines at 15 + 7k; k = 599184 gives
    // 4194303, the last byte of the block. The loop goes on for at least 70 bytes more, so that
    // whole lines follow the split one.
    while (split.size() < block + 70)
        split += "1 2 3\r\n";
    // Guards the arithmetic above: if the line lengths or the block size change, the test stops
    // here instead of passing without a split CR LF.
    ASSERT_EQ(split.substr(block - 1, 2), "\r\n");
    // Counted before the bad line is added, so it is the number of points and the bad line is the
    // next one. A reader that took the split CR LF for two line ends would find the same points
    // but report the bad line one number too high.
    const uint64_t splitLines = std::count(split.begin(), split.end(), '\n');
    split += "x\r\n";
    // A line longer than a block, between two points.
    const std::string longLine = "1 2 3\n" + std::string(block + block / 2, '9') + "\n4 5 6\n";
    const struct {
        const char* what;
        std::string text;
        uint64_t points;
        uint64_t skippedLine;
    } cases[] = {
        {"CR LF split by the block end", split, splitLines, splitLines + 1},
        {"a line longer than a block", longLine, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted got = convertText(dir, c.text);
        ASSERT_EQ(got.code, ConversionDone);
        EXPECT_EQ(got.points.size(), c.points);
        EXPECT_EQ(got.skipped.count, 1u);
        EXPECT_EQ(numbersOf(got.skipped), std::vector<uint64_t>{c.skippedLine});
    }
}

TEST_F(Conversion, AddedColumnsBecomeFieldsOfTheirNames)
{
    // Ten words a line, for source columns 0 to 9. The word 300 in column 6 is stored as the uint8
    // 44, equal to the plain 44 of the second line.
    const std::string in = dir.write("in.txt", "1 2 3 200 0.5 9 300 10 20 30\n4 5 6 201 0.25 -9 44 11 21 31\n");
    ColumnAsciiToPointCloudF5 converter(true);
    // Columns may share sources with each other and repeat one: Shift takes column 0 twice and
    // then column 1, so the second line gives 4, 4, 5, while the positions read the same columns.
    const std::vector<std::tuple<std::string, std::string, std::vector<unsigned int>>> columns = {
        {"uint8", "Intensity", {3}}, {"double", "GpsTime", {4}},   {"int", "Class", {5}},
        {"uint8", "Echo", {6}},      {"rgb", "Colour", {7, 8, 9}}, {"tvector", "Shift", {0, 0, 1}}};
    for (auto c : columns)
        ASSERT_EQ(converter.addColumn(std::get<0>(c), std::get<1>(c), std::get<2>(c)), "");
    ASSERT_EQ(converter.convertASCIIToF5(listOf({in}), dir.file("PointCloud.f5"), 0, ProgressRef()), ConversionDone);
    const std::string out = dir.file("PointCloud.f5");
    EXPECT_EQ(readField<unsigned char>(out, "Intensity"), (std::vector<unsigned char>{200, 201}));
    EXPECT_EQ(readField<double>(out, "GpsTime"), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(readField<int>(out, "Class"), (std::vector<int>{9, -9}));
    EXPECT_EQ(readField<unsigned char>(out, "Echo"), (std::vector<unsigned char>{44, 44}));
    const auto colours = readField<rgb>(out, "Colour");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(show(colours[1]), "11,21,31");
    const auto shifts = readField<Eagle::PhysicalSpace::vector>(out, "Shift");
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_EQ(shifts[1][0], 4.0);
    EXPECT_EQ(shifts[1][2], 5.0);
    // The conversion lets go of its chunks.
    EXPECT_FALSE(std::get<0>(converter.columns())[0].data);
}

TEST_F(Conversion, FragmentsAreBounded)
{
    // Three points more than one fragment holds, so the single file must give a full fragment and
    // a second one of 3.
    const uint64_t n = ColumnAsciiToPointCloudF5::FragmentPoints + 3;
    std::string text;
    text.reserve(n * 12);
    // The x value is the point's own index, so a point lost, doubled or moved at the fragment
    // boundary shows up in the checks below.
    for (uint64_t i = 0; i < n; ++i)
        text += std::to_string(i) + " 1 2\n";
    const std::string big = dir.write("big.txt", text);
    ASSERT_EQ(convert({big}, dir.file("PointCloud.f5")), ConversionDone);
    std::vector<uint64_t> sizes;
    const auto points = positionsOf(dir.file("PointCloud.f5"), &sizes);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{ColumnAsciiToPointCloudF5::FragmentPoints, 3}));
    ASSERT_EQ(points.size(), n);
    // Compares a sample of the points to keep the test quick; the last point, which lies in the
    // second fragment, is checked on its own.
    for (uint64_t i = 0; i < n; i += 9973)
        EXPECT_EQ(points[i][0], double(i));
    EXPECT_EQ(points.back()[0], double(n - 1));
}

TEST_F(Conversion, SurveyPointsGoToTheirOwnFile)
{
    const std::string in = dir.write("points.txt", "10 20 30\n11 21 31\n");
    ASSERT_EQ(convert({in}, dir.file("SurveyPoints.f5"), ProgressRef(), 4), ConversionDone);
    EXPECT_EQ(positionsOf(dir.file("SurveyPoints.f5")),
              (std::vector<std::array<double, 3>>{{10, 20, 30}, {11, 21, 31}}));
    // access answers -1 for a name that does not exist: no PointCloud.f5 may appear beside the
    // file that was asked for.
    EXPECT_EQ(::access(dir.file("PointCloud.f5").c_str(), F_OK), -1);
}

TEST_F(Conversion, FailuresAnswerTheirCodeAndKeepTheEarlierFile)
{
    const std::string good = dir.write("good.txt", "1 2 3\n");
    const std::string out = dir.file("PointCloud.f5");
    ASSERT_EQ(convert({good}, out), ConversionDone);
    // The bytes of a good earlier result; each failure below must leave them as they are.
    const std::string before = contentOf(out);
    ::mkdir(dir.file("folder.f5").c_str(), 0755);
    ::mkdir(dir.file("folder.txt").c_str(), 0755);
    ::mkfifo(dir.file("fifo.txt").c_str(), 0600);

    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string out;
        bool withPositions;
        int code;
        // A piece of text the message must contain, not the whole message.
        const char* reason;
    };
    // The input files named here are written while the table is built. The first case lists a
    // readable file before the missing one: one bad input fails the whole conversion. The FIFO
    // must be refused without an ordinary open for reading, which would wait for a writer and hang
    // the test.
    const Case cases[] = {
        {"missing input", {good, dir.file("missing.txt")}, out, true, CannotOpenInput, "cannot open"},
        {"a folder as input", {dir.file("folder.txt")}, out, true, CannotOpenInput, "not a file"},
        {"a FIFO as input", {dir.file("fifo.txt")}, out, true, CannotOpenInput, "not a file"},
        {"no input", {}, out, true, BadArguments, "no input"},
        {"no output", {good}, "", true, BadArguments, "no output"},
        {"no positions column", {good}, out, false, NothingToWrite, "positions"},
        {"header only", {dir.write("header.txt", "X Y Z\n\n")}, out, true, NoValidPoint, "header"},
        {"empty file", {dir.write("empty.txt", "")}, out, true, NoValidPoint, "no line"},
        {"another delimiter", {dir.write("commas.txt", "1,2,3\n4,5,6\n")}, out, true, NoValidPoint, "delimiter"},
        {"a folder where the output goes", {good}, dir.file("folder.f5"), true, CannotWriteBundle, "folder"},
        {"no folder for the output", {good}, dir.file("none/PointCloud.f5"), true, CannotWriteBundle, "no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kelbo::StrongPtr<Recorder, Kelbo::InterfaceBase> recorder(new Recorder);
        ColumnAsciiToPointCloudF5 converter(c.withPositions);
        ConsoleCapture console;
        testing::internal::CaptureStdout();
        EXPECT_EQ(converter.convertASCIIToF5(c.files.empty() && c.code == BadArguments ? listOf({}) : listOf(c.files),
                                             c.out, 0, ProgressRef(recorder)),
                  c.code);
        testing::internal::GetCapturedStdout();
        // An ASSERT, because the lines below read messages[0].
        ASSERT_EQ(recorder->messages.size(), 1u);
        EXPECT_NE(recorder->messages[0].find(c.reason), std::string::npos) << recorder->messages[0];
        // The same message also goes to the console, behind the converter's name. It is looked for
        // at the end because words of bad lines, such as the header's, may have been shown before
        // it.
        EXPECT_EQ(console.lines.back(), "Tornwick::ColumnAsciiToPointCloudF5: " + recorder->messages[0]);
        // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
        EXPECT_TRUE(contentOf(out) == before);
    }
    // A null list is refused like an empty one.
    ColumnAsciiToPointCloudF5 converter(true);
    ConsoleCapture console;
    EXPECT_EQ(converter.convertASCIIToF5(Kelbo::StringListPtr(), out, 0, ProgressRef()), BadArguments);
    // Nothing is left behind in the folder.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.file("") + "' | grep tmp)\"").c_str()), 0);
}

TEST_F(Conversion, ReimportWhileAReaderHoldsTheFile)
{
    const std::string out = dir.file("PointCloud.f5");
    ASSERT_EQ(convert({dir.write("one.txt", "1 1 1\n2 2 2\n")}, out), ConversionDone);
    bool ok = false;
    // The reader is opened before the second import and its positions are asked for after it,
    // which is the order this test is about.
    Fiber::BundlePtr reader = Fiber::Bundle::load(ok, out, Fiber::BundlePtr(), ProgressRef(), true); // lazily: open
    ASSERT_TRUE(ok);

    ASSERT_EQ(convert({dir.write("two.txt", "5 5 5\n")}, out), ConversionDone);
    EXPECT_EQ(positionsOf(out), (std::vector<std::array<double, 3>>{{5, 5, 5}}));
    // The reader still reads what it opened.
    double t = 0.0;
    // The old bundle must still give its two points although the name now leads to a file with
    // one. That works when a new file takes over the name, and would not if the opened file were
    // overwritten in place.
    const Fiber::Field::Ref& p = (*(*reader)(t))("myGrid")->getCartesianRepresentation("")->Positions();
    Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> old(p->getData(p->getFragmentIDs().at(0)));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Size()[0], 2u);
    EXPECT_EQ((*old)[Fiber::MultiIndex<1>(1)][0], 2.0);
}

TEST_F(Conversion, ALinkInTheOutputsPlaceStaysAndItsFileIsReplaced)
{
    ::mkdir(dir.file("store").c_str(), 0755);
    ::mkdir(dir.file("project").c_str(), 0755);
    const std::string link = dir.file("project/PointCloud.f5");
    // A relative target is resolved from the folder of the link, so from project it leads to
    // store/cloud.f5.
    ASSERT_EQ(::symlink("../store/cloud.f5", link.c_str()), 0); // dangling until the first import
    // The first conversion has to create the file through the dangling link, the second to replace
    // a file that exists.
    ASSERT_EQ(convert({dir.write("a.txt", "1 2 3\n")}, link), ConversionDone);
    ASSERT_EQ(convert({dir.write("b.txt", "4 5 6\n")}, link), ConversionDone);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a regular file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Read through both paths: the new points must be in the file the link points to, and the link
    // must still lead there.
    EXPECT_EQ(positionsOf(dir.file("store/cloud.f5")), (std::vector<std::array<double, 3>>{{4, 5, 6}}));
    EXPECT_EQ(positionsOf(link), (std::vector<std::array<double, 3>>{{4, 5, 6}}));
}

} // namespace
