// Files of outside input: only regular files are opened, and read whole only within a bound.
#include <Kelbo/RegularFile.hpp>
#include <qtarn/TestFiles.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Kelbo;

TEST(RegularFile, OpensRegularFilesOnlyAndReadsThemWithinTheBound)
{
    const qtarn::TestFolder dir("regularfile");
    const std::string text = dir.write("text", "A.number=\"2\"\r\n");
    // Links are followed, so what counts is the kind of file at their end: this one opens, while
    // those to a device or a FIFO are refused.
    ASSERT_EQ(::symlink("text", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
    // Nothing ever writes to this FIFO, so an open that waited for a writer would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", dir.file("fifolink").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    dir.write("empty", "");

    struct Case {
        std::string path;
        std::string content; // read whole, when error is empty
        std::string error;
    };
    // A missing file, a dangling link and an empty path give the same system error text.
    const Case cases[] = {
        {text, "A.number=\"2\"\r\n", ""},
        {dir.file("link"), "A.number=\"2\"\r\n", ""},
        {dir.file("empty"), "", ""},
        {dir.file("missing"), "", std::strerror(ENOENT)},
        {dir.file("dangling"), "", std::strerror(ENOENT)},
        {"", "", std::strerror(ENOENT)},
        {dir.file("fifo"), "", "not a regular file (a FIFO)"},
        {dir.file("fifolink"), "", "not a regular file (a FIFO)"},
        {dir.file("zero"), "", "not a regular file (a device)"},
        {dir.file("folder"), "", "not a regular file (a folder)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RegularFile file(c.path);
        EXPECT_EQ(file.isOpen(), c.error.empty());
        EXPECT_EQ(file.error(), c.error);
        // Filled beforehand to show that readAll() clears the buffer even when the file was
        // refused.
        std::string bytes = "before";
        EXPECT_EQ(file.readAll(bytes), c.error.empty());
        EXPECT_EQ(bytes, c.content);
        // A failed readAll() on a file that never opened must keep the original reason.
        EXPECT_EQ(file.error(), c.error);
    }

    // A file longer than the bound is refused before it is read; one that grows past it while read
    // is refused too.
    RegularFile bounded(text);
    std::string bytes;
    // The text is 14 bytes long, counting the carriage return and newline: a limit of 14 just fits
    // and 13 does not.
    EXPECT_TRUE(bounded.fitsIn(14));
    EXPECT_FALSE(bounded.readAll(bytes, 13));
    EXPECT_EQ(bounded.error(), "longer than 13 bytes");
    EXPECT_TRUE(bytes.empty());
    // Opened while the file has 14 bytes, so the recorded size passes the first check although the
    // file has 10000 when it is read.
    RegularFile growing(text);
    dir.write("text", std::string(10000, '#'));
    // With full reads the loop holds 14, 4110 and then 8206 bytes. The last read brings 1794 where
    // the limit leaves room for 1793, so it is refused and the buffer is cleared.
    EXPECT_FALSE(growing.readAll(bytes, 9999));
    EXPECT_EQ(growing.error(), "longer than 9999 bytes");
    RegularFile grown(text);
    // A new object takes the size afresh when it opens the file.
    EXPECT_EQ(grown.size(), 10000u);
}
