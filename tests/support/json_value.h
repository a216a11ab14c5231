// A small strict JSON reader for tests that check what our programs print:
// Parse fails (returns false, with the offset) on anything RFC 8259 does not
// allow, so a test also proves the text is valid JSON. Numbers are doubles;
// \u escapes are decoded to UTF-8 (surrogate pairs included).
#pragma once

#include "platform/os/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct JsonValue {
    // Type says which fields hold the value: Boolean, Number, Text, Items, or Members with Order
    // for an object; the rest keep their defaults.
    enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
    bool Boolean = false;
    double Number = 0;
    std::string Text;
    std::vector<JsonValue> Items;
    // A std::map sorts by key, so Order keeps the sequence of the text; Object rejects duplicate
    // keys, so each key appears once in Order.
    std::map<std::string, JsonValue> Members;
    std::vector<std::string> Order; // member keys as they appeared

    bool IsNull() const { return Type == Kind::Null; }
    // The member or item, or a null value when there is none.
    const JsonValue& operator[](const std::string& key) const {
        // A function-local static default, so a missing key gives a reference that stays valid and
        // reads as Null; chained lookups such as v["a"]["b"] on absent keys keep returning it.
        static const JsonValue none;
        const auto it = Members.find(key);
        return it == Members.end() ? none : it->second;
    }
    const JsonValue& operator[](size_t index) const {
        static const JsonValue none;
        return index < Items.size() ? Items[index] : none;
    }
    // Scalars report the size of their empty Members, which is 0.
    size_t Size() const { return Type == Kind::Array ? Items.size() : Members.size(); }
};

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : Text(text) {}

    // Succeeds only if one value fills the whole text, with blanks around it allowed; trailing
    // text such as "1 2" fails with Offset left at the 2.
    bool Parse(JsonValue& value) {
        SkipBlanks();
        if (!Value(value, 0)) return false;
        SkipBlanks();
        return At == Text.size();
    }
    size_t Offset() const { return At; }

private:
    // Only the four blanks RFC 8259 allows; any other character, such as a form feed, ends the
    // skip and then fails in Value or Parse.
    void SkipBlanks() {
        while (At < Text.size() &&
               (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r'))
            ++At;
    }
    bool Literal(std::string_view word) {
        // substr clips at the end of the text, so a truncated word like "tru" compares unequal
        // instead of reading past the end.
        if (Text.substr(At, word.size()) != word) return false;
        At += word.size();
        return true;
    }
    bool Value(JsonValue& value, int depth) {
        // Nesting deeper than 200 levels fails, which bounds the recursion through Object and
        // Array.
        if (depth > 200 || At >= Text.size()) return false;
        const char c = Text[At];
        if (c == '{') return Object(value, depth);
        if (c == '[') return Array(value, depth);
        if (c == '"') {
            value.Type = JsonValue::Kind::String;
            return String(value.Text);
        }
        // A null needs nothing set, since Type defaults to Null.
        if (Literal("null")) return true;
        if (Literal("true") || Literal("false")) {
            value.Type = JsonValue::Kind::Bool;
            // Both words end in e, but only true has u before it (false ends in "se"), so this
            // tells which Literal matched.
            value.Boolean = Text[At - 1] == 'e' && Text[At - 2] == 'u';
            return true;
        }
        // Anything else must be a number; Number fails on any other first character.
        return Number(value);
    }
    bool Object(JsonValue& value, int depth) {
        value.Type = JsonValue::Kind::Object;
        ++At;
        SkipBlanks();
        // An empty object; otherwise a trailing comma as in {"a":1,} fails because the loop then
        // requires a quoted key.
        if (At < Text.size() && Text[At] == '}') return ++At, true;
        for (;;) {
            SkipBlanks();
            std::string key;
            if (At >= Text.size() || Text[At] != '"' || !String(key)) return false;
            SkipBlanks();
            if (At >= Text.size() || Text[At++] != ':') return false;
            SkipBlanks();
            JsonValue member;
            // A duplicate key fails the whole parse.
            if (!Value(member, depth + 1) || value.Members.count(key)) return false;
            value.Order.push_back(key);
            value.Members.emplace(key, std::move(member));
            SkipBlanks();
            if (At >= Text.size()) return false;
            if (Text[At] == '}') return ++At, true;
            if (Text[At++] != ',') return false;
        }
    }
    bool Array(JsonValue& value, int depth) {
        value.Type = JsonValue::Kind::Array;
        ++At;
        SkipBlanks();
        // An empty array; a trailing comma as in [1,] fails because Value cannot start at the
        // closing bracket.
        if (At < Text.size() && Text[At] == ']') return ++At, true;
        for (;;) {
            SkipBlanks();
            JsonValue item;
            if (!Value(item, depth + 1)) return false;
            value.Items.push_back(std::move(item));
            SkipBlanks();
            if (At >= Text.size()) return false;
            if (Text[At] == ']') return ++At, true;
            if (Text[At++] != ',') return false;
        }
    }
    bool Hex4(uint32_t& cp) {
        // Needs four characters left, and any non-hex character fails; for example "00e9" gives
        // 0xE9.
        if (At + 4 > Text.size()) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = Text[At++];
            cp <<= 4;
            if (h >= '0' && h <= '9')
                cp |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                cp |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                cp |= static_cast<uint32_t>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool String(std::string& out) {
        ++At;
        while (At < Text.size()) {
            const unsigned char c = static_cast<unsigned char>(Text[At++]);
            if (c == '"') return true;
            // Raw control characters must be escaped in JSON strings, so a literal newline inside
            // quotes fails.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (At >= Text.size()) return false;
            switch (Text[At++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp;
                if (!Hex4(cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t low;
                    if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                os::AppendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Number(JsonValue& value) {
        const size_t start = At;
        const auto digits = [&] {
            const size_t from = At;
            while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') ++At;
            return At > from;
        };
        if (At < Text.size() && Text[At] == '-') ++At;
        // A leading 0 takes no further digits, so "01" stops after the 0 and the 1 then fails the
        // caller's separator or end check.
        if (At < Text.size() && Text[At] == '0')
            ++At;
        else if (!digits())
            return false;
        if (At < Text.size() && Text[At] == '.') {
            ++At;
            // A fraction and an exponent each need at least one digit, so "1." and "1e" fail.
            if (!digits()) return false;
        }
        if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E')) {
            ++At;
            if (At < Text.size() && (Text[At] == '+' || Text[At] == '-')) ++At;
            if (!digits()) return false;
        }
        value.Type = JsonValue::Kind::Number;
        // Only text already checked against the JSON grammar reaches strtod, copied into a
        // std::string so it is terminated; strtod's wider syntax such as hex or inf never gets
        // through.
        value.Number = std::strtod(std::string(Text.substr(start, At - start)).c_str(), nullptr);
        return true;
    }

    // A view, so the parsed text must outlive the parser.
    std::string_view Text;
    // Position of the next unread character; after a failure it marks where parsing stopped.
    size_t At = 0;
};

} // namespace testing_support
