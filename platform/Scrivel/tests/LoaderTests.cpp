// Whole files through the loader registry: view scripts statement by statement, with the
// exceptions of a statement kept in.
#include "ScrivelTestNetwork.hpp"

#include <Wizt/VLoader.hpp>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace scriveltest;

namespace {

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the chosen letters over the X's, so the name must be a writable array.
        char name[] = "/tmp/scriveltest-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = path_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned. Binary mode keeps the "\r\n" of the tests as written.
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
    // The "\r" must not end up in a statement, and the empty third line is counted but not run,
    // which is why B's statement is number 4.
    const std::string file = dir.write("startup.vis", "# set-up\r\nA.number=\"2\"\r\n\r\nB.number=\"3\"\r\n");
    ScrivelRecorder recorder;
    // The flag is static and outlives the test, so it is set back right after the load.
    ScrivelInterface::isOnStartup = true;
    VLoader::LoadSuccess success;
    // The returned value is false even for a script that ran well; `success` carries the outcome.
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
    // The recorder throws at the second of three statements, which splits the file into one that
    // ran, one that failed and one never reached.
    recorder.throwAt("B.number=\"3\"");
    VprintfCapture diagnostics(0);
    VLoader::LoadSuccess success;
    EXPECT_NO_THROW(VLoader::Load(success, file, ""));
    EXPECT_FALSE(success.success);
    EXPECT_NE(success.reason.find("statement 2"), std::string::npos) << success.reason;
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    EXPECT_NE(diagnostics.lines[0].second.find("loading stopped by an exception"), std::string::npos);
    EXPECT_EQ(globalOf<double>(A, "number"), 2);
    // Still the value from before the load: the exception came before the assignment took effect.
    EXPECT_EQ(globalOf<double>(B, "number"), 1);
    EXPECT_EQ(globalOf<std::string>(A, "text"), "") << "the rest of the file is not run";
    // The failing statement was recorded as well, the third was not.
    EXPECT_EQ(recorder.entries().size(), 2u);

    // The statement itself, outside a loader, lets the recorder's exception through.
    EXPECT_THROW(run("B.number=\"3\""), std::runtime_error);
}

TEST_F(ScrivelTest, FilesTheLoaderCannotTakeAreRefused)
{
    TempDir dir;
    const std::string looping = dir.write("looping.vis", "A.number=\"2\"\n\"Again\"@\"looping.vis\"\nB.number=\"3\"\n");
    const char* cwd = std::getenv("PWD");
    // The script names itself without a folder, so the inner load finds it only from the script's
    // own directory.
    ASSERT_EQ(::chdir(looping.substr(0, looping.rfind('/')).c_str()), 0);
    struct Case {
        std::string file;
        bool reported;
    };
    // A missing file and an empty name are refused silently; an unknown file type and a script
    // that loads itself also leave a diagnostic line. The first path gets ".gone" appended to a
    // file just written, so nothing exists under it.
    const Case cases[] = {
        {dir.write("missing.vis", "") + ".gone", false},
        {"", false},
        {dir.write("data.unknown", "x"), true},
        {looping, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VprintfCapture diagnostics(0);
        VLoader::LoadSuccess success;
        EXPECT_FALSE(VLoader::Load(success, c.file, "X"));
        EXPECT_EQ(diagnostics.lines.empty(), !c.reported);
    }
    // A script that loads itself runs once; the load inside is refused.
    EXPECT_EQ(globalOf<double>(B, "number"), 3);
    // Goes back before `dir` is destroyed and its folder removed.
    if (cwd)
        EXPECT_EQ(::chdir(cwd), 0);
}
