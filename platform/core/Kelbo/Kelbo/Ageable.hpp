#pragma once
// Age stamps: whatever is touched is stamped with the next value of one process-wide counter, so
// "changed since" is a comparison of two numbers.
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>

namespace Kelbo {

class QTARN_API Ageable {
public:
    using age_t = uint64_t;

    // The process-wide age counter. Atomic: point-cloud workers and the GUI thread may stamp at once.
    static std::atomic<age_t> GlobalTime;

    // The oldest age there is; stamps nothing made at run time ever carries.
    static const Ageable Ooooold;

    // Stamped with the current counter value (read, not advanced).
    Ageable() noexcept : stamp(GlobalTime.load(std::memory_order_relaxed)) {}
    constexpr explicit Ageable(age_t age) noexcept : stamp(age) {}

    age_t getAge() const noexcept { return stamp; }
    void setAge(age_t age) noexcept { stamp = age; }

    // Advances the counter and takes its new value.
    void touch() noexcept { stamp = nextAge(); }
    // Takes the current counter value without advancing it.
    void stampNow() noexcept { stamp = currentAge(); }

    bool isNewerThan(const Ageable& other) const noexcept { return stamp > other.stamp; }
    bool isOlderThan(const Ageable& other) const noexcept { return stamp < other.stamp; }
    bool operator==(const Ageable& other) const noexcept { return stamp == other.stamp; }
    bool operator!=(const Ageable& other) const noexcept { return stamp != other.stamp; }

    static age_t currentAge() noexcept { return GlobalTime.load(std::memory_order_relaxed); }
    static age_t nextAge() noexcept { return GlobalTime.fetch_add(1, std::memory_order_relaxed) + 1; }

private:
    age_t stamp;
};

} // namespace Kelbo
