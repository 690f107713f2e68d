#pragma once
// Files for tests: a folder of its own per test, removed with everything in it, and whole contents.
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qtarn {

// Where files written over and over belong (a fuzz target's input at every execution): the memory
// file system at /dev/shm where there is one, so no disk is involved; else /tmp.
inline std::string memoryFolderBase()
{
    struct stat st;
    return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                                                         : "/tmp";
}

class TestFolder {
public:
    // The folder is made under base (/tmp unless given) with the given name prefix.
    explicit TestFolder(const std::string& prefix = "qtarntest", const std::string& base = "/tmp")
    {
        std::string name = base + "/" + prefix + "-XXXXXX";
        path_ = ::mkdtemp(name.data());
    }
    ~TestFolder()
    {
        if (!std::getenv("QTARN_KEEP_TEST_FILES"))
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes the file of that name; answers its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }

private:
    std::string path_;
};

// Replaces the file's content with the bytes, without a stream buffer; false when it cannot.
inline bool overwriteFile(const std::string& path, const void* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return ::close(fd) == 0;
}

// The whole content of a file; empty when it cannot be read.
inline std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace qtarn
