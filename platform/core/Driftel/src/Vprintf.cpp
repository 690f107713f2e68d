/*
 * Formats messages and passes those at or below the current verbosity to a replaceable sink, or to
 * standard output if none is set.
 */
#include <Driftel/Vprintf.hpp>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Wizt {

namespace {
std::atomic<int> theVerbosity{0};

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

VprintfSink& theSink()
{
    static VprintfSink sink;
    return sink;
}
} // namespace

int getVerbosity()
{
    return theVerbosity.load(std::memory_order_relaxed);
}

int setVerbosity(int level)
{
    return theVerbosity.exchange(level, std::memory_order_relaxed);
}

VprintfSink setVprintfSink(VprintfSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    // After the swap the parameter holds the earlier sink, which is returned so the caller can
    // restore it.
    std::swap(theSink(), sink);
    return sink;
}

void Vprintf(int level, const char* format, ...)
{
    if (!format || level > getVerbosity())
        return;
    va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the writing call needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line;
    if (n > 0) {
        // One extra byte for the terminator, which line leaves out.
        std::vector<char> buffer(std::size_t(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        line.assign(buffer.data(), std::size_t(n));
    }
    va_end(again);

    // Called as a copy outside the lock, so a sink may itself print or replace the sink.
    VprintfSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = theSink();
    }
    if (sink)
        sink(level, line);
    else
        std::fwrite(line.data(), 1, line.size(), stdout);
}

} // namespace Wizt
