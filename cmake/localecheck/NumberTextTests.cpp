// Number texts of every kind read and write the same characters when the process's numeric locale
// is German (a decimal comma), as a host of the libraries may have set it. The label texts and the
// geodetic matrices are checked the same way beside their code; column text and bundle files in
// LocaleHostTests.cpp.
#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/MultiRange.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Remmik/ProjectRequest.hpp>
#include <Kravo/VCamera.hpp>
#include <Driftel/VCreationPreferences.hpp>
#include <Driftel/ValueText.hpp>
#include <qtarn/GermanNumbers.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace Wizt;

// Reads the text as a value of V and writes the value again; "(refused)" when it does not read.
template <class V> std::string valueText(const std::string& text)
{
    V v{};
    return VValueTrait<V>::setValueFromText(v, text) ? VValueTrait<V>::Text(v) : "(refused)";
}

std::string boxText(const std::string& text)
{
    Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase> box;
    using Trait = VValueTrait<Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>>;
    return Trait::setValueFromText(box, text) ? Trait::Text(box) : "(refused)";
}

std::string preferenceText(const std::string& text)
{
    const VCreationPreferences preferences(text);
    double factor = 0;
    return ValueText::readNumber(preferences.get("factor"), factor) ? "factor=" + ValueText::number(factor)
                                                                    : "(refused)";
}

std::string rangeText(const std::string& text)
{
    const Eagle::MultiRange range(text);
    return range.valid() ? range.toString() : "(refused)";
}

std::string requestText(const std::string& text)
{
    const ProjectRequest request = ProjectRequest::parse(text);
    if (!request.accepted)
        return "(refused) " + request.reason;
    std::string out;
    for (double v : request.box)
        out += ValueText::number(v) + ",";
    return out + request.name;
}

TEST(NumberTexts, ReadAndWriteTheSameCharactersUnderADecimalComma)
{
    const qtarn::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    // The trap is live: the C library's own conversions take the comma now.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    ASSERT_EQ(std::string(probe), "0,5");

    struct Case {
        const char* kind;
        std::string text;
        std::function<std::string(const std::string&)> roundTrip;
        std::string expected; // empty: the text itself
    };
    const Case cases[] = {
        {"number value", "4512345.25", valueText<double>, ""},
        {"zoom as the scripts write it", "4.9999994988780827e-07", valueText<double>, ""},
        {"number value with a sign of its own", "+0.125", valueText<double>, "0.125"},
        {"whole number value", "-42", valueText<int>, ""},
        {"point", "{4512345.25,5612345.75,312.5}", valueText<Eagle::PhysicalSpace::point>, ""},
        {"bivector", "<0.5,-0.25,1>", valueText<Eagle::PhysicalSpace::bivector>, ""},
        {"colour", "(0.25,0.5,0.75,1)", valueText<Eagle::rgba_float_t>, ""},
        {"box", "{0.5,1.5,2.5}{10.25,11.25,12.25}", boxText, ""},
        {"camera", "{4512345.25,5612245.75,400}{4512345.25,5612345.75,300}{0,0,1}30.5", valueText<VCamera>, ""},
        {"decimal comma refused as a value", "0,5", valueText<double>, "(refused)"},
        {"creation preference", "radius=0.5 factor=1.25", preferenceText, "factor=1.25"},
        {"multi-range", "0.125:10000,2.5,-3.75:-1", rangeText, ""},
        {"control-server parameters", "x0=4512345.25&y0=5612345.75&x1=4512445.5&y1=5.612445e6&name=A", requestText,
         "4512345.25,5612345.75,4512445.5,5612445,A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.roundTrip(c.text), c.expected.empty() ? c.text : c.expected);
    }
}

} // namespace
