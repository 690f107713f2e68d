/*
 * Checks how texts become doubles, ints and strings and turn back into text, and how a scanner
 * walks through a longer text. Reads report success through their return value and write through a
 * reference, so the refusal checks preload the target and expect it untouched. Doubles get a
 * shared table for reading and a separate round trip for writing. The scanner test is one
 * sequence, where each call depends on the position the previous one left.
 */
#include <Driftel/VValueTrait.hpp>
#include <Driftel/ValueText.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Wizt;

namespace {

struct NumberCase {
    const char* text;
    bool accepted;
    double value;
};

// Script texts in decimal and exponent form, including the three-digit exponents older writers
// produce, and the texts that must be refused as a whole.
const NumberCase numberCases[] = {
    {"4.9999994988780827e-007", true, 4.9999994988780827e-7},
    {"45.000000799999917", true, 45.000000799999917},
    {"0.10000000000000001", true, 0.1},
    {"-3", true, -3.0},
    {"+2.5", true, 2.5},
    {"  7 ", true, 7.0},
    {"1E3", true, 1000.0},
    {"", false, 0},
    {" ", false, 0},
    {"1x", false, 0},
    {"1,5", false, 0},
    {"0x10", false, 0},
    {"--1", false, 0},
    {"+-1", false, 0},
    {"1e999", false, 0},
    {"true", false, 0},
};

} // namespace

TEST(ValueText, DoublesReadWholeTextsOnlyAndKeepTheValueOtherwise)
{
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.text);
        // 123.25 occurs in no row, so a refused text that still wrote something would show, and so
        // would an accepted text that wrote nothing.
        double v = 123.25;
        EXPECT_EQ(VValueTrait<double>::setValueFromText(v, c.text), c.accepted);
        EXPECT_EQ(v, c.accepted ? c.value : 123.25);
    }
    // NaN is unequal to itself, so it cannot be a table row checked with EXPECT_EQ.
    double v = 0;
    EXPECT_TRUE(VValueTrait<double>::setValueFromText(v, "nan"));
    EXPECT_TRUE(std::isnan(v));
}

TEST(ValueText, DoubleTextsReadBackExactly)
{
    const double values[] = {
        0.1,        45.000000799999917, 4.9999994988780827e-7, -0.0, 1e300, std::numeric_limits<double>::denorm_min(),
        123456789.0};
    for (double d : values) {
        const std::string text = VValueTrait<double>::Text(d);
        double back = 1;
        ASSERT_TRUE(VValueTrait<double>::setValueFromText(back, text)) << text;
        // -0.0 == 0.0 holds, so the equality check alone would miss a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(d));
        EXPECT_EQ(back, d) << text;
    }
    EXPECT_EQ(VValueTrait<double>::Text(0.1), "0.10000000000000001");
    EXPECT_EQ(VValueTrait<double>::Text(45), "45");
    // The float overload has to work in float precision: widened to double and written with 17
    // digits, 0.12f would read 0.11999999731779099.
    EXPECT_EQ(ValueText::number(0.12f), "0.12");
}

TEST(ValueText, IntegersStayWithinRange)
{
    int v = 5;
    EXPECT_TRUE(VValueTrait<int>::setValueFromText(v, "-2147483648"));
    EXPECT_EQ(v, std::numeric_limits<int>::min());
    // 2147483648 is one above the largest int.
    for (const char* bad : {"2147483648", "1.5", "", "12a", "-"}) {
        v = 5;
        EXPECT_FALSE(VValueTrait<int>::setValueFromText(v, bad)) << bad;
        EXPECT_EQ(v, 5);
    }
    EXPECT_EQ(VValueTrait<int>::Text(-42), "-42");
}

TEST(ValueText, TextsAreTheirOwnForm)
{
    std::string s = "old";
    // An empty text is a valid string, unlike for numbers; starting from "old" proves it was
    // stored.
    EXPECT_TRUE(VValueTrait<std::string>::setValueFromText(s, ""));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(VValueTrait<std::string>::setValueFromText(s, " icons:/StartLine.png "));
    EXPECT_EQ(VValueTrait<std::string>::Text(s), " icons:/StartLine.png ");
}

TEST(ValueText, ScannerLeavesItsPositionOnAFailedRead)
{
    ValueText::Scanner s("{1, 2}");
    double d = 0;
    // The failed read must stay on the brace, or the next call could not match it.
    EXPECT_FALSE(s.number(d));
    EXPECT_TRUE(s.literal('{'));
    EXPECT_TRUE(s.number(d));
    EXPECT_EQ(d, 1.0);
    EXPECT_FALSE(s.literal('}'));
    EXPECT_TRUE(s.peek(','));
    EXPECT_TRUE(s.literal(','));
    long long n = 0;
    EXPECT_TRUE(s.integer(n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(s.atEnd());
    EXPECT_TRUE(s.literal('}'));
    EXPECT_TRUE(s.atEnd());
}
