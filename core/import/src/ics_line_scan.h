#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <string_view>

#include "zentrova/text_util.h"

// What the walk over a text's lines needs at every byte: where a line ends, its trimmed text and whether it
// is a keyword. Inline, as the walk calls them once or more per line.
namespace zentrova::ics {

// Keywords and component names ("BEGIN:VEVENT") in any case. Files write them in upper case, which the byte
// comparison settles; only the others take the comparison that ignores case.
inline bool isKeyword(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           (std::memcmp(text.data(), upper.data(), upper.size()) == 0 || asciiIEquals(text, upper));
}
inline bool startsWithKeyword(std::string_view text, std::string_view upper) {
    return text.size() >= upper.size() && isKeyword(text.substr(0, upper.size()), upper);
}

// The first CR or LF in [p, end), or nullptr: each ends a line wherever it occurs.
inline const char* findLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n' || *p == '\r') return p;
    }
    return nullptr;
}

// Most lines start and end with a visible ASCII character; only the others need the full trimming rule.
inline bool plainAscii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x80;
}
inline std::string_view trimmed(std::string_view text) {
    if (!text.empty() && plainAscii(text.front()) && plainAscii(text.back())) return text;
    return trim(text);
}

}  // namespace zentrova::ics
