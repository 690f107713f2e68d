#pragma once
// Time values: the current time within a range, the step between frames, and how it is shown.
#include <Kelbo/Functor.hpp>
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

// A linear map of [0, 1] onto [min, max]; values outside [0, 1] extrapolate.
class Range : public Kelbo::Functor {
public:
    Range() noexcept : min(0.0), max(1.0) {}
    Range(double lo, double hi) noexcept : min(lo), max(hi) {}
    Range(const Range&) noexcept = default;
    Range& operator=(const Range&) noexcept = default;
    ~Range() override = default;

    virtual double applyFunctor(double x) const
    {
        const double d = max - min;
        const double scaled = x * d;
        return min + scaled;
    }

    double min;
    double max;
};

class QTARN_API VTime {
public:
    VTime();
    explicit VTime(double t);
    ~VTime();

    // Member by member; compiled into each deliverable.
    VTime(const VTime&) = default;
    VTime& operator=(const VTime&) = default;

    double time;
    Range range;
    double step;
    std::string name;
    std::string unit;
    std::string format;
    bool loop;
    bool running;
};

// "min:max", for instance "0:1"; scripts name the type "Floating Point Range".
template <> struct QTARN_API VValueTrait<Range> {
    static std::string Text(const Range& v);
    static bool setValueFromText(Range& v, const std::string& text);
};

// "time[min,max]@step", for instance "0[0,1]@0.10000000000000001". Reading also takes the time
// alone, or leaves out the range or the step; what is left out stays as it was.
template <> struct QTARN_API VValueTrait<VTime> {
    static std::string Text(const VTime& v);
    static bool setValueFromText(VTime& v, const std::string& text);
};

// Only the time itself counts; range, step, texts and flags are not compared.
template <> struct ValueRules<VTime> : TraitText<VTime>, PlainCopy<VTime>, ValueInitial<VTime> {
    static bool equal(const VTime& a, const VTime& b) noexcept { return floatingEqual(a.time, b.time); }
};

// Both ends by the floating rule.
template <> struct ValueRules<Range> : TraitText<Range>, PlainCopy<Range>, ValueInitial<Range> {
    static bool equal(const Range& a, const Range& b) noexcept
    {
        return floatingEqual(a.min, b.min) && floatingEqual(a.max, b.max);
    }
};

} // namespace Wizt
