#include "zentrova/cell_dates.h"

#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// Worksheets count dates from 1900; earlier or later dates have no serial number.
constexpr int64_t kFirstYear = 1900;
constexpr int64_t kLastYear = 9999;

// Reads 1..maxDigits digits.
bool readNumber(std::string_view s, size_t& pos, size_t maxDigits, int64_t& value) {
    size_t n = 0;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    return n > 0;
}

// "a<sep>b<sep>year" with one or two digits for a and b and one to four for the year, nothing else.
struct NumericDate {
    int64_t first = 0;
    int64_t second = 0;
    int64_t year = 0;
};
std::optional<NumericDate> readNumericDate(std::string_view s, char separator) {
    NumericDate d;
    size_t pos = 0;
    if (!readNumber(s, pos, 2, d.first) || pos >= s.size() || s[pos++] != separator) return std::nullopt;
    if (!readNumber(s, pos, 2, d.second) || pos >= s.size() || s[pos++] != separator) return std::nullopt;
    if (!readNumber(s, pos, 4, d.year) || pos != s.size()) return std::nullopt;
    return d;
}

std::optional<CivilDateTime> midnight(int64_t year, int64_t month, int64_t day) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month)))
        return std::nullopt;
    return CivilDateTime{year, static_cast<int>(month), static_cast<int>(day)};
}

}  // namespace

std::optional<CivilDateTime> readCellDate(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    if (const auto iso = parseIso8601(t)) {
        // Not converted: a text with a zone gives the fields of its instant in UTC, one without its own
        // fields.
        CivilDateTime civil = iso->hasZone ? civilFromUtcMicros(iso->utcMicros()) : iso->civil;
        civil.microsecond = 0;
        return civil;
    }
    // Month first, then day first; "/" before "-".
    for (const char separator : {'/', '-'}) {
        if (const auto d = readNumericDate(t, separator)) {
            if (auto date = midnight(d->year, d->first, d->second)) return date;
            if (auto date = midnight(d->year, d->second, d->first)) return date;
        }
    }
    return std::nullopt;
}

WorkbookCell workbookCell(std::string_view text) {
    const auto date = readCellDate(text);
    // A date outside the worksheet's calendar would show as "#####"; its text says more.
    if (date && date->year >= kFirstYear && date->year <= kLastYear) return {date, text};
    return {std::nullopt, text};
}

std::string iso8601Minutes(const CivilDateTime& d) {
    std::string out;
    out.reserve(16);
    appendPadded(out, d.year, 4);
    out += '-';
    appendPadded(out, d.month, 2);
    out += '-';
    appendPadded(out, d.day, 2);
    out += ' ';
    appendPadded(out, d.hour, 2);
    out += ':';
    appendPadded(out, d.minute, 2);
    return out;
}

}  // namespace zentrova
