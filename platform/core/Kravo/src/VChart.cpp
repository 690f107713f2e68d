/*
 * Treats a chart's name as its whole text, so reading accepts any string, even an empty one.
 */
#include <Kravo/VChart.hpp>

namespace Wizt {

VChart::VChart() = default;
VChart::VChart(const std::string& name) : name(name) {}
VChart::~VChart() = default;

std::string VValueTrait<VChart>::Text(const VChart& v)
{
    return v.name;
}

bool VValueTrait<VChart>::setValueFromText(VChart& v, const std::string& text)
{
    v.name = text;
    return true;
}

} // namespace Wizt
