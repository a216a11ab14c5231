// Number parsers and formatters of the track files and the command line.
#include "engine/core/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Fields, RealsParseWithAPointWhateverTheLocale) {
    // A comma-decimal locale, when the machine has one, must not change anything.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name setlocale returns may be overwritten by the next call, so it is copied first. Where
    // the German locale is missing, the switch fails and the cases run in the current locale.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        const char* Text;
        float Expected;
    };
    // -9 marks a refusal. Surrounding spaces, one sign, a missing whole or fractional part and
    // exponents in float range are read. Commas, hex, inf, nan, doubled signs and 1e39, beyond
    // float range, are refused.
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
    // "$" takes up to eight hex digits as a 32-bit pattern, so $FFFFFFFF reads as -1; decimal text
    // beyond int32 falls back to 99.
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
    // Unlike ReadInteger, this takes 0x or 0X as well as $, and a sign before the prefix; leading
    // spaces pass, but a trailing one fails.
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
    // A value that rounds to zero is written without its minus sign.
    EXPECT_EQ(FormatReal2(-0.001f), "0.00");
    EXPECT_EQ(FormatReal2(1e6f), "1000000.00");
    EXPECT_EQ(FormatHexColor(0xFFFFFFFFu), "$FFFFFFFF");
    EXPECT_EQ(FormatHexColor(0x00DDDDDDu), "$DDDDDD");
    // Hex colours are upper case with no leading zeros, so zero is $0.
    EXPECT_EQ(FormatHexColor(0), "$0");
}

TEST(Fields, WrittenRealsReadBackToTwoDecimals) {
    for (float v : {0.0f, 1.23f, -7.77f, 123.456f, 0.005f}) {
        const float back = ReadReal(FormatReal2(v), 1e9f);
        // Two written decimals leave at most half a hundredth of error, plus a little for float
        // rounding; the 1e9 default makes a refused read fail.
        EXPECT_NEAR(back, v, 0.005f + 1e-6f) << v;
    }
}

// The scanner's fast paths must give, whatever the text, exactly what the
// generic field readers give.
TEST(FieldScanner, FieldsReadAsTheGenericFieldReadersDo) {
    std::vector<std::string> reals = {
        "0",        "0.00",         "-0.00",      "12.30",    "-0.50",    "1.23",  "9999999",
        "99999.99", "1677721.6",    "16777217",   "0.005",    "1.",       ".5",    "-.5",
        "+1.5",     " 1.5",         "1.5 ",       "1e3",      "1.2.3",    "--1",   "-",
        "",         "abc",          "0x10",       "1.234567", "123.4567", "1e39",  "inf",
        "nan",      "3.4028235e38", "0000001.25", "7.000",    "7.0000",   "0.125", "1048576.12",
        "-8388607", "8388609",      "0.001",      "9999.999"};
    std::vector<std::string> colors = {"$FFFFFFFF", "$ffffffff", "$0",         "$",    "$123456789", "$FG",
                                       "255",       "-1",        "2147483648", " $FF", "$FF ",       "abc",
                                       "",          "$00000000", "4294967295", "+5"};
    std::vector<std::string> integers = {"0",  "7",  "123456789", "1234567890", "0000000000",
                                         "$3", " 0", "+2",        "-0",         "-5",
                                         "",   "x",  "2147483648"};
    // Every editor-style real of up to seven digits and three decimals is
    // worth trying; a sample of them, spread over the whole range.
    std::mt19937 random(3);
    // Each real gets 1 to 7 digits and 0 to 3 decimals. The loop writes max(digits, decimals + 1)
    // digits with the point before the last decimals of them: 3 and 2 give d.dd, 1 and 3 give
    // d.ddd, and 0 decimals give no point.
    while (reals.size() < 4225) {
        const int decimals = static_cast<int>(random() % 4);
        const int digits = 1 + static_cast<int>(random() % 7);
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < std::max(digits, decimals + 1); ++d) {
            if (d == std::max(digits, decimals + 1) - decimals) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        reals.push_back(text);
        char hex[16];
        // %X of the generator's 32-bit output gives one to eight upper-case hex digits.
        std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(random()));
        colors.emplace_back(hex);
    }
    std::string text;
    // Each line holds one integer, colour and real, the shorter lists reused in turn. Line endings
    // alternate LF and CRLF, and the mixed-case prefix must still match the lower-case one asked
    // for.
    for (size_t k = 0; k < reals.size(); ++k)
        text += "VtX:" + integers[k % integers.size()] + "|" + colors[k % colors.size()] + "|" + reals[k] +
                (k % 2 ? "\r\n" : "\n");
    TFieldScanner scanner(text, '|');
    for (size_t k = 0; k < reals.size(); ++k) {
        const std::string& integer = integers[k % integers.size()];
        const std::string& color = colors[k % colors.size()];
        SCOPED_TRACE(integer + " " + color + " " + reals[k]);
        ASSERT_TRUE(scanner.NextLineStartsWith("vtx:"));
        EXPECT_EQ(scanner.LineNumber(), static_cast<int>(k) + 1);
        EXPECT_EQ(scanner.Integer(-7), ReadInteger(integer, -7));
        EXPECT_EQ(scanner.HexColor(), static_cast<uint32_t>(ReadInteger(color, -1)));
        const float expected = ReadReal(reals[k], 0), read = scanner.Real(0);
        // Comparing bytes, not values, tells -0 from 0, which an equality check would treat as
        // one.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof expected), 0) << read << " " << expected;
        scanner.SkipRestOfLine();
    }
    EXPECT_TRUE(scanner.AtEnd());
}

TEST(FieldScanner, LinesEndAtCrLfOrLoneCrAndOtherLinesComeWhole) {
    // The first line ends at a lone CR and the second at CRLF; lines that do not match come back
    // whole from RestOfLine, without their ending.
    TFieldScanner scanner("vtx:1|2\rtile:a|b\r\nvt\nvtx:|\n", '|');
    ASSERT_TRUE(scanner.NextLineStartsWith("vtx:"));
    EXPECT_EQ(scanner.Integer(0), 1);
    scanner.SkipRestOfLine();
    ASSERT_FALSE(scanner.NextLineStartsWith("vtx:"));
    EXPECT_EQ(scanner.RestOfLine(), "tile:a|b");
    ASSERT_FALSE(scanner.NextLineStartsWith("vtx:")); // shorter than the prefix
    EXPECT_EQ(scanner.RestOfLine(), "vt");
    ASSERT_TRUE(scanner.NextLineStartsWith("vtx:"));
    EXPECT_EQ(scanner.LineNumber(), 4);
    EXPECT_EQ(scanner.Integer(9), 9);    // empty field: the default
    EXPECT_EQ(scanner.Real(2.5f), 2.5f); // no field left on the line
    scanner.SkipRestOfLine();
    EXPECT_TRUE(scanner.AtEnd());
}

} // namespace
