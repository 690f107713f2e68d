#pragma once
// Levelled diagnostics of the object network.
//
// A line is written when its level is at most the current verbosity. Lines go to standard output
// unless a sink takes them (tests read them that way).
#include <qtarn/Export.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Wizt {

QTARN_API void Vprintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

QTARN_API int getVerbosity();
// Returns the previous verbosity.
QTARN_API int setVerbosity(int level);

using VprintfSink = std::function<void(int level, const std::string& line)>;
// Installs a sink for every written line; an empty sink restores standard output. Returns the previous one.
QTARN_API VprintfSink setVprintfSink(VprintfSink sink);

// Collects the lines written while it lives, at the verbosity it is given; restores the earlier
// verbosity and sink when it goes.
class VprintfCapture {
public:
    explicit VprintfCapture(int verbosity = 100) : previousLevel_(setVerbosity(verbosity))
    {
        previousSink_ = setVprintfSink([this](int level, const std::string& line) { lines.push_back({level, line}); });
    }
    ~VprintfCapture()
    {
        setVprintfSink(previousSink_);
        setVerbosity(previousLevel_);
    }
    VprintfCapture(const VprintfCapture&) = delete;
    VprintfCapture& operator=(const VprintfCapture&) = delete;

    std::vector<std::pair<int, std::string>> lines;

private:
    int previousLevel_;
    VprintfSink previousSink_;
};

} // namespace Wizt
