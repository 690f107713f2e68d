#pragma once
// Stand-ins of the measuring tools for the creator tests: network objects built like the tools,
// from a name, a number they ignore and creation preferences. Each including unit has its own
// classes, as each tool source has.
#include <Driftel/VObject.hpp>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

class Gauge : public Wizt::VObject {
public:
    Gauge(const std::string& name, int, const Wizt::CreationPreferencesPtr& preferences)
        : Wizt::VObject(name, 399998, preferences)
    {
        if (name == "explode")
            throw std::runtime_error("Gauge: cannot be built");
        ++alive;
    }
    ~Gauge() override
    {
        --alive;
        if (onDestruction)
            onDestruction(*this);
    }

    static inline std::atomic<int> alive{0};
    static inline std::function<void(const Gauge&)> onDestruction;
};

class LineGauge : public Gauge {
public:
    using Gauge::Gauge;
};

class PolygonGauge : public Gauge {
public:
    using Gauge::Gauge;
};

} // namespace
