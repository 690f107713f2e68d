#pragma once
// What the control server tests share: a server that records the project requests reaching it,
// requests and the process's open descriptors.
#include <qtarn/TestApplication.hpp>
#include <Remmik/QuonTarn.hpp>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace remmiktest {

using namespace Wizt;

inline QCoreApplication& app()
{
    return qtarn::testApplication<QCoreApplication>("RemmikTests");
}

// Records the project requests that reach it, and how deep they nest.
struct Recorder : QuonTarn {
    Recorder() : QuonTarn("Remmik", 0, CreationPreferencesPtr()) {}
    struct Call {
        bbox2d box;
        std::string name;
        int value;
    };
    std::vector<Call> calls;
    int depth = 0;
    int deepest = 0;
    // Run inside the first call, as a dialog would.
    std::function<void()> duringFirst;

    void initialize(const bbox2d& box, const std::string& name, int value) override
    {
        ++depth;
        deepest = std::max(deepest, depth);
        calls.push_back({box, name, value});
        if (calls.size() == 1 && duringFirst)
            duringFirst();
        --depth;
    }
};

inline std::string get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

inline int openFileDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace remmiktest
