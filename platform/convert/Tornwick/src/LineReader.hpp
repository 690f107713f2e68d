#pragma once
// The lines of a text file, read in large blocks: CR, LF and CR LF each end a line, a UTF-8 byte
// order mark at the start of the file is no part of its first line, and a last line without a line
// end is a line like any other.
//
// Memory: one buffer, the block size given (a small file's size), grown by doubling while a line
// is longer. It grows with realloc, which for large blocks remaps the pages rather than copying
// them, and only the pages read into are touched: a line of n bytes costs about n bytes of memory
// beyond the block, not the multiple that copying into zeroed buffers costs.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>

namespace Tornwick {

class LineReader {
public:
    explicit LineReader(std::size_t blockSize) : size_(std::max<std::size_t>(blockSize, 16))
    {
        data_ = static_cast<char*>(std::malloc(size_));
        if (!data_)
            throw std::bad_alloc();
    }
    ~LineReader() { std::free(data_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Calls take(line) for every line of the file, in order, without its line end. Answers false
    // when reading failed (errno tells why); the lines before were taken.
    template <class Take> bool read(int fd, Take&& take)
    {
        std::size_t have = 0;     // bytes in the buffer, a part of a line first
        std::size_t searched = 0; // of them, the first ones known to hold no line end
        bool atStart = true;
        bool lfEndsLastLine = false; // the last line ended at a CR that was the last byte read
        for (;;) {
            if (have == size_)
                grow();
            const ssize_t n = ::read(fd, data_ + have, size_ - have);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            const bool atEnd = n == 0;
            have += std::size_t(n);
            const char* p = data_;
            const char* const end = data_ + have;
            if (atStart) {
                if (have < 3 && !atEnd)
                    continue;
                atStart = false;
                if (have >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
                    p += 3;
            }
            if (lfEndsLastLine && p != end) {
                lfEndsLastLine = false;
                if (*p == '\n')
                    ++p;
            }
            consumed_ += std::size_t(p - data_);
            nextCR_ = nullptr;
            for (;;) {
                const char* const e = lineEnd(p + searched, end);
                if (e == end)
                    break;
                searched = 0;
                const char* next = e + 1;
                if (*e == '\r') {
                    if (next == end)
                        lfEndsLastLine = true;
                    else if (*next == '\n')
                        ++next;
                }
                ++line_;
                consumed_ += std::size_t(next - p);
                take(std::string_view(p, std::size_t(e - p)));
                p = next;
            }
            have = std::size_t(end - p);
            if (atEnd) {
                if (have) {
                    ++line_;
                    consumed_ += have;
                    take(std::string_view(p, have));
                }
                return true;
            }
            searched = have;
            std::memmove(data_, p, have);
        }
    }

    // The number of the line taken last, counted from 1 (and the lines before the next one read).
    uint64_t lineNumber() const noexcept { return line_; }
    // The bytes of the file read into lines so far, line ends included.
    uint64_t consumed() const noexcept { return consumed_; }

private:
    // Where the line that goes on at p ends (its CR or LF), or end.
    const char* lineEnd(const char* p, const char* end)
    {
        // The next CR is looked for once for many lines: a file with LF alone has none.
        if (!nextCR_ || nextCR_ < p) {
            const void* cr = std::memchr(p, '\r', std::size_t(end - p));
            nextCR_ = cr ? static_cast<const char*>(cr) : end;
        }
        const void* lf = std::memchr(p, '\n', std::size_t(nextCR_ - p));
        return lf ? static_cast<const char*>(lf) : nextCR_;
    }

    void grow()
    {
        char* bigger = static_cast<char*>(std::realloc(data_, 2 * size_));
        if (!bigger)
            throw std::bad_alloc();
        data_ = bigger;
        size_ *= 2;
    }

    char* data_ = nullptr;
    std::size_t size_;
    const char* nextCR_ = nullptr;
    uint64_t line_ = 0;
    uint64_t consumed_ = 0;
};

} // namespace Tornwick
