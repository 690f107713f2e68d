#pragma once
// Which coordinate chart of a grid an object works in, by the chart's name.
#include <objectmodel/ValueRules.hpp>
#include <Driftel/VValueTrait.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

class QTARN_API VChart {
public:
    VChart();
    explicit VChart(const std::string& name);
    ~VChart();

    VChart(const VChart&) = default;
    VChart& operator=(const VChart&) = default;

    bool operator==(const VChart& other) const { return name == other.name; }
    bool operator!=(const VChart& other) const { return !(*this == other); }

    std::string name;
};

// The text form is the chart's name; every text names a chart.
template <> struct QTARN_API VValueTrait<VChart> {
    static std::string Text(const VChart& v);
    static bool setValueFromText(VChart& v, const std::string& text);
};

template <> struct ValueRules<VChart> : TraitText<VChart>, PlainCopy<VChart>, ValueInitial<VChart> {
    static bool equal(const VChart& a, const VChart& b) { return a == b; }
};

} // namespace Wizt
