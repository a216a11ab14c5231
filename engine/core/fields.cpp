/*
 * Parses and formats the numeric fields of text records without regard to the locale. ParseInteger
 * and ParseReal trim blanks and accept decimal, "$" hexadecimal or real text, and the Read
 * functions fall back to a default. TFieldProblems collects the fields that fell back and words
 * one message for all of them. TFieldScanner walks a whole text with a cursor P up to End and
 * tries a fast path on each field first. Otherwise it hands the field's text to ParseInteger or
 * ParseReal, so both paths agree. Fields that still fail are kept for BadFields and FieldText
 * until NextLineStartsWith starts the next record.
 */
#include "engine/core/fields.h"

#include "platform/os/asciitext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Every byte up to and including space counts as blank, control characters too.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Hexadecimal digits only, 1 to 8 of them, as the 32 bits of the result.
bool ParseHex32(std::string_view s, uint32_t& bits) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        v = v * 16 + d;
    }
    bits = v;
    return true;
}

// Decimal digits only, with the sign already taken off; fits when the signed
// result lies in the 32-bit range.
bool ParseDecimal32(std::string_view s, bool negative, int32_t& value) {
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        // Stops before int64 can overflow; 2147483648 itself is let through so that "-2147483648"
        // reads, and the range check below rejects it when positive.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

} // namespace

bool ParseReal(std::string_view field, float& value) {
    std::string_view s = TrimBlanks(field);
    // One sign at most: from_chars takes a minus but not a plus. It would also
    // take "inf" and "nan"; a real here starts with a digit or a point.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    // For example, "+-1" and "inf" fail here while ".5" and "-2" go on; "-inf" passes this test
    // but is rejected below as not finite.
    if (s.empty() || !(IsDigit(s.front()) || s.front() == '.' || (!plus && s.front() == '-'))) return false;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The whole text must be consumed, so "1.5x" fails; an out-of-range "1e40" fails through ec.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

float ReadReal(std::string_view field, float def) {
    float v;
    return ParseReal(field, v) ? v : def;
}

bool ParseInteger(std::string_view field, int32_t& value) {
    std::string_view s = TrimBlanks(field);
    // The "$" must come first: "-$10" has its sign taken off below and then fails as decimal.
    if (!s.empty() && s.front() == '$') {
        uint32_t bits;
        if (!ParseHex32(s.substr(1), bits)) return false;
        value = static_cast<int32_t>(bits);
        return true;
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    return ParseDecimal32(s, negative, value);
}

int32_t ReadInteger(std::string_view field, int32_t def) {
    int32_t v;
    return ParseInteger(field, v) ? v : def;
}

bool ParseCommandLineInteger(std::string_view text, int32_t& value) {
    std::string_view s = text;
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::string_view hex;
    if (!s.empty() && s.front() == '$')
        hex = s.substr(1);
    else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        hex = s.substr(2);
    else
        return ParseDecimal32(s, negative, value);
    uint32_t bits;
    if (!ParseHex32(hex, bits)) return false;
    // The sign applies after the bits, so "-$10" gives -16 and "$FFFFFFFF" gives -1; 0u - bits
    // does the negation in unsigned arithmetic.
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

float TFieldProblems::Real(std::string_view field, const char* name, float def) {
    float value;
    if (ParseReal(field, value)) return value;
    Note(name, field);
    return def;
}

int32_t TFieldProblems::Integer(std::string_view field, const char* name, int32_t def) {
    int32_t value;
    if (ParseInteger(field, value)) return value;
    Note(name, field);
    return def;
}

void TFieldProblems::Note(const char* name, std::string_view text) {
    // Only the first 64 characters are kept. The name pointer is stored, not copied, so it must
    // outlive the list.
    Items.push_back({name, std::string(text.substr(0, 64))});
}

namespace {

// "a", "a and b", "a, b and c".
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace

std::string TFieldProblems::Text() const {
    return Problems() + (Items.size() == 1 ? "; it takes its default" : "; each takes its default");
}

std::string TFieldProblems::Problems() const {
    std::vector<std::string> unreadable, missing;
    for (const Item& item : Items) {
        // A blank or empty field counts as missing: items x "abc", y "" and z " " give x "abc" is
        // not a number; y and z are missing.
        if (TrimBlanks(item.Text).empty())
            missing.emplace_back(item.Name);
        else
            unreadable.push_back(std::string(item.Name) + " " + QuoteField(item.Text));
    }
    std::string text;
    if (!unreadable.empty())
        text += JoinNames(unreadable) + (unreadable.size() == 1 ? " is not a number" : " are not numbers");
    if (!missing.empty())
        text += (text.empty() ? "" : "; ") + JoinNames(missing) +
                (missing.size() == 1 ? " is missing" : " are missing");
    return text;
}

std::string QuoteField(std::string_view text) {
    constexpr size_t Longest = 40;
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size() && i < Longest; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        quoted += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    if (text.size() > Longest) quoted += "...";
    return quoted + "\"";
}

std::string FormatReal2(float value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                         std::chars_format::fixed, 2);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.00");
    // A small negative such as -0.004 rounds to "-0.00" and is written without the sign.
    if (text == "-0.00") text = "0.00";
    return text;
}

std::string FormatHexColor(uint32_t value) {
    char buffer[16];
    // Sixteen bytes hold the up to eight digits of any 32-bit value. to_chars writes lower case,
    // which is turned to upper below, so 0xff00 gives "$FF00".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string text = "$";
    for (const char* p = buffer; p != end; ++p)
        text += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 32) : *p;
    (void)ec;
    return text;
}

namespace {

// Hexadecimal digit values, 0xFF for every other byte.
constexpr auto HexDigits = [] {
    // Built at compile time. A lookup with its 0xF0 bits set marks a non-hex byte, which HexColor
    // tests after ORing the digits together.
    std::array<uint8_t, 256> table{};
    table.fill(0xFF);
    for (int c = 0; c < 10; ++c) table[static_cast<size_t>('0' + c)] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table[static_cast<size_t>('A' + c)] = static_cast<uint8_t>(10 + c);
        table[static_cast<size_t>('a' + c)] = static_cast<uint8_t>(10 + c);
    }
    return table;
}();

// 10^-d for the fast real path.
constexpr double InversePowersOfTen[] = {1.0, 0.1, 0.01, 0.001};

} // namespace

bool TFieldScanner::NextLineStartsWith(std::string_view prefix) {
    ++Line;
    Field = 0;
    Bad = 0;
    // On a mismatch P stays put, so the caller can still read the line with RestOfLine or step
    // over it with SkipRestOfLine.
    if (static_cast<size_t>(End - P) < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (os::LowerAscii(P[i]) != prefix[i]) return false;
    P += prefix.size();
    return true;
}

std::string_view TFieldScanner::RestOfLine() {
    const char* start = P;
    const auto* lf = static_cast<const char*>(std::memchr(P, '\n', static_cast<size_t>(End - P)));
    const char* lineEnd = lf ? lf : End;
    // The line ends at its first CR or LF: "ab\r\ncd" gives "ab" and leaves the scanner at "cd".
    const auto* cr = static_cast<const char*>(std::memchr(P, '\r', static_cast<size_t>(lineEnd - P)));
    P = cr ? cr : lineEnd;
    const std::string_view rest(start, static_cast<size_t>(P - start));
    SkipLineEnding();
    return rest;
}

void TFieldScanner::SkipRestOfLine() {
    while (P != End && *P != '\r' && *P != '\n') ++P;
    SkipLineEnding();
}

int32_t TFieldScanner::Integer(int32_t def) {
    const char* start = P;
    uint32_t value = 0;
    unsigned bad = 0;
    for (; P != End && !EndsField(*P); ++P) {
        // Unsigned subtraction wraps every byte below '0' to a large value, so one compare flags
        // every non-digit, a sign included.
        const unsigned digit = static_cast<unsigned char>(*P) - unsigned('0');
        bad |= digit > 9;
        value = value * 10 + digit;
    }
    const std::string_view field = Finish(start);
    // Nine digits stay below 10^9 and fit int32 without overflow checks; "-5", "$FF" or ten digits
    // go through ParseInteger instead.
    if (!bad && !field.empty() && field.size() <= 9) return static_cast<int32_t>(value);
    int32_t parsed;
    if (ParseInteger(field, parsed)) return parsed;
    MarkBad(field);
    return def;
}

uint32_t TFieldScanner::HexColor() {
    // The editor's colours have an alpha byte of FF: "$" and eight digits,
    // looked up independently rather than one after the other.
    if (End - P >= 10 && P[0] == '$' && EndsField(P[9])) {
        uint32_t value = 0;
        unsigned bad = 0;
        for (int i = 1; i <= 8; ++i) {
            const uint8_t digit = HexDigits[static_cast<unsigned char>(P[i])];
            bad |= digit;
            value |= uint32_t(digit & 0x0Fu) << (4 * (8 - i));
        }
        // A non-hex byte looks up as 0xFF, so one test of the ORed high bits covers all eight
        // digits.
        if (!(bad & 0xF0u)) {
            P += 9;
            Finish(P);
            return value;
        }
    }
    const char* start = P;
    uint32_t value = 0;
    unsigned bad = 0;
    if (P != End && *P == '$') ++P;
    for (; P != End && !EndsField(*P); ++P) {
        const uint8_t digit = HexDigits[static_cast<unsigned char>(*P)];
        bad |= digit & 0xF0u;
        value = value << 4 | (digit & 0x0Fu);
    }
    const std::string_view field = Finish(start);
    // "$FF" is taken here. Plain decimal "255" scans clean but lacks the "$", so it reaches
    // ParseInteger and gives 255. Nine or more hex digits fail both here and there.
    if (!bad && field.size() >= 2 && field.size() <= 9 && field[0] == '$') return value;
    int32_t parsed;
    if (ParseInteger(field, parsed)) return static_cast<uint32_t>(parsed);
    MarkBad(field);
    // A field that reads as nothing becomes 0xFFFFFFFF, the -1 default of the editor's colours.
    return 0xFFFFFFFFu;
}

// A decimal m / 10^d with at most 7 digits and d <= 3 lies more than 2^-31 of
// its size away from every halfway point between two floats, while m * 10^-d
// in doubles is off by at most 2^-51 of it: rounding that product to float
// gives the float nearest the decimal, as from_chars does.
float TFieldScanner::Real(float def) {
    const char* start = P;
    const bool negative = P != End && *P == '-';
    if (negative) ++P;
    uint32_t mantissa = 0;
    // decimals stays -1 until a point is seen and then counts the digits after it; a second point
    // takes the digit path and is flagged bad.
    int64_t digits = 0, decimals = -1;
    unsigned bad = 0;
    for (; P != End && !EndsField(*P); ++P) {
        if (*P == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        const unsigned digit = static_cast<unsigned char>(*P) - unsigned('0');
        bad |= digit > 9;
        mantissa = mantissa * 10 + digit;
        ++digits;
        if (decimals >= 0) ++decimals;
    }
    const std::string_view field = Finish(start);
    // digits > decimals asks for a digit before the point. "12.30" gives mantissa 1230 times 0.01,
    // which is 12.3, while ".5", "1e5" or eight digits go to ParseReal.
    if (!bad && digits > 0 && digits <= 7 && decimals <= 3 && digits > decimals) {
        const float value = static_cast<float>(static_cast<double>(mantissa) *
                                               InversePowersOfTen[decimals < 0 ? 0 : decimals]);
        return negative ? -value : value;
    }
    float parsed;
    if (ParseReal(field, parsed)) return parsed;
    MarkBad(field);
    return def;
}

std::string_view TFieldScanner::Finish(const char* start) {
    ++Field;
    const std::string_view field(start, static_cast<size_t>(P - start));
    // The separator belongs to the field before it; a line ending is left in place for RestOfLine
    // or SkipRestOfLine.
    if (P != End && *P == Separator) ++P;
    return field;
}

void TFieldScanner::SkipLineEnding() {
    if (P == End) return;
    // CR LF is stepped over as one ending, and a lone CR or LF as one byte.
    if (*P == '\r' && End - P >= 2 && P[1] == '\n') ++P;
    ++P;
}
