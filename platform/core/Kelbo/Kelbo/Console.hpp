#pragma once
// The framework console: a message is collected piece by piece and written as one whole line when
// the collector goes, so lines from worker threads never interleave.
#include <qtarn/Export.hpp>

#include <functional>
#include <sstream>
#include <string>

namespace Kelbo {

class QTARN_API Console {
public:
    Console();
    ~Console();

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    template <class T> Console& operator<<(const T& piece)
    {
        text_ << piece;
        return *this;
    }

    // Where finished lines go (without their line end); the default writes them to standard error.
    // An empty function restores the default. Returns the previous sink.
    using Sink = std::function<void(const std::string& line)>;
    static Sink setSink(Sink sink);

    // Writes one finished line through the sink.
    static void writeLine(const std::string& line);

private:
    std::ostringstream text_;
};

} // namespace Kelbo
