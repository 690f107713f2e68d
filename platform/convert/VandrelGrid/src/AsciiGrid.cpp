// Reading ESRI ASCII grids.
#include <VandrelGrid/AsciiGrid.hpp>
#include <qtarn/Reasons.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace Marivolt {

namespace {

// Unlike std::isspace this does not depend on the locale and takes negative char values without
// undefined behaviour.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Words of the text with the number of the line they stand on.
class Words {
public:
    // Keeps pointers into the caller's text, and the words returned are views of it, so the text
    // must outlive both.
    Words(const char* text, std::size_t size) : p_(text), end_(text + size) {}

    // The next word, empty at the end of the text.
    std::string_view next()
    {
        // Line ends are counted when they are skipped before a word, not when a word stops at one.
        // After next(), line() is therefore the line of the word just returned.
        while (p_ != end_ && isSpace(*p_)) {
            if (*p_ == '\n')
                ++line_;
            ++p_;
        }
        const char* w = p_;
        while (p_ != end_ && !isSpace(*p_))
            ++p_;
        return std::string_view(w, std::size_t(p_ - w));
    }

    // Whether the next word starts like a number (the heights after the header).
    bool numberAhead()
    {
        // Looks ahead with a copy, so neither the position nor the line number moves. At the end
        // of the text the answer is false, and readHeader then gets the empty word from next().
        const char* q = p_;
        while (q != end_ && isSpace(*q))
            ++q;
        return q != end_ && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '-' || *q == '+' || *q == '.');
    }

    uint64_t line() const noexcept { return line_; }
    std::size_t left() const noexcept { return std::size_t(end_ - p_); }

private:
    const char* p_;
    const char* end_;
    uint64_t line_ = 1;
};

// A grid's failure, its line and reason kept for the file's name to come before them.
struct GridError : std::runtime_error {
    // what() holds line and reason together for callers of readAsciiGrid, while readAsciiGridFile
    // takes the two parts to build its own message.
    GridError(uint64_t line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line), reason(what)
    {
    }
    uint64_t line;
    std::string reason;
};

[[noreturn]] void fail(uint64_t line, const std::string& what)
{
    throw GridError(line, what);
}

// Makes a word from the file fit for a message: at most 40 bytes are shown, and each byte outside
// printable ASCII becomes a question mark. A binary file read as one huge word thus gives a short
// reason.
std::string quoted(std::string_view w)
{
    constexpr std::size_t shown = 40;
    std::string s(w.substr(0, shown));
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    return "\"" + s + (w.size() > shown ? "...\"" : "\"");
}

// A finite number, the whole word.
double number(std::string_view w, uint64_t line, const char* notANumber)
{
    // std::from_chars accepts a minus but no plus, so "+5" would be refused without this. A lone
    // "+" becomes empty and fails below.
    if (!w.empty() && w[0] == '+')
        w.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    // The end pointer refuses words with a tail such as "12abc". The finite test is needed because
    // from_chars also accepts "inf" and "nan".
    if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size() || !std::isfinite(v))
        fail(line, qtarn::reason::fill(notANumber, {}, quoted(w)));
    return v;
}

// For an unsigned type from_chars takes no sign, so "-3" fails, and "10.5" fails because parsing
// stops at the point. Zero is refused because readAsciiGrid later divides by nrows and subtracts
// one from the number of cells.
uint64_t count(std::string_view w, uint64_t line, const char* notACount)
{
    uint64_t v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size() || v == 0)
        fail(line, qtarn::reason::fill(notACount, {}, quoted(w)));
    return v;
}

// Whether cells of the size, the first centred at `centre`, span a finite range whose edges and
// width are finite too: then so is every centre.
bool finiteSpan(double centre, uint64_t cells, double size)
{
    // With centre 5, three cells and size 10 the edges are 0 and 30. Their difference is tested as
    // well, since two finite edges of opposite sign can lie further apart than a double can hold.
    const double low = centre - 0.5 * size, high = centre + (double(cells) - 0.5) * size;
    return std::isfinite(low) && std::isfinite(high) && std::isfinite(high - low);
}

// The order matters: the required keywords come first, in the order of the names in readHeader,
// and NoData follows them so that the check for missing ones can stop there. Keys is the number of
// entries.
enum Key { NCols, NRows, XLL, YLL, CellSize, NoData, Keys };

// The corner flags are kept until the header is complete, because "cellsize" may stand after the
// corner that has to be moved by half of it.
struct Header {
    std::array<bool, Keys> seen{};
    bool xCorner = false, yCorner = false;
};

void readHeader(Words& words, AsciiGrid& g, Header& h)
{
    // The header has no end mark: it ends at the first word that starts like a number, or at the
    // end of the text.
    while (!words.numberAhead()) {
        const std::string_view key = words.next();
        if (key.empty())
            break;
        std::string k(key);
        for (char& c : k)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const uint64_t line = words.line();
        Key which;
        if (k == "ncols")
            which = NCols;
        else if (k == "nrows")
            which = NRows;
        else if (k == "xllcorner" || k == "xllcenter")
            which = XLL, h.xCorner = k == "xllcorner";
        else if (k == "yllcorner" || k == "yllcenter")
            which = YLL, h.yCorner = k == "yllcorner";
        else if (k == "cellsize")
            which = CellSize;
        else if (k == "nodata_value")
            which = NoData;
        else
            fail(line, qtarn::reason::fill(qtarn::reason::GridUnknownKeyword, {}, quoted(key)));
        // Corner and centre share one key per axis, so giving both "xllcorner" and "xllcenter"
        // counts as a repetition.
        if (h.seen[which])
            fail(line, qtarn::reason::fill(qtarn::reason::GridSecondKeyword, {}, quoted(key)));
        h.seen[which] = true;
        const std::string_view value = words.next();
        // Reading the value moves the line number if it stands on a later line, so "ncols" with
        // its 5 on the next line is refused. The line reported is the keyword's.
        if (words.line() != line || value.empty())
            fail(line, qtarn::reason::fill(qtarn::reason::GridKeywordWithoutValue, {}, quoted(key)));
        switch (which) {
        case NCols:
            g.ncols = count(value, line, qtarn::reason::GridNcolsNotCount);
            break;
        case NRows:
            g.nrows = count(value, line, qtarn::reason::GridNrowsNotCount);
            break;
        case XLL:
            g.xllcenter = number(value, line, qtarn::reason::GridXNotNumber);
            break;
        case YLL:
            g.yllcenter = number(value, line, qtarn::reason::GridYNotNumber);
            break;
        case CellSize:
            g.cellsize = number(value, line, qtarn::reason::GridCellSizeNotNumber);
            if (!(g.cellsize > 0))
                fail(line, qtarn::reason::fill(qtarn::reason::GridCellSizeNotPositive, {}, quoted(value)));
            break;
        case NoData:
            g.hasNodata = true;
            g.nodata = number(value, line, qtarn::reason::GridNoDataNotNumber);
            break;
        default:
            break;
        }
    }
    static const char* const names[] = {"ncols", "nrows", "xllcorner or xllcenter", "yllcorner or yllcenter",
                                        "cellsize"};
    for (int k = 0; k < NoData; ++k)
        if (!h.seen[std::size_t(k)])
            fail(words.line(), qtarn::reason::fill(qtarn::reason::GridHeaderLacks, {}, names[k]));
}

} // namespace

AsciiGrid readAsciiGrid(const char* text, std::size_t size)
{
    AsciiGrid g;
    Words words(text, size);
    Header h;
    readHeader(words, g, h);
    // A corner of 0 with a cell size of 10 gives the centre 5. The sum can overflow, which is why
    // finiteness is tested again afterwards.
    if (h.xCorner)
        g.xllcenter += 0.5 * g.cellsize;
    if (h.yCorner)
        g.yllcenter += 0.5 * g.cellsize;
    if (!std::isfinite(g.xllcenter) || !std::isfinite(g.yllcenter))
        fail(words.line(), qtarn::reason::GridBeyondNumbers);
    if (!finiteSpan(g.xllcenter, g.ncols, g.cellsize))
        fail(words.line(), qtarn::reason::GridExtentXBeyondNumbers);
    if (!finiteSpan(g.yllcenter, g.nrows, g.cellsize))
        fail(words.line(), qtarn::reason::GridExtentYBeyondNumbers);
    // Divides because the product could wrap: 2^32 x 2^32 cells would give 0 in 64 bits, while
    // 2^30 / 2^32 is 0 and the grid is refused.
    if (g.ncols > MaxGridCells / g.nrows)
        fail(words.line(), "a grid of " + std::to_string(g.ncols) + " x " + std::to_string(g.nrows) +
                               " cells is larger than " + std::to_string(MaxGridCells) + " cells");
    // Between 1 and MaxGridCells by now, so neither this product nor the subtraction below can
    // wrap. Four heights need at least seven characters, as in "1 2 3 4": 7 / 2 is 3, and 4 - 1 is
    // not above it.
    const uint64_t cells = g.ncols * g.nrows;
    // A height takes a character and a separator: a text too short is refused before room is made.
    if (cells - 1 > words.left() / 2)
        fail(words.line(), qtarn::reason::fill(qtarn::reason::GridTextTooShort, {}, std::to_string(cells)));
    g.heights.resize(cells);
    const double noData = std::numeric_limits<double>::quiet_NaN();
    for (uint64_t r = 0; r < g.nrows; ++r) {
        // With three rows the first one read goes to index 2 * ncols and the last one to 0.
        double* row = g.heights.data() + (g.nrows - 1 - r) * g.ncols; // the file starts in the north
        for (uint64_t i = 0; i < g.ncols; ++i) {
            const std::string_view w = words.next();
            // Line ends count as any other blank here: a row may be spread over several lines, and
            // just the total number of heights has to be right.
            if (w.empty())
                fail(words.line(), qtarn::reason::fill(qtarn::reason::GridEndsEarly, {},
                                                       std::to_string(r * g.ncols + i), std::to_string(cells)));
            const double v = number(w, words.line(), qtarn::reason::GridHeightNotNumber);
            // The numbers are compared, not their spelling, so "-9999.0" matches a NODATA_value of
            // "-9999". As number() refuses "nan", a NaN in the heights always means a cell without
            // data.
            row[i] = g.hasNodata && v == g.nodata ? noData : v;
        }
    }
    if (!words.next().empty())
        fail(words.line(), qtarn::reason::fill(qtarn::reason::GridTooManyHeights, {}, std::to_string(cells)));
    return g;
}

AsciiGrid readAsciiGridFile(const std::string& file)
{
    // Without blocking: a FIFO would hold the open until a writer comes; only regular files are read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(qtarn::reason::fill(qtarn::reason::CannotOpen, file, std::strerror(errno)));
    std::string text;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The size is a first guess; the loop below reads until the end, whether the file has
        // grown or shrunk since.
        text.resize(std::size_t(st.st_size));
        std::size_t have = 0;
        for (;;) {
            // This also happens once the whole file is read. Room is needed then, because a read
            // of zero bytes answers 0 and would pass for the end of the file.
            if (have == text.size())
                text.resize(have + 65536); // the file grew
            const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            have += std::size_t(n);
        }
        text.resize(have);
    }
    // Saved because close may change errno.
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw std::runtime_error(qtarn::reason::fill(
            qtarn::reason::CannotRead, file, S_ISREG(st.st_mode) ? std::strerror(error) : qtarn::reason::NotAFile));
    // GridError must be caught before std::runtime_error, its base, or the separate line and
    // reason would be lost.
    try {
        return readAsciiGrid(text.data(), text.size());
    } catch (const GridError& e) {
        throw std::runtime_error(qtarn::reason::fill(qtarn::reason::GridLine, file, std::to_string(e.line), e.reason));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(file + ", " + e.what());
    }
}

} // namespace Marivolt
