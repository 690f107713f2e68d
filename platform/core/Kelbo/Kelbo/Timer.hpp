#pragma once
// A stopwatch held for the length of a piece of work. It reports nothing by itself, so the output
// of the work it times stays as the work writes it; ask elapsed() for the time.
#include <chrono>

namespace Kelbo {

class Timer {
public:
    Timer() : start_(std::chrono::steady_clock::now()) {}

    // Seconds since the timer was made.
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

} // namespace Kelbo
