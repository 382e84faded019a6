/*
 * Turns calendar values into the text a grid cell shows. A column's key is first mapped to a Rule
 * by ruleFor; format then branches on the kind of the value, and text goes through escape decoding
 * before _formatText applies the rule. Results are string views: some point at constants or at the
 * value's own text, the others at copies placed in the arena given to the constructor, so the
 * arena has to outlive the cells. Rules, addresses and toned-down texts that repeat are looked up
 * in per-formatter caches. _scratch and _decoded are shared working buffers, so a method building
 * a cell in one must not call another that clears it.
 */
#include "zentrova/display_formatter.h"

#include <array>
#include <cstring>

#include "zentrova/attendee_fields.h"
#include "zentrova/computed_columns.h"
#include "zentrova/email_display.h"
#include "zentrova/grid_row.h"
#include "zentrova/recurrence_sentence.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

constexpr std::string_view kBusy = "Busy";
constexpr std::string_view kFree = "Free";
constexpr std::string_view kYes = "Yes";
constexpr std::string_view kNo = "No";
constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";

// Decides between the cheap byte-wise comparison and full Unicode casing in the helpers below. A
// byte of 0x80 or more belongs to a multi-byte UTF-8 sequence.
bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether the text, upper-cased, is `upper` (an ASCII upper-case word).
bool upperCasedEquals(std::string_view text, std::string_view upper) {
    // Pure ASCII compares in place without building a string. Other texts need real Unicode
    // casing, as some letters outside ASCII have an ASCII upper case.
    if (isAscii(text)) return asciiIEquals(text, upper);
    return unicodeUpper(text) == upper;
}

// Whether the text, lower-cased, is `lower` (an ASCII lower-case word).
bool lowerCasedEquals(std::string_view text, std::string_view lower) {
    if (isAscii(text)) return asciiIEquals(text, lower);
    return unicodeLower(text) == lower;
}

// Length in bytes of the first code point.
size_t firstCodePointLength(std::string_view text) {
    // decodeUtf8 moves pos past the code point it reads, so pos ends as its length; empty text
    // gives 0.
    size_t pos = 0;
    if (!text.empty()) decodeUtf8(text, pos);
    return pos;
}

// True when the text has ASCII letters and none of them is lower case: such a text is toned down.
bool isAllUppercase(std::string_view text) {
    // One lower-case ASCII letter settles it. "2024-03" has no letters at all and gives false, so
    // it is left as written, while "ROOM 12" gives true.
    bool anyLetter = false;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return false;
        if (c >= 'A' && c <= 'Z') anyLetter = true;
    }
    return anyLetter;
}

// The whole text lower-cased, then its first character upper-cased.
std::string toneDown(std::string_view text) {
    if (isAscii(text)) {
        std::string out;
        out.reserve(text.size());
        appendCapitalised(out, text);
        return out;
    }
    // The first character is cut off by code point, not by byte, so a multi-byte letter is not
    // split. The result is joined from two strings because upper-casing can change the number of
    // bytes.
    const std::string lower = unicodeLower(text);
    const size_t first = firstCodePointLength(lower);
    return unicodeUpper(std::string_view(lower).substr(0, first)) + lower.substr(first);
}

// Floor division and remainder by a positive divisor, inline for the per-cell paths.
inline int64_t floorDivBy(int64_t a, int64_t b) {
    // C++ division rounds towards zero, which would put times before 1970 on the wrong day. For a
    // = -1 and b = 86400000000, q is 0 and the remainder is -1, so the result is -1.
    const int64_t q = a / b;
    return (a % b < 0) ? q - 1 : q;
}
inline int64_t floorModBy(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// civilFromDays with unsigned arithmetic inside the era, inline for the date cells.
inline void fastCivilFromDays(int64_t z, int64_t& year, int& month, int& day) {
    // Counts from 0000-03-01 instead of 1970-01-01. With years starting in March the leap day
    // comes last, so month lengths follow one formula. For z = 0 the sum is 719468, which gives
    // era 4 and day 135080 of that era.
    z += 719468;
    // An era is 400 years, or 146097 days. Negative z is shifted first so that the division rounds
    // down and doe stays within 0 to 146096, as the unsigned arithmetic requires.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<uint32_t>(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March = 0. Continuing with z = 0: yoe is 369 and doy is 306, so mp is
    // 10, the day is 1 and the month is 1. January and February belong to the next civil year,
    // hence the added 1: 369 + 1600 + 1 = 1970.
    const uint32_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

// "00" to "99": two digits by one lookup instead of a division.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes 0 <= v <= 99 as two digits.
inline char* writeTwo(char* p, int v) {
    std::memcpy(p, &kDigitPairs[2 * static_cast<size_t>(v)], 2);
    return p + 2;
}

// Needs 0 <= v <= 999 and keeps leading zeros: 7 is written as "007".
inline char* writeThree(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 100);
    return writeTwo(p + 1, v % 100);
}

}  // namespace

// ---- Pure operations ----------------------------------------------------------------------------------

std::string_view DisplayFormatter::elapsedDisplay(std::string_view text) {
    // Drops a fraction of a second, also from texts returned otherwise unchanged. Without a point,
    // find gives npos and substr keeps the whole text. "01:30:00.000000" becomes "01:30:00" and
    // then "01:30"; "01:30" has two pieces and stays. The result is a view into the given text.
    const std::string_view beforePoint = text.substr(0, text.find('.'));
    const size_t first = beforePoint.find(':');
    if (first == std::string_view::npos) return beforePoint;
    const size_t second = beforePoint.find(':', first + 1);
    if (second == std::string_view::npos) return beforePoint;
    if (beforePoint.find(':', second + 1) != std::string_view::npos) return beforePoint;
    // Exactly three pieces: hours and minutes, which is the text up to the second colon.
    return beforePoint.substr(0, second);
}

// The arena is local, so the view is copied into a string before both go away.
std::string DisplayFormatter::formatDateTime(int64_t micros) {
    TextArena arena;
    DisplayFormatter formatter(arena);
    return std::string(formatter.format(keys::dtstart, Value::dateTime(micros)));
}

// ---- Cell formatting ----------------------------------------------------------------------------------

DisplayFormatter::DisplayFormatter(TextArena& arena, std::shared_ptr<const TimeZoneRules> zone)
    : _arena(arena), _zone(zone ? std::move(zone) : TimeZoneRules::utc()) {}

namespace {

// One row of a lookup table: the parameter value as the calendar writes it and the word the cell
// shows.
struct AttendeeWord {
    std::string_view written;
    std::string_view shown;
};
// The first row of each table is what a left-out parameter means.
constexpr AttendeeWord kRoles[] = {{"REQ-PARTICIPANT", "Required"},
                                   {"OPT-PARTICIPANT", "Optional"},
                                   {"CHAIR", "Chair"},
                                   {"NON-PARTICIPANT", "For information"}};
constexpr AttendeeWord kResponses[] = {{"NEEDS-ACTION", "Needs action"}, {"ACCEPTED", "Accepted"},
                                       {"DECLINED", "Declined"},         {"TENTATIVE", "Tentative"},
                                       {"DELEGATED", "Delegated"},       {"COMPLETED", "Completed"},
                                       {"IN-PROCESS", "In process"}};
constexpr AttendeeWord kRsvp[] = {{"FALSE", "No"}, {"TRUE", "Yes"}};
constexpr AttendeeWord kTypes[] = {{"INDIVIDUAL", "Individual"},
                                   {"GROUP", "Group"},
                                   {"RESOURCE", "Resource"},
                                   {"ROOM", "Room"},
                                   {"UNKNOWN", "Unknown"}};

// Looks up a parameter value without regard to ASCII case or surrounding blanks: " chair " in
// kRoles gives "Chair", and a blank value gives the first row's word, "Required". The first row
// must therefore stay first when a table is extended. A value found in no row comes back
// untrimmed.
template <size_t N>
std::string_view attendeeWord(const AttendeeWord (&words)[N], std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return words[0].shown;
    for (const AttendeeWord& w : words) {
        if (asciiIEquals(t, w.written)) return w.shown;
    }
    return text;  // a value of a newer standard or of one producer reads as written
}

// "mailto:" in any case, the address's scheme, is not part of the address people read.
std::string_view withoutMailto(std::string_view address) {
    constexpr std::string_view kMailto = "mailto:";
    const std::string_view t = trim(address);
    if (t.size() >= kMailto.size() && asciiIEquals(t.substr(0, kMailto.size()), kMailto))
        return trim(t.substr(kMailto.size()));
    return t;
}

}  // namespace

// Covers the attendee rules that need no buffer, so the result is either a constant or a view into
// the text. AttendeeName falls to the default and comes back as written; its caret escapes are
// decoded by _parameterText, which needs the arena.
std::string_view DisplayFormatter::attendeeDisplay(Rule rule, std::string_view text) {
    switch (rule) {
        case Rule::AttendeeEmail:
            return withoutMailto(text);
        case Rule::AttendeeRole:
            return attendeeWord(kRoles, text);
        case Rule::AttendeeResponse:
            return attendeeWord(kResponses, text);
        case Rule::AttendeeRsvp:
            return attendeeWord(kRsvp, text);
        case Rule::AttendeeType:
            return attendeeWord(kTypes, text);
        default:
            return text;
    }
}

DisplayFormatter::Rule DisplayFormatter::ruleFor(FieldKey key) {
    // Computed columns are asked first, because their rule follows from how the cell is made. The
    // remaining keys are compared one by one, and a key with no rule of its own gets Other.
    if (const ComputedColumn* computed = computedColumn(key)) {
        switch (computed->cell) {
            case CellKind::Attendee: {
                // Indexed by the number of the attendee field, so the entries must keep the order
                // of AttendeeField.
                static constexpr Rule kRules[] = {Rule::AttendeeName, Rule::AttendeeEmail,
                                                  Rule::AttendeeRole, Rule::AttendeeResponse,
                                                  Rule::AttendeeRsvp, Rule::AttendeeType};
                return kRules[size_t(computed->attendeeField())];
            }
            case CellKind::Hours:
                return Rule::Hours;
            case CellKind::Zone:
                // GridRows makes zone cells through zoneCellText and skips the rule for them.
                return Rule::Other;
        }
    }
    if (key == keys::transp) return Rule::Transp;
    if (key == keys::rrule) return Rule::Rrule;
    if (key == keys::attendee || key == keys::organizer) return Rule::Email;
    if (key == keys::description) return Rule::Description;
    if (key == keys::duration) return Rule::Duration;
    if (key == keys::allday) return Rule::Allday;
    return Rule::Other;
}

// The kind of the value is decided before the rule, so a date is written as a date in any column.
// Text has its backslash escapes decoded here, once, before a rule sees it; the rules must not
// decode them again.
std::string_view DisplayFormatter::format(Rule rule, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return {};
        case Value::Kind::DateTime:
            return _dateCell(value.micros());
        case Value::Kind::Text:
            return _formatText(rule, _unescaped(value.asText()));
        case Value::Kind::Flag:
        case Value::Kind::List:
            if (rule == Rule::Email) return _formatEmails(value);
            // A list's text form has brackets, so it never reads "true".
            if (rule == Rule::Allday) return value.isFlag() && value.flagValue() ? kYes : kNo;
            // List items are unescaped one by one here, as the Text branch above does for a single
            // text.
            if (value.isList()) return _unescapedListForm(value);
            return textForm(value);
    }
    return {};
}

// Applies a column's rule to text that is already unescaped. A case that returns has the final
// cell; Other, and a Transp value that is neither known word, break out of the switch and are
// toned down when written in capitals.
std::string_view DisplayFormatter::_formatText(Rule rule, std::string_view text) {
    switch (rule) {
        case Rule::Transp:
            if (upperCasedEquals(text, "OPAQUE")) return kBusy;
            if (upperCasedEquals(text, "TRANSPARENT")) return kFree;
            break;  // other values are toned down like any text
        case Rule::Rrule:
            // The sentence is worked out once for each distinct rule text this formatter meets;
            // later cells reuse the stored view.
            return _rrules.findOrInsert(text, [&] { return _store(recurrenceSentence(text)); });
        case Rule::Email:
            return _cachedEmail(text);
        case Rule::Description:
            return text;  // its escapes are decoded already, and a description is never toned down
        case Rule::Duration:
            return elapsedDisplay(text);
        case Rule::Allday:
            // Whatever is not "true", empty text included, reads as No.
            return lowerCasedEquals(text, kTrue) ? kYes : kNo;
        case Rule::Hours:
            return text;
        case Rule::AttendeeName:
            return _parameterText(text);
        case Rule::AttendeeEmail:
        case Rule::AttendeeRole:
        case Rule::AttendeeResponse:
        case Rule::AttendeeRsvp:
        case Rule::AttendeeType:
            return attendeeDisplay(rule, text);
        case Rule::Other:
            break;
    }
    // Mixed-case text returns as it is, without a copy. "BOARD MEETING" becomes "Board meeting"
    // and is cached, so a repeated title is converted once.
    if (!isAllUppercase(text)) return text;
    return _capitalised.findOrInsert(text, [&] { return _store(toneDown(text)); });
}

std::string_view DisplayFormatter::_parameterText(std::string_view text) {
    // A parameter value writes a quote, a line break and a caret as ^', ^n and ^^.
    if (text.find('^') == std::string_view::npos) return text;
    // format passes text returned by _unescaped, which is the value's own or an arena copy, so
    // clearing _decoded does not destroy the input.
    _decoded.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        // A caret at the end, or before another character, is kept: "a^b" stays "a^b".
        if (text[i] == '^' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '\'' || next == 'n' || next == 'N' || next == '^') {
                _decoded += next == '\'' ? '"' : next == '^' ? '^' : '\n';
                // Skips the second character of the pair, so it cannot start another escape. In
                // "^^n" the first two carets give "^" and the n follows as a letter; the result is
                // "^n", not a caret and a line break.
                ++i;
                continue;
            }
        }
        _decoded += text[i];
    }
    return _store(_decoded);
}

std::string_view DisplayFormatter::_unescaped(std::string_view text) {
    // Text without a backslash is returned without a copy. The empty test comes first because an
    // empty view may hold a null pointer, which memchr must not get.
    if (text.empty() || !std::memchr(text.data(), '\\', text.size())) return text;
    _decoded.clear();  // not _scratch: callers may be building a cell there
    appendUnescapedIcsText(_decoded, text);
    return _store(_decoded);
}

// Writes a list as "[a, b]", and an empty one as "[]". The items are decoded straight into
// _scratch, which is stored once complete.
std::string_view DisplayFormatter::_unescapedListForm(const Value& value) {
    _scratch.clear();
    _scratch.push_back('[');
    for (size_t i = 0; i < value.listSize(); ++i) {
        if (i) _scratch += ", ";
        appendUnescapedIcsText(_scratch, value.listItem(i));
    }
    _scratch.push_back(']');
    return _store(_scratch);
}

std::string_view DisplayFormatter::_cachedEmail(std::string_view address) {
    return _emails.findOrInsert(address, [&] { return _store(emailDisplay(address)); });
}

// Gives one display address, or several joined with ", ". An empty list gives empty text, without
// the brackets of _unescapedListForm.
std::string_view DisplayFormatter::_formatEmails(const Value& value) {
    if (value.isText()) return _cachedEmail(_unescaped(value.asText()));
    if (!value.isList()) return _store(emailDisplay(textForm(value)));
    // A single item needs no joining, so the cached view is returned directly instead of being
    // stored again.
    if (value.listSize() == 1) return _cachedEmail(_unescaped(value.listItem(0)));
    _scratch.clear();
    for (size_t i = 0; i < value.listSize(); ++i) {
        if (i) _scratch += ", ";
        // _scratch holds the unfinished cell during these calls. They work in _decoded and in
        // strings of their own, so the addresses already joined survive.
        _scratch += _cachedEmail(_unescaped(value.listItem(i)));
    }
    return _store(_scratch);
}

// Converts a UTC instant to local wall time, still counted in microseconds. Each slot remembers
// one span of constant offset, which spares a zone lookup for instants close together.
int64_t DisplayFormatter::_wallClock(int64_t micros) {
    // Spans last months: one slot per 2^42 us (about 51 days).
    TimeZoneRules::OffsetSpan& span = _spans[(static_cast<uint64_t>(micros) >> 42) % _spans.size()];
    if (micros < span.from || micros >= span.until) span = _zone->offsetSpanAtUtc(micros);
    return micros + int64_t{span.offsetSeconds} * kMicrosPerSecond;
}

// Writes "2024-03-10 08:00" and returns its length, 16 for a four-digit year. No terminating zero
// is written, and out must have room for kMaxDateText characters.
size_t DisplayFormatter::_writeMinutes(int64_t wall, char* out) {
    // Rounding down keeps the time of day from going negative. For wall = -1 the day is -1, or
    // 1969-12-31, and secondsOfDay is 86399, which writes 23:59.
    const int64_t day = floorDivBy(wall, kMicrosPerDay);
    int64_t year;
    int month, dayOfMonth;
    fastCivilFromDays(day, year, month, dayOfMonth);
    char* p = out;
    // The digit table covers 0 to 99, so two pairs can write years 0 to 9999 and no others.
    if (year >= 0 && year <= 9999) {
        p = writeTwo(p, static_cast<int>(year / 100));
        p = writeTwo(p, static_cast<int>(year % 100));
    } else {
        std::string text;
        appendPadded(text, year, 4);
        // At most 7 characters (the year of an int64 instant); the caller ends the text.
        std::memcpy(p, text.data(), text.size());  // NOLINT(bugprone-not-null-terminated-result)
        p += text.size();
    }
    *p++ = '-';
    p = writeTwo(p, month);
    *p++ = '-';
    p = writeTwo(p, dayOfMonth);
    const int64_t secondsOfDay = (wall - day * kMicrosPerDay) / kMicrosPerSecond;
    *p++ = ' ';
    p = writeTwo(p, static_cast<int>(secondsOfDay / 3600));
    *p++ = ':';
    p = writeTwo(p, static_cast<int>(secondsOfDay / 60 % 60));
    return static_cast<size_t>(p - out);
}

std::string_view DisplayFormatter::_dateCell(int64_t micros) {
    // The buffer ends with this call, so the text has to go through _store before it is returned.
    char buf[kMaxDateText];
    return _store(std::string_view(buf, _writeMinutes(_wallClock(micros), buf)));
}

// The plain text of a value, with no column rule and no unescaping. GridRows uses it for columns
// that are not formatted.
std::string_view DisplayFormatter::textForm(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return {};
        case Value::Kind::Text:
            return value.asText();
        case Value::Kind::Flag:
            return value.flagValue() ? kTrue : kFalse;
        case Value::Kind::DateTime: {
            // The formatted cell plus seconds and milliseconds (microseconds when there are any).
            const int64_t wall = _wallClock(value.micros());
            // The addition takes at most 10 characters: a colon, two digits of seconds, a point
            // and six digits of fraction.
            char buf[kMaxDateText + 11];
            char* p = buf + _writeMinutes(wall, buf);
            // Floor remainder, so that a time before 1970 also has seconds from 0 to 59.
            const int64_t microsOfMinute = floorModBy(wall, 60 * kMicrosPerSecond);
            const int fraction = static_cast<int>(microsOfMinute % kMicrosPerSecond);
            *p++ = ':';
            p = writeTwo(p, static_cast<int>(microsOfMinute / kMicrosPerSecond));
            *p++ = '.';
            p = writeThree(p, fraction / 1000);
            // Microseconds appear only when they are not zero: a fraction of 250000 writes ".250",
            // and 250007 writes ".250" followed by "007".
            if (fraction % 1000 != 0) p = writeThree(p, fraction % 1000);
            return _store(std::string_view(buf, static_cast<size_t>(p - buf)));
        }
        case Value::Kind::List:
            _scratch.clear();
            zentrova::appendTextForm(_scratch, value);
            return _store(_scratch);
    }
    return {};
}

}  // namespace zentrova
