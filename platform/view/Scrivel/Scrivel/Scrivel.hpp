#pragma once
// The view-script interpreter: statements that load files, create, set, connect, set up and
// request the objects of the network (the forms are listed in ScrivelParser.cpp).
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Wizt {

// Script files (".vis", loaded through VLoader::Load, also by a script's "name"@"file.vis") are read
// from regular files only (also behind links), of at most maxScriptBytes; a FIFO, a device, a
// folder or a longer file is refused before it is read, and the refusal is reported with the path
// through Vprintf. Scripts load scripts at most maxNestedScripts deep; a script that loads itself,
// directly or through others, is refused. A refused load inside a script is reported as that
// statement's failure, with the inner file and the reason; the outer script runs on.
struct QTARN_API ScrivelInterface {
    static constexpr std::uint64_t maxScriptBytes = std::uint64_t(64) << 20;
    static constexpr std::size_t maxNestedScripts = 64;

    // True while the start-up script loads; the program sets and clears it around that load.
    static bool isOnStartup;

    struct Statement {
        std::uint64_t number; // the line number, from 1
        std::string text;
    };
    // The statements of a script text: one per line, numbered by line; the text ends at a NUL
    // byte, a line loses one final carriage return, and empty lines give no statement.
    static std::vector<Statement> statements(const std::string& text);

    // Runs a script text statement by statement, under the name given. An exception of a
    // statement ends the script and reaches the caller.
    static void execScript(const std::string& text, const std::string& name);
};

class QTARN_API ScrivelParser : public Kelbo::Interface<ScrivelParser> {
public:
    // The statement of the named script at the number given. The shared text and map belong to
    // one run of a script; they outlive the parser.
    ScrivelParser(const std::string& scriptName, const std::string& statement, std::uint64_t number,
                  std::string& sharedText, const std::map<std::string, std::string>& sharedMap);
    ~ScrivelParser() override;

    // Carries the statement out on the network; answers whether it took effect. A statement that
    // names what does not exist, or cannot be read, changes nothing and is reported in one line
    // through Vprintf. Nothing is thrown, unless a recorder asks for it.
    bool exec();

private:
    bool carryOut();
    void report(const std::string& what) const;

    std::string scriptName_;
    std::string statement_;
    std::uint64_t number_;
    std::string& sharedText_;
    const std::map<std::string, std::string>& sharedMap_;
};

// For tests: sees every statement executed while it lives, and can make one throw. One at a time;
// a second one replaces the first until it goes.
class QTARN_API ScrivelRecorder {
public:
    struct Entry {
        std::string script;
        std::uint64_t number;
        std::string statement;
        bool onStartup;
    };

    ScrivelRecorder();
    ~ScrivelRecorder();
    ScrivelRecorder(const ScrivelRecorder&) = delete;
    ScrivelRecorder& operator=(const ScrivelRecorder&) = delete;

    std::vector<Entry> entries() const;
    // exec() throws std::runtime_error, before carrying it out, at a statement of exactly this text.
    void throwAt(const std::string& statement);

    // Called by exec(); throws when asked to.
    void record(const Entry& entry);

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::string> throwAt_;
    ScrivelRecorder* previous_;
};

} // namespace Wizt
