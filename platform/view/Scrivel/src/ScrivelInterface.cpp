/*
 * Splits the text of a view script into numbered statements and runs them in order, each through a
 * ScrivelParser of its own. The loader calls loadScript for a ".vis" file, which checks the
 * nesting, reads the text and hands it to execScript; a load statement in that text leads back
 * here through VLoader. loadingNow tracks that recursion per thread, while theRecorder is one
 * pointer for the whole process.
 */
#include "Recorder.hpp"

#include <Kelbo/RegularFile.hpp>
#include <fiberarrays/StringUtil.hpp>
#include <Scrivel/Scrivel.hpp>
#include <Driftel/VLoader.hpp>
#include <Driftel/Vprintf.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace Wizt {

namespace {
std::atomic<ScrivelRecorder*> theRecorder{nullptr};

// View scripts: every statement of the file, numbered by line. An exception of a statement stops
// the file; the loader reports it.
// The scripts this thread is loading: a script that loads itself, directly or through others, is
// refused rather than recursing until the stack runs out, and so is a chain of scripts deeper than
// the bound.
thread_local std::vector<std::string> loadingNow;

VObjectPtr loadScript(VLoader::LoadSuccess& success, const std::string& file, const std::string&)
{
    // Counts the scripts still running on this thread: with 64 of them loading, the 65th is
    // refused.
    if (loadingNow.size() >= ScrivelInterface::maxNestedScripts) {
        success.reason = "scripts nest deeper than " + std::to_string(ScrivelInterface::maxNestedScripts);
        return VObjectPtr();
    }
    std::error_code error;
    // Resolves links and dots so that two spellings of one existing file, such as "a.vis" and
    // "./a.vis", compare equal. If that fails, the path is compared as given.
    std::string identity = std::filesystem::weakly_canonical(file, error).string();
    if (error)
        identity = file;
    if (std::find(loadingNow.begin(), loadingNow.end(), identity) != loadingNow.end()) {
        success.reason = "is being loaded already";
        return VObjectPtr();
    }
    Kelbo::RegularFile in(file);
    std::string text;
    if (!in.readAll(text, ScrivelInterface::maxScriptBytes)) {
        success.reason = in.error();
        Vprintf(0, "Scrivel: %s: %s\n", file.c_str(), success.reason.c_str());
        return VObjectPtr();
    }
    // Done pops the entry also when execScript throws; otherwise this thread would go on treating
    // the script as loading.
    loadingNow.push_back(identity);
    struct Done {
        ~Done() { loadingNow.pop_back(); }
    } done;
    ScrivelInterface::execScript(text, file);
    success.success = true;
    return VObjectPtr();
}

const VLoader::Registration scriptLoader(".vis", loadScript);
} // namespace

ScrivelRecorder* currentRecorder()
{
    return theRecorder.load();
}

std::vector<ScrivelInterface::Statement> ScrivelInterface::statements(const std::string& text)
{
    std::vector<std::string> lines;
    Kelbo::StringUtil::split(text, lines, "\n", true, '\0');
    std::vector<Statement> result;
    std::uint64_t number = 0;
    for (std::string& line : lines) {
        // Counted before the empty test, so dropped lines still use up a number: "a\n\r\nb" gives
        // statements 1 and 3.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            result.push_back(Statement{number, std::move(line)});
    }
    return result;
}

void ScrivelInterface::execScript(const std::string& text, const std::string& name)
{
    std::string sharedText;
    const std::map<std::string, std::string> sharedMap;
    for (const Statement& statement : statements(text)) {
        const Kelbo::StrongPtr<ScrivelParser, Kelbo::InterfaceBase> parser(
            new ScrivelParser(name, statement.text, statement.number, sharedText, sharedMap));
        // The answer is dropped, so a failed statement does not keep the next one from running.
        parser->exec();
    }
}

ScrivelRecorder::ScrivelRecorder() : previous_(theRecorder.exchange(this)) {}

// Recorders are chained through previous_, so they must go in the reverse order of their making.
ScrivelRecorder::~ScrivelRecorder()
{
    theRecorder.store(previous_);
}

std::vector<ScrivelRecorder::Entry> ScrivelRecorder::entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void ScrivelRecorder::throwAt(const std::string& statement)
{
    std::lock_guard<std::mutex> lock(mutex_);
    throwAt_.push_back(statement);
}

void ScrivelRecorder::record(const Entry& entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the throw, so the statement that throws is among the entries too.
    entries_.push_back(entry);
    for (const std::string& s : throwAt_)
        if (s == entry.statement)
            throw std::runtime_error("statement " + std::to_string(entry.number) + " of " + entry.script +
                                     " throws, as the recorder asked");
}

} // namespace Wizt
