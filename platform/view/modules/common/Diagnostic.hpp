#pragma once
// One line for what an object cannot use, written once until the problem changes or goes.
#include <Driftel/Vprintf.hpp>

#include <mutex>
#include <string>

namespace QuonTarnModules {

class Diagnostic {
public:
    // Writes "<object>: <problem>" unless that problem was the last one told; an empty problem
    // clears it, so the next one is told again.
    void tell(const std::string& object, const std::string& problem)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (problem == last_)
            return;
        last_ = problem;
        if (!problem.empty())
            Wizt::Vprintf(0, "%s: %s\n", object.c_str(), problem.c_str());
    }
    void clear(const std::string& object) { tell(object, std::string()); }

private:
    std::mutex mutex_;
    std::string last_;
};

} // namespace QuonTarnModules
