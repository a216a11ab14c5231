#include "engine/core/fields.h"

#include <charconv>
#include <cmath>

namespace {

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
    if (s.empty() || !(IsDigit(s.front()) || s.front() == '.' || (!plus && s.front() == '-'))) return false;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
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
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

std::string FormatReal2(float value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                         std::chars_format::fixed, 2);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.00");
    if (text == "-0.00") text = "0.00";
    return text;
}

std::string FormatHexColor(uint32_t value) {
    char buffer[16];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string text = "$";
    for (const char* p = buffer; p != end; ++p)
        text += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 32) : *p;
    (void)ec;
    return text;
}
