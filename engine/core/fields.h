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
