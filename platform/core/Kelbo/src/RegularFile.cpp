/*
 * Opens a path for reading and accepts it only if it is a regular file, then reads it whole within
 * a byte limit. The constructor does not throw for a refused path: it leaves fd_ negative and the
 * reason in error_, and the later calls then return false and keep that reason. The size taken at
 * opening serves as a first check and a buffer size, while the read loop copes with a file that
 * has changed since.
 */
#include <Kelbo/RegularFile.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kelbo {

namespace {
const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of another kind";
}
} // namespace

RegularFile::RegularFile(const std::string& path)
{
    if (path.empty()) {
        error_ = std::strerror(ENOENT);
        return;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the kind and size belong to the file that will be
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        error_ = std::strerror(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = std::string("not a regular file (") + kindOf(st.st_mode) + ")";
        ::close(fd);
        return;
    }
    // Set last, so an fd_ of zero or more means an accepted regular file for the destructor to
    // close.
    fd_ = fd;
    size_ = std::uint64_t(st.st_size);
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {
std::string longerThan(std::uint64_t limit)
{
    return "longer than " + std::to_string(limit) + " bytes";
}
} // namespace

bool RegularFile::fitsIn(std::uint64_t limit)
{
    if (fd_ < 0)
        return false;
    if (size_ > limit) {
        error_ = longerThan(limit);
        return false;
    }
    return true;
}

bool RegularFile::readAll(std::string& bytes, std::uint64_t limit)
{
    bytes.clear();
    if (!fitsIn(limit))
        return false;
    const auto refuse = [&](std::string why) {
        error_ = std::move(why);
        bytes.clear();
        return false;
    };
    bytes.resize(std::size_t(size_));
    std::uint64_t have = 0;
    for (;;) {
        // Past the length it had when opened, the file grew: read on in small steps, never past the
        // limit.
        char more[4096];
        // Also true once the expected bytes are in: one more read must then return 0 to prove the
        // end of the file.
        const bool grown = have == bytes.size();
        char* into = grown ? more : bytes.data() + have;
        const std::size_t room = grown ? sizeof more : bytes.size() - have;
        // Reads at an explicit offset and leaves the file position alone, so a second readAll()
        // starts from the beginning again.
        const ssize_t n = ::pread(fd_, into, room, off_t(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(std::strerror(errno));
        if (n == 0)
            break;
        if (grown) {
            // have never exceeds limit, so the subtraction cannot wrap, as have + n might.
            if (limit - have < std::uint64_t(n))
                return refuse(longerThan(limit));
            bytes.append(more, std::size_t(n));
        }
        have += std::uint64_t(n);
    }
    // Cuts off the unread tail if the file became shorter after it was opened.
    bytes.resize(std::size_t(have));
    return true;
}

} // namespace Kelbo
