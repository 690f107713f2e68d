#include <Kelbo/Console.hpp>

#include <cstdio>
#include <locale>
#include <mutex>

namespace Kelbo {

namespace {
std::mutex& consoleMutex()
{
    static std::mutex* m = new std::mutex; // outlives every static that may still write
    return *m;
}
Console::Sink& currentSink()
{
    static Console::Sink* s = new Console::Sink;
    return *s;
}
} // namespace

Console::Console()
{
    text_.imbue(std::locale::classic());
}

Console::~Console()
{
    try {
        std::string line = text_.str();
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        writeLine(line);
    } catch (...) {
        // A console line is never worth an exception out of a destructor.
    }
}

Console::Sink Console::setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(consoleMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void Console::writeLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(consoleMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace Kelbo
