#pragma once
// Files of outside input are read only when they are regular files.
#include <qtarn/Export.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace Kelbo {

// A file opened for reading only when it is a regular file, also behind symbolic links. A FIFO would
// hold the open and every read until a writer comes, a device such as /dev/zero reads without end,
// a folder cannot be read: each is refused before anything is read. The open never blocks, and the
// check looks at the file then open, so the check and the reads see the same file.
class QTARN_API RegularFile {
public:
    // Opens the path; isOpen() tells whether it worked, error() why not.
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The open descriptor (read only, close-on-exec, non-blocking), -1 when refused; the object
    // closes it.
    int descriptor() const { return fd_; }
    // The file's length in bytes when it was opened.
    std::uint64_t size() const { return size_; }
    // Why it is not open or could not be read: the system's reason, "not a regular file (a FIFO)"
    // (a folder, a device, ...) or that it is longer than asked; empty while all went well.
    const std::string& error() const { return error_; }

    // Whether it is open and held at most `limit` bytes when opened; error() says why not.
    bool fitsIn(std::uint64_t limit);

    // Reads the whole file from its start into `bytes`. More than `limit` bytes are refused before
    // anything is read (and a file that grows past it while read is refused too); false, with
    // error() saying why, when it is refused or a read fails.
    bool readAll(std::string& bytes, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string error_;
};

} // namespace Kelbo
