/*
 * Handles byte strings as UTF-8 text: trimming, case changes, searching, validation, repair,
 * ordering, formatting and unescaping. Much of it rests on one decoder, which turns ill-formed
 * input into U+FFFD and moves the caller's position forward, so loops over broken text still end.
 * Case work takes a cheap ASCII route first and calls ICU only when a byte of 0x80 or above is
 * present. The functions keep no state between calls; results are either new strings, text
 * appended to the caller's string, or views into the caller's bytes, which must outlive them.
 */
#include "zentrova/text_util.h"

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zentrova {

// The set is tied to the lead-byte filter in trimmableAt: a character added here whose UTF-8 form
// starts with another byte than C2, E1, E2, E3 or EF would still not be trimmed.
bool isTrimmedAway(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

namespace {

// Length of a trimmable character starting at text[pos], or 0.
size_t trimmableAt(std::string_view text, size_t pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
    // Rejects ordinary letters without decoding them. U+0085 and U+00A0 start with C2, U+1680 with
    // E1, the U+20xx spaces with E2, U+3000 with E3 and U+FEFF with EF.
    if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3 && b != 0xEF) return 0;
    size_t p = pos;
    const char32_t c = decodeUtf8(text, p);
    return (c != 0xFFFD && isTrimmedAway(c)) ? p - pos : 0;
}

// Length of a trimmable character ending just before text[end], or 0.
size_t trimmableBefore(std::string_view text, size_t end) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
    // The non-ASCII trimmable characters take two or three bytes, so only those starts are tried.
    // The length must match exactly, so that the character ends at end. For a final E3 80 80,
    // length 2 starts on a continuation byte and gives 0, then length 3 matches.
    for (size_t len = 2; len <= 3 && len <= end; ++len) {
        if (trimmableAt(text, end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trimStart(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t n = trimmableAt(text, pos);
        if (n == 0) break;
        pos += n;
    }
    return text.substr(pos);
}

std::string_view trimEnd(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        const size_t n = trimmableBefore(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trimEnd(trimStart(text));
}

// Bytes of 0x80 and above stay as they are, so multi-byte UTF-8 sequences survive unchanged.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

namespace {
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool asciiIEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

size_t asciiIFind(std::string_view haystack, std::string_view needle, size_t from) {
    // An empty needle matches where the search starts, even at the very end of the haystack.
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (needle.size() > haystack.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        if (asciiIEquals(haystack.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

// Needs pos < text.size(), and moves pos forward by at least one byte. A U+FFFD result is
// ambiguous, since the text may really contain that character; callers that care must also look at
// the bytes consumed.
char32_t decodeUtf8(std::string_view text, size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t need;
    char32_t cp;
    // These bounds apply to the first continuation byte. The narrower ones refuse overlong forms
    // (after E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return 0xFFFD;
    }
    size_t p = pos + 1;
    for (size_t i = 0; i < need; ++i, ++p) {
        if (p >= text.size()) {
            pos = p;
            return 0xFFFD;
        }
        const auto b = static_cast<unsigned char>(text[p]);
        // The offending byte is not consumed, as it may begin a character of its own: E2 82 41
        // gives U+FFFD and leaves pos at 41, which is then read as 'A'.
        if (b < lo || b > hi) {
            pos = p;  // the maximal ill-formed subsequence ends before this byte
            return 0xFFFD;
        }
        lo = 0x80;
        hi = 0xBF;
        // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = p;
    return cp;
}

// Expects a Unicode scalar value, as the branches choose the length by size alone and do not
// refuse surrogates. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// An ill-formed sequence counts as one, so 61 FF 62 counts three.
size_t codePointCount(std::string_view text) {
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n) decodeUtf8(text, pos);
    return n;
}

bool isValidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Fast path over ASCII runs, eight bytes at a time.
        while (pos + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            // A set top bit in one of the eight bytes means non-ASCII; the test gives the same
            // answer in either byte order.
            if (word & 0x8080808080808080ull) break;
            pos += 8;
        }
        if (pos >= text.size()) break;
        // Reached for the last few bytes, or for ASCII standing before a non-ASCII byte within the
        // same word.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        // A properly encoded U+FFFD is valid. The bytes are compared as well as the length,
        // because a cut-off F0 90 80 also consumes three.
        if (c == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        if (c == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

// The first differing byte decides, after mapping by utf16OrderByte; a prefix sorts before the
// longer text. Plain byte order would differ from UTF-16 order: U+10000 starts with F0, after
// U+FFFF's EF, yet its first UTF-16 unit D800 is the smaller.
int compareUtf16(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return utf16OrderByte(a[i]) < utf16OrderByte(b[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string unicodeLower(std::string_view text) {
    bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return asciiLower(text);
    std::string out;
    // The root locale keeps the result independent of the machine's language, such as Turkish
    // rules for I.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string unicodeUpper(std::string_view text) {
    bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return asciiUpper(text);
    std::string out;
    // The result can be longer than the input: "ß" becomes "SS".
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

void appendCapitalised(std::string& out, std::string_view word) {
    size_t first = 0;
    // Sets first to the byte length of the first character, so a multi-byte letter is not split.
    // The decoder reads a byte at once, hence the check for an empty word.
    if (!word.empty()) decodeUtf8(word, first);
    const bool ascii =
        std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (size_t i = 0; i < word.size(); ++i) {
            char c = word[i];
            if (i < first) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            out.push_back(c);
        }
        return;
    }
    out += unicodeUpper(word.substr(0, first));
    out += unicodeLower(word.substr(first));
}

// The width counts digits without the sign, so -5 with width 2 gives "-05". It must not exceed 24,
// the size of the buffer.
void appendPadded(std::string& out, int64_t value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Adding 1 before negating avoids overflow for the smallest int64_t, whose magnitude, 2^63,
    // fits only the unsigned type.
    uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    // Digits are collected last first and written out in reverse; the loop runs at least once so
    // that 0 yields a digit.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width) digits[n++] = '0';
    if (negative) out.push_back('-');
    while (n) out.push_back(digits[--n]);
}

std::string withThousands(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets them at i =
        // 1 and i = 4, giving 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string setText(const std::vector<std::string>& items) {
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    out += "}";
    return out;
}

void appendUnescapedIcsText(std::string& out, std::string_view text) {
    size_t from = 0;
    while (from < text.size()) {
        const auto* hit = static_cast<const char*>(std::memchr(text.data() + from, '\\', text.size() - from));
        if (!hit) break;
        const auto at = static_cast<size_t>(hit - text.data());
        out.append(text.substr(from, at - from));
        // A backslash at the very end has no successor; the zero sends it to the last branch,
        // which keeps it.
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (next == 'n' || next == 'N') {
            out.push_back('\n');
        } else if (next == '\\' || next == ',' || next == ';') {
            out.push_back(next);
        } else {  // not an escape: the backslash stays, and what follows is read as usual
            out.push_back('\\');
            from = at + 1;
            continue;
        }
        // Skips both characters of the escape, so an escaped backslash followed by n yields a
        // backslash and an n, not a line break.
        from = at + 2;
    }
    if (from < text.size()) out.append(text.substr(from));
}

std::string unescapeIcsText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendUnescapedIcsText(out, text);
    return out;
}

// Returns true only when a mark was found and the conversion succeeded; otherwise text is left
// untouched.
bool decodeUnicodeWithByteOrderMark(std::string& text) {
    struct Mark {
        // The four-byte marks are given with an explicit length, since their zero bytes would
        // otherwise end the literal early.
        std::string_view bytes;
        const char* converter;
    };
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    static constexpr Mark kMarks[] = {
        {std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
        {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"},
    };
    for (const Mark& mark : kMarks) {
        if (!std::string_view(text).starts_with(mark.bytes)) continue;
        // The mark is dropped before converting, so it does not reappear as U+FEFF in the result.
        const std::string_view body = std::string_view(text).substr(mark.bytes.size());
        // Every unit becomes at most three bytes of UTF-8 (a pair of surrogates four, for two units).
        std::string out(body.size() / 2 * 3 + 8, '\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucnv_convert("UTF-8", mark.converter, out.data(), static_cast<int32_t>(out.size()), body.data(),
                         static_cast<int32_t>(body.size()), &status);
        if (U_FAILURE(status)) return false;
        out.resize(static_cast<size_t>(length));
        text = std::move(out);
        return true;
    }
    return false;
}

}  // namespace zentrova
