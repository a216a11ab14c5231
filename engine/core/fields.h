// fields: the number parsers and formatters of every track-file reader and
// writer, independent of the user's locale.
//
// Readers never throw: a missing, unparsable or out-of-range field gives the
// caller's default. Writers produce the editor's formats: reals in fixed
// notation with two decimals ("12.30"), colours as "$" and upper-case
// hexadecimal without leading zeros ("$FFFFFFFF"), integers in plain decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A decimal real with "." as the separator (sign, digits, optional fraction and
// exponent; blanks around it allowed). Values that are not finite 32-bit
// floats give def.
float ReadReal(std::string_view field, float def);
bool ParseReal(std::string_view field, float& value);

// A decimal integer in the 32-bit range, or hexadecimal after "$" with at most
// eight digits taken as the 32 bits of the value ("$FFFFFFFF" is -1).
int32_t ReadInteger(std::string_view field, int32_t def);
bool ParseInteger(std::string_view field, int32_t& value);

// The command-line form: leading blanks, an optional sign, then decimal, or
// hexadecimal after "$" or "0x".
bool ParseCommandLineInteger(std::string_view text, int32_t& value);

// "%f" of the editor: fixed notation, exactly two decimals, "." separator.
std::string FormatReal2(float value);
// "$%x": "$" and the unsigned value in upper-case hexadecimal, no leading zeros.
std::string FormatHexColor(uint32_t value);

// The fields of one record that were missing (or empty) or did not read as
// numbers, gathered so that a reader gives one warning per record. Readers
// still take each field's default; this only says so.
class TFieldProblems {
public:
    // value := the field read as a real (or integer), or def when it is
    // missing or does not read, which is then noted under name.
    float Real(std::string_view field, const char* name, float def);
    int32_t Integer(std::string_view field, const char* name, int32_t def);
    // Notes a field by hand: text is what stood there ("" when missing).
    void Note(const char* name, std::string_view text);
    bool Any() const { return !Items.empty(); }
    void Clear() { Items.clear(); }
    // `x "abc" is not a number; y and z are missing; each takes its default`.
    std::string Text() const;
    // The same without what follows from it (`x "abc" is not a number`).
    std::string Problems() const;

private:
    struct Item {
        const char* Name;
        std::string Text;
    };
    std::vector<Item> Items;
};

// A field's text for a message: quoted, at most 40 characters (then "..."),
// control characters shown as "?".
std::string QuoteField(std::string_view text);

// A fast reader of text records whose fields are separated by one character,
// for files that are mostly numbers (the terrain's vertex records). It walks
// the text line by line with TLineReader's line rules (a line ends at CR, LF
// or CR LF) and reads a record's fields in the same pass, each with a fast
// path for the form the editor writes (plain decimal, "$" and hex, a real
// with a few decimals). Every field gives exactly what TakeField with
// ReadInteger or ReadReal gives; anything unusual falls back to them.
class TFieldScanner {
public:
    TFieldScanner(std::string_view text, char separator)
        : P(text.data()), End(text.data() + text.size()), Separator(separator) {}

    bool AtEnd() const { return P == End; }
    // 1-based number of the current line.
    int LineNumber() const { return Line; }

    // Starts the next line. True when it starts with prefix in any ASCII case
    // (prefix given in lower case): the scanner then stands after the prefix,
    // at the record's first field. Otherwise it stands at the line's start.
    bool NextLineStartsWith(std::string_view prefix);
    // The rest of the current line; the scanner moves to the next one.
    std::string_view RestOfLine();
    void SkipRestOfLine();

    // The next field of the current line, as ReadInteger, ReadInteger taken
    // as 32 bits (default -1, the editor's colours) and ReadReal read it.
    int32_t Integer(int32_t def);
    uint32_t HexColor();
    float Real(float def);
    // Bit i set: field i (from 0) of the record begun by the last
    // NextLineStartsWith was missing or did not read, and took its default;
    // FieldText(i) is what stood there.
    uint32_t BadFields() const { return Bad; }
    std::string_view FieldText(int i) const {
        return i >= 0 && i < MaxFields ? Texts[i] : std::string_view();
    }

private:
    bool EndsField(char c) const { return c == Separator || c == '\r' || c == '\n'; }
    // The field from start to here, counted; steps over its separator, not
    // over a line ending.
    std::string_view Finish(const char* start);
    void SkipLineEnding();

    // Notes the field just finished as one that took its default.
    void MarkBad(std::string_view field) {
        const int i = Field - 1;
        if (i < 0 || i >= MaxFields) return;
        Bad |= 1u << i;
        Texts[i] = field;
    }

    static constexpr int MaxFields = 8;
    const char* P;
    const char* End;
    char Separator;
    int Line = 0;
    int Field = 0; // of the current record
    uint32_t Bad = 0;
    std::string_view Texts[MaxFields];
};
