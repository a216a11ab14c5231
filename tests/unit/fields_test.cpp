// Number parsers and formatters of the track files and the command line.
#include "engine/core/fields.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

TEST(Fields, RealsParseWithAPointWhateverTheLocale) {
    // A comma-decimal locale, when the machine has one, must not change anything.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        const char* Text;
        float Expected;
    };
    const Case cases[] = {
        {"1.23", 1.23f}, {"-0.50", -0.5f}, {"12", 12.0f},   {" 7.5 ", 7.5f}, {"+2", 2.0f},
        {".5", 0.5f},    {"5.", 5.0f},     {"1e2", 100.0f}, {"", -9.0f},     {"abc", -9.0f},
        {"1,5", -9.0f},  {"1.2.3", -9.0f}, {"inf", -9.0f},  {"nan", -9.0f},  {"1e39", -9.0f},
        {"-", -9.0f},    {"0x10", -9.0f},  {"+-5", -9.0f},  {"-+5", -9.0f},  {"++5", -9.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadReal(c.Text, -9.0f), c.Expected) << '"' << c.Text << '"';
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Fields, IntegersInDecimalOrDollarHex) {
    struct Case {
        const char* Text;
        int32_t Expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"$FFFFFFFF", -1},
        {"$ff0000", 0xFF0000},
        {"$FF202040", static_cast<int32_t>(0xFF202040u)},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99}, // beyond 32 bits
        {"$1FFFFFFFF", 99}, // nine digits
        {"$", 99},
        {"", 99},
        {"12abc", 99},
        {"1.5", 99},
        {"0x10", 99}, // "0x" belongs to the command line only
        {" 15 ", 15},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadInteger(c.Text, 99), c.Expected) << '"' << c.Text << '"';
}

TEST(Fields, CommandLineIntegers) {
    struct Case {
        const char* Text;
        bool Ok;
        int32_t Expected;
    };
    const Case cases[] = {
        {"$FF202040", true, static_cast<int32_t>(0xFF202040u)},
        {"0xFF202040", true, static_cast<int32_t>(0xFF202040u)},
        {"0X10", true, 16},
        {"255", true, 255},
        {"  -12", true, -12},
        {"+$10", true, 16},
        {"-$10", true, -16},
        {"12 ", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"light", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(ParseCommandLineInteger(c.Text, value), c.Ok) << '"' << c.Text << '"';
        if (c.Ok) {
            EXPECT_EQ(value, c.Expected) << '"' << c.Text << '"';
        }
    }
}

TEST(Fields, WritersUseTheEditorFormats) {
    EXPECT_EQ(FormatReal2(12.3f), "12.30");
    EXPECT_EQ(FormatReal2(-0.5f), "-0.50");
    EXPECT_EQ(FormatReal2(12.345f), "12.35"); // the float is a little above 12.345
    EXPECT_EQ(FormatReal2(-0.001f), "0.00");
    EXPECT_EQ(FormatReal2(1e6f), "1000000.00");
    EXPECT_EQ(FormatHexColor(0xFFFFFFFFu), "$FFFFFFFF");
    EXPECT_EQ(FormatHexColor(0x00DDDDDDu), "$DDDDDD");
    EXPECT_EQ(FormatHexColor(0), "$0");
}

TEST(Fields, WrittenRealsReadBackToTwoDecimals) {
    for (float v : {0.0f, 1.23f, -7.77f, 123.456f, 0.005f}) {
        const float back = ReadReal(FormatReal2(v), 1e9f);
        EXPECT_NEAR(back, v, 0.005f + 1e-6f) << v;
    }
}

} // namespace
