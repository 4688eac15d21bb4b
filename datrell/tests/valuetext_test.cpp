// Value texts for people: engineering text with its prefixes, short numbers, integers and hex,
// the same under a comma-decimal locale.
#include "valuetext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using zt::datrell::engineeringText;
using zt::datrell::hexText;
using zt::datrell::integerText;
using zt::datrell::shortNumberText;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every case is checked in the C locale and under a locale that writes 1,5.
class ValueText : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        old_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, GetParam()))
            GTEST_SKIP() << "locale " << GetParam() << " is not installed";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(GetParam()) != "C") {
            ASSERT_STREQ(probe, "1,5"); // the locale really is a comma-decimal one
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, old_.c_str()); }

private:
    std::string old_;
};

TEST_P(ValueText, Engineering)
{
    const struct {
        double value;
        const char* unit;
        int decimals;
        const char* text;
    } rows[] = {
        {0.0015, "S", 3, "1.500 mS"},
        {0.0, "V", 3, "0.000 V"},
        {2.5e9, "Hz", 1, "2.5 GHz"},
        {2.2e-6, "S", 3, "2.200 <S"},
        {1e15, "S", 3, "1000.000 TS"},
        {1e-16, "S", 3, "0.100 fS"},
        {-0.0125, "V", 3, "-12.500 mV"},
        {999.0, "V", 2, "999.00 V"},
        {1000.0, "V", 0, "1 kV"},
        {3.3e-9, "s", 1, "3.3 ns"},
        {4.7e-12, "F", 1, "4.7 pF"},
        {1.0e6, "", 2, "1.00 M"},
        {7.0e12, "B", 0, "7 TB"},
        {1.5, "V", -1, "2 V"},  // decimals below 0 count as 0
        {kInf, "V", 2, "inf V"},
        {-kInf, "V", 2, "-inf V"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(engineeringText(row.value, row.unit, row.decimals), row.text) << row.value;

    const std::string nan = engineeringText(kNaN, "V", 3);
    EXPECT_TRUE(nan == "nan V" || nan == "-nan V") << nan;
    // Decimals beyond 20 are held to 20.
    EXPECT_EQ(engineeringText(1.0, "V", 400), "1.00000000000000000000 V");
    // The text is at most 255 characters, even for the largest value in tera.
    const std::string huge = engineeringText(std::numeric_limits<double>::max(), "V", 20);
    EXPECT_EQ(huge.size(), 255u);
    EXPECT_EQ(huge.substr(0, 4), "1797");
}

TEST_P(ValueText, ShortIntegerAndHex)
{
    const struct {
        double value;
        const char* text;
    } shorts[] = {
        {0.5, "0.5"}, {1234.0, "1.2e+03"}, {-0.000123, "-0.00012"}, {1e-13, "0"}, {-9e-13, "0"}, {1e-12, "1e-12"},
        {0.0, "0"},   {kInf, "inf"},
    };
    for (const auto& row : shorts)
        EXPECT_EQ(shortNumberText(row.value), row.text) << row.value;

    EXPECT_EQ(integerText(0), "0");
    EXPECT_EQ(integerText(-42), "-42");
    EXPECT_EQ(integerText(std::numeric_limits<std::int32_t>::min()), "-2147483648");

    EXPECT_EQ(hexText(0), "0");
    EXPECT_EQ(hexText(0xDEADBEEFull), "deadbeef");
    EXPECT_EQ(hexText(0xFFFFFFFFFFFFFFFFull), "ffffffffffffffff");
}

INSTANTIATE_TEST_SUITE_P(Locales, ValueText, ::testing::Values("C", "de_DE.UTF-8"));

} // namespace
