#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// The one trimming rule of the product: removes U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF from the ends of UTF-8 text.
std::string_view trim(std::string_view text);
std::string_view trimStart(std::string_view text);
std::string_view trimEnd(std::string_view text);
bool isTrimmedAway(char32_t c);

// ASCII-only case mapping: field keys, property names and option texts are ASCII by nature.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool asciiIEquals(std::string_view a, std::string_view b);
// Position of needle in haystack ignoring ASCII case, or npos.
size_t asciiIFind(std::string_view haystack, std::string_view needle, size_t from = 0);

// Decodes one code point at `pos` (advancing it); invalid sequences yield U+FFFD and advance one maximal
// ill-formed subsequence.
char32_t decodeUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t c);
// Number of code points.
size_t codePointCount(std::string_view text);
bool isValidUtf8(std::string_view text);
// Replaces each maximal ill-formed subsequence by U+FFFD (the Unicode practice ICU follows).
std::string sanitizeUtf8(std::string_view text);
// A text that starts with a UTF-16 or UTF-32 byte-order mark (as Windows tools write them) becomes UTF-8
// without the mark, ill-formed units as U+FFFD; returns false and leaves any other text alone.
bool decodeUnicodeWithByteOrderMark(std::string& text);

// Compares by UTF-16 code units, the order of column keys and of the grid's sort. UTF-8 byte order is
// code-point order; UTF-16 order differs only in putting U+E000-U+FFFF (lead bytes EE, EF) after the
// supplementary planes (F0-F4), so those two lead bytes are moved above F4 (F5-FF never occur in UTF-8).
// For valid text this is exactly UTF-16 order; for any bytes it is a strict total order.
inline uint8_t utf16OrderByte(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b == 0xEE || b == 0xEF) ? static_cast<uint8_t>(b + (0xF5 - 0xEE)) : b;
}
int compareUtf16(std::string_view a, std::string_view b);

// Unicode-aware case mapping (ICU, root locale).
std::string unicodeLower(std::string_view text);
std::string unicodeUpper(std::string_view text);
// Appends the word with its first character upper-cased and the rest lower-cased.
void appendCapitalised(std::string& out, std::string_view word);

// Appends a whole number with at least `width` digits, zeros in front and a minus sign before them.
void appendPadded(std::string& out, int64_t value, int width);

// The text with the escapes of iCalendar text decoded once, left to right: a doubled backslash gives one,
// backslash-comma a comma, backslash-semicolon a semicolon, backslash-n or -N a line break; any other
// backslash stays.
std::string unescapeIcsText(std::string_view text);
void appendUnescapedIcsText(std::string& out, std::string_view text);

// "{a, b}" — how sets appear in log lines.
std::string setText(const std::vector<std::string>& items);

// "1,234,567" — counts as the screen and the command line say them.
std::string withThousands(uint64_t n);

}  // namespace zentrova
