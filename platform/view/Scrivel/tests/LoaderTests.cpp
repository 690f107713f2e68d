// Whole files through the loader registry: view scripts statement by statement, with the
// exceptions of a statement kept in.
#include "ScrivelTestNetwork.hpp"

#include <Driftel/VLoader.hpp>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace scriveltest;

namespace {

// Owns one folder under /tmp for as long as the object lives. The destructor removes it with its
// contents, so FIFOs, folders and links made in it need no clean-up of their own; rm takes away a
// symbolic link itself and not what it points to.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X in place, so the name has to be a writable array and not a
        // string literal.
        char name[] = "/tmp/scriveltest-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = path_ + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before the path is handed out. Binary mode passes line ends such as CR LF through as
        // written.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

} // namespace

TEST_F(ScrivelTest, AScriptFileRunsStatementByStatementNumberedByLine)
{
    TempDir dir;
    const std::string file = dir.write("startup.vis", "# set-up\r\nA.number=\"2\"\r\n\r\nB.number=\"3\"\r\n");
    ScrivelRecorder recorder;
    ScrivelInterface::isOnStartup = true;
    VLoader::LoadSuccess success;
    // Load answers false although the script ran; whether it ran is told by success.
    EXPECT_FALSE(VLoader::Load(success, file, ""));
    ScrivelInterface::isOnStartup = false;
    EXPECT_TRUE(success.success);
    EXPECT_EQ(globalOf<double>(A, "number"), 2);
    EXPECT_EQ(globalOf<double>(B, "number"), 3);

    const auto seen = recorder.entries();
    ASSERT_EQ(seen.size(), 3u);
    const std::pair<std::uint64_t, const char*> expected[] = {
        {1, "# set-up"}, {2, "A.number=\"2\""}, {4, "B.number=\"3\""}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].script, file);
        EXPECT_EQ(seen[i].number, expected[i].first);
        EXPECT_EQ(seen[i].statement, expected[i].second);
        EXPECT_TRUE(seen[i].onStartup);
    }

    VLoader::Load(success, file, "");
    EXPECT_FALSE(recorder.entries().back().onStartup) << "only while the start-up script loads";
}

TEST_F(ScrivelTest, AnExceptionOfAStatementStopsTheFileInsideTheLoader)
{
    TempDir dir;
    const std::string file = dir.write("cleanup.vis", "A.number=\"2\"\nB.number=\"3\"\nA.text=\"after\"\n");
    ScrivelRecorder recorder;
    recorder.throwAt("B.number=\"3\"");
    VprintfCapture diagnostics(0);
    VLoader::LoadSuccess success;
    EXPECT_NO_THROW(VLoader::Load(success, file, ""));
    EXPECT_FALSE(success.success);
    EXPECT_NE(success.reason.find("statement 2"), std::string::npos) << success.reason;
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    EXPECT_NE(diagnostics.lines[0].second.find("loading stopped by an exception"), std::string::npos);
    EXPECT_EQ(globalOf<double>(A, "number"), 2);
    EXPECT_EQ(globalOf<double>(B, "number"), 1);
    EXPECT_EQ(globalOf<std::string>(A, "text"), "") << "the rest of the file is not run";
    // The statement that throws is recorded too; the third is not reached.
    EXPECT_EQ(recorder.entries().size(), 2u);

    // The statement itself, outside a loader, lets the recorder's exception through.
    EXPECT_THROW(run("B.number=\"3\""), std::runtime_error);
}

TEST_F(ScrivelTest, FilesTheLoaderCannotTakeAreRefused)
{
    TempDir dir;
    const std::string looping = dir.write("looping.vis", "A.number=\"2\"\n\"Again\"@\"looping.vis\"\nB.number=\"3\"\n");
    const std::string folder = looping.substr(0, looping.rfind('/'));
    const char* cwd = std::getenv("PWD");
    // The scripts name each other without a folder, so the test works from inside the temporary
    // one and goes back at the end.
    ASSERT_EQ(::chdir(folder.c_str()), 0);

    // Nothing here may be read whole: a FIFO without a writer would block the open and every read,
    // /dev/zero never ends, and the large file is sparse beyond the bound.
    ASSERT_EQ(::mkfifo((folder + "/fifo.vis").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero.vis").c_str()), 0);
    ASSERT_EQ(::symlink("fifo.vis", (folder + "/fifolink.vis").c_str()), 0);
    ASSERT_EQ(::mkdir((folder + "/folder.vis").c_str(), 0700), 0);
    const std::string large = dir.write("large.vis", "A.number=\"5\"\n");
    // At 67108865 bytes the file is one byte over the bound. It begins with a valid statement, so
    // had even its start been run, A.number would be 5 at the end.
    ASSERT_EQ(::truncate(large.c_str(), off_t(ScrivelInterface::maxScriptBytes) + 1), 0);
    // With a bound of 64 this writes chain0.vis to chain69.vis, where each but the last loads the
    // next. Loading stops when chain63.vis asks for chain64.vis, so the statement in chain69.vis
    // is not reached.
    const std::size_t deeper = ScrivelInterface::maxNestedScripts + 5;
    for (std::size_t i = 0; i < deeper; ++i)
        dir.write("chain" + std::to_string(i) + ".vis", "\"Next\"@\"chain" + std::to_string(i + 1) + ".vis\"\n");
    dir.write("chain" + std::to_string(deeper) + ".vis", "A.text=\"too deep\"\n");
    const std::string deepest = "chain" + std::to_string(ScrivelInterface::maxNestedScripts) + ".vis";

    struct Case {
        std::string file;
        bool runs;                     // the file itself runs; what it loads may be refused
        std::string reason;            // of the file itself
        std::vector<std::string> said; // each in what is reported; nothing reported when empty
    };
    const auto loading = [&](const std::string& name, const std::string& inner) {
        return dir.write(name, "\"X\"@\"" + inner + "\"\nA.text=\"ran on\"\n");
    };
    const Case cases[] = {
        {dir.write("missing.vis", "") + ".gone", false, "", {}},
        {"", false, "", {}},
        {dir.write("data.unknown", "x"), false, "no loader for files of this type", {"data.unknown"}},
        {looping, true, "", {"looping.vis", "is being loaded already"}},
        {folder + "/folder.vis", false, "not a regular file (a folder)", {"folder.vis: not a regular file"}},
        {folder + "/fifo.vis", false, "not a regular file (a FIFO)", {"fifo.vis: not a regular file"}},
        {folder + "/fifolink.vis", false, "not a regular file (a FIFO)", {"fifolink.vis: not a regular file"}},
        {folder + "/zero.vis", false, "not a regular file (a device)", {"zero.vis: not a regular file"}},
        {large, false, "longer than 67108864 bytes", {"large.vis: longer than 67108864 bytes"}},
        {loading("loadsfifo.vis", "fifo.vis"),
         true,
         "",
         {"loadsfifo.vis:1", "\"fifo.vis\": not a regular file (a FIFO)"}},
        {loading("loadszero.vis", "zero.vis"), true, "", {"\"zero.vis\": not a regular file (a device)"}},
        {loading("loadsfolder.vis", "folder.vis"), true, "", {"\"folder.vis\": not a regular file (a folder)"}},
        {folder + "/chain0.vis", true, "", {"\"" + deepest + "\": scripts nest deeper than 64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VprintfCapture diagnostics(0);
        VLoader::LoadSuccess success;
        EXPECT_FALSE(VLoader::Load(success, c.file, "X"));
        EXPECT_EQ(success.success, c.runs);
        std::string reported;
        for (const auto& line : diagnostics.lines)
            reported += line.second;
        // A path that does not exist and an empty one are turned down without a message; the other
        // cases must report something.
        EXPECT_EQ(reported.empty(), c.said.empty()) << reported;
        for (const std::string& part : c.said)
            EXPECT_NE(reported.find(part), std::string::npos) << part << " not in " << reported;
        EXPECT_EQ(success.reason, c.reason);
    }
    // A script that loads itself runs once; the load inside is refused. The scripts whose load of
    // another was refused ran on; the chain stopped at its bound.
    EXPECT_EQ(globalOf<double>(B, "number"), 3);
    EXPECT_EQ(globalOf<double>(A, "number"), 2) << "the large file was not run";
    // The chain is the last case, so a statement run beyond its bound would have replaced this
    // text with "too deep".
    EXPECT_EQ(globalOf<std::string>(A, "text"), "ran on");
    if (cwd)
        EXPECT_EQ(::chdir(cwd), 0);
}
