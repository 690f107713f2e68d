#pragma once
// Files for tests: a folder of its own per test, removed with everything in it, and whole contents.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qtarn {

class TestFolder {
public:
    // The folder is made under /tmp with the given name prefix.
    explicit TestFolder(const std::string& prefix = "qtarntest")
    {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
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

// The whole content of a file; empty when it cannot be read.
inline std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace qtarn
