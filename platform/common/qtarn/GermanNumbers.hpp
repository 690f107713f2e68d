#pragma once
// Test-only: the numeric locale of German users (a decimal comma) for the life of the object, as a
// host of our libraries may have set it with setlocale; the earlier numeric locale comes back at the
// end. A test asserts active(): scripts/test provides de_DE.UTF-8 (docs/building.md), so a machine
// without it fails the test rather than skipping it.
#include <clocale>
#include <string>

namespace qtarn {

class GermanNumbers {
public:
    GermanNumbers() : previous_(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
            if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        std::setlocale(LC_NUMERIC, previous_.c_str());
    }
    ~GermanNumbers() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;

    bool active() const { return active_; }
    // What a failed assertion on active() says.
    static const char* missing()
    {
        return "the locale de_DE.UTF-8 is not available (scripts/test compiles it and sets LOCPATH)";
    }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace qtarn
