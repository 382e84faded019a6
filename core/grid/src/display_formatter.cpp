/*
 * Turns calendar field values into the short texts shown in cells. A value enters through
 * format(), which branches on its kind: a date-time is shifted to wall-clock time and written
 * digit by digit, a text has its escapes decoded and then follows the rule of its column, and a
 * list is joined. Text that needs no change is returned as a view of the input, and text that had
 * to be built is stored in the arena so that its view stays valid. Recurrence sentences, addresses
 * and toned-down texts are remembered under their decoded text. The instance methods share two
 * work buffers and the caches without locking, so one formatter must not be used by two threads at
 * once.
 */
#include "zentrova/display_formatter.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// String literals live for the whole run, so a cell can be a view of one of these without a copy
// in the arena.
constexpr std::string_view kBusy = "Busy";
constexpr std::string_view kFree = "Free";
constexpr std::string_view kYes = "Yes";
constexpr std::string_view kNo = "No";
constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";

bool isAscii(std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: there a byte such as 0xC3 is negative and would
        // never compare as 0x80 or more.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether the text, upper-cased, is `upper` (an ASCII upper-case word).
bool upperCasedEquals(std::string_view text, std::string_view upper) {
    // Plain ASCII is compared without building a string. Other text needs the full mapping,
    // because under Unicode rules a character outside ASCII can upper-case to an ASCII letter, as
    // the long s does to "S".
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
    size_t pos = 0;
    // decodeUtf8 moves pos past the character it reads, so pos ends as the length. An empty text
    // gives 0, which callers can pass to substr.
    if (!text.empty()) decodeUtf8(text, pos);
    return pos;
}

// The first character upper-cased, the rest lower-cased.
void appendCapitalised(std::string& out, std::string_view word) {
    // Splitting after a whole code point keeps a multi-byte first letter intact. The word may be
    // empty, as between two dots of an address; then nothing is appended.
    const size_t first = firstCodePointLength(word);
    if (isAscii(word)) {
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

// The whole text lower-cased, then its first character upper-cased.
std::string toneDown(std::string_view text) {
    if (isAscii(text)) {
        std::string out;
        out.reserve(text.size());
        appendCapitalised(out, text);
        return out;
    }
    const std::string lower = unicodeLower(text);
    // Measured on the lowered text, not on the input, because lower-casing can change the number
    // of bytes a character takes.
    const size_t first = firstCodePointLength(lower);
    return unicodeUpper(std::string_view(lower).substr(0, first)) + lower.substr(first);
}

// A whole number with an optional sign, surrounding white space allowed; nothing when the text is not one
// (or does not fit 64 bits).
std::optional<int64_t> parseWholeNumber(std::string_view text) {
    text = trim(text);
    // from_chars accepts a minus but no plus, so the plus is removed here. Without the second test
    // "+-5" would then read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: ec reports a missing or too large number, while the end pointer
    // catches trailing characters, as in "2x", where from_chars succeeds with 2.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "101st", "111th".
std::string numericOrdinal(uint64_t n) {
    const uint64_t lastTwo = n % 100;
    const uint64_t last = n % 10;
    const char* suffix = "th";
    // The last two digits decide first: 111 leaves 11 and keeps "th", while 121 leaves 21 and goes
    // on to its last digit, giving "121st".
    if (lastTwo < 11 || lastTwo > 13) {
        if (last == 1) suffix = "st";
        if (last == 2) suffix = "nd";
        if (last == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

std::string ordinalOf(uint64_t n) {
    switch (n) {
        case 1:
            return "first";
        case 2:
            return "second";
        case 3:
            return "third";
        case 4:
            return "fourth";
        // Zero also lands here and gives "0th". _toOrdinal can pass it; readDayEntry drops it
        // beforehand.
        default:
            return numericOrdinal(n);
    }
}

std::string ordinalOf(int64_t n) {
    // The cast selects the unsigned overload; without it the function would call itself for ever.
    if (n >= 0) return ordinalOf(static_cast<uint64_t>(n));
    // Counted from the end of the period.
    const uint64_t fromEnd = static_cast<uint64_t>(-(n + 1)) + 1;
    // With n = -2 the line above computes -(-1) + 1 = 2, giving "second to last". Adding 1 before
    // negating keeps the lowest int64_t from overflowing, since its positive counterpart does not
    // fit the type.
    return fromEnd == 1 ? "last" : ordinalOf(fromEnd) + " to last";
}

// "a", "a and b", "a, b and c".
std::string joinAsList(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// weekday is empty when the entry had fewer than two characters. Otherwise it is an English name,
// or the two characters themselves when they are no known code.
struct DayEntryOfCode {
    std::optional<int64_t> position;  // none: no position (or position zero)
    std::string weekday;
};

// Where the last `count` characters (code points) of a UTF-8 text begin; npos when it holds fewer. Cutting
// by bytes would split a character and leave ill-formed text in every export.
size_t lastCharacters(std::string_view text, size_t count) {
    size_t at = text.size();
    for (size_t i = 0; i < count; ++i) {
        if (at == 0) return std::string_view::npos;
        // Step back one byte, then over continuation bytes (those whose top bits are 10), so that
        // `at` rests on the first byte of a character. For "2TU" and a count of 2 it goes 3, 2, 1.
        --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    }
    return at;
}

// One BYDAY entry: the last two characters name the weekday, what comes before them is the position.
DayEntryOfCode readDayEntry(std::string_view entry) {
    DayEntryOfCode out;
    // For "-1FR" the day starts at byte 2, which gives "Friday" and position -1. For "MO" it
    // starts at 0, so there is no position to read.
    const size_t dayAt = lastCharacters(entry, 2);
    if (dayAt == std::string_view::npos) return out;  // too short to name a day: no weekday
    // The lookup is case-sensitive; it finds the codes because _formatRrule upper-cases each piece
    // of the rule before it gets here.
    out.weekday = DisplayFormatter::_dayCodeToString(entry.substr(dayAt));
    if (dayAt > 0) {
        // A position that is not a number counts as the first; zero means no position.
        const int64_t position = parseWholeNumber(entry.substr(0, dayAt)).value_or(1);
        if (position != 0) out.position = position;
    }
    return out;
}

// Turns a BYDAY value into a phrase without a leading space: "MO,WE" gives "on Monday and
// Wednesday", "1MO,3MO" gives "on the first and third Monday", and "1MO,TU" gives "on the first
// Monday and Tuesday". An empty result tells the caller to leave the phrase out.
std::string weekdayPhrase(std::string_view dayCode) {
    std::vector<DayEntryOfCode> entries;
    if (dayCode.find(',') == std::string_view::npos) {
        entries.push_back(readDayEntry(dayCode));
    } else {
        size_t start = 0;
        while (start <= dayCode.size()) {
            size_t comma = dayCode.find(',', start);
            if (comma == std::string_view::npos) comma = dayCode.size();
            const std::string_view entry = dayCode.substr(start, comma - start);
            // Doubled or trailing commas yield empty pieces, which are skipped. After the last
            // piece start is one past the size, and that ends the loop.
            if (!entry.empty()) entries.push_back(readDayEntry(entry));
            start = comma + 1;
        }
        if (entries.empty()) return {};
    }
    if (entries.size() == 1) {
        const DayEntryOfCode& e = entries.front();
        if (!e.position) return "on " + e.weekday;
        return "on the " + ordinalOf(*e.position) + " " + e.weekday;
    }
    // Several positions of one weekday read best as "the first and third Monday".
    bool samePositionedDay = true;
    for (const auto& e : entries) {
        // One entry without a position, or with another weekday, is enough to fall back to naming
        // the day in each item.
        if (!e.position || e.weekday != entries.front().weekday) samePositionedDay = false;
    }
    std::vector<std::string> items;
    if (samePositionedDay) {
        for (const auto& e : entries) items.push_back(ordinalOf(*e.position));
        return "on the " + joinAsList(items) + " " + entries.front().weekday;
    }
    for (const auto& e : entries) {
        if (e.position) {
            // A position is read only from an entry long enough to name a day, so the weekday
            // cannot be empty here.
            items.push_back("the " + ordinalOf(*e.position) + " " + e.weekday);
        } else if (!e.weekday.empty()) {
            items.push_back(e.weekday);
        }
    }
    if (items.empty()) return {};
    return "on " + joinAsList(items);
}

// The width counts digits only, not the sign: -5 at width 4 becomes "-0005". Digits are produced
// from the last to the first and then copied out backwards, and the do-while makes zero yield one
// digit.
void appendPadded(std::string& out, int64_t value, int width) {
    char buf[24];
    int n = 0;
    const bool negative = value < 0;
    uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width) buf[n++] = '0';
    if (negative) out.push_back('-');
    while (n) out.push_back(buf[--n]);
}

// The end of a recurrence rule as "December 31, 2025 (23:00:00 UTC)"; the text itself when it is not a date.
std::string untilText(const std::string& end) {
    std::string withoutZ;
    // The rule was upper-cased by the caller, so a lower-case "z" in it is dropped as well. `end`
    // itself stays whole, because it is what is shown when parsing fails.
    for (char c : end) {
        if (c != 'Z') withoutZ.push_back(c);
    }
    const auto parsed = parseIso8601(withoutZ);
    if (!parsed) return end;
    // The digits are shown as written. An explicit offset gives the UTC time of that instant, so that the
    // label stays true (within the years an instant can hold).
    const bool convert = parsed->hasZone && parsed->civil.year > -200'000 && parsed->civil.year < 200'000;
    // An end of 23:00:00 with offset +02:00 is shown as 21:00:00 UTC. Signed 64-bit microseconds
    // reach about 292,000 years either way, so the limit of 200,000 keeps utcMicros() within
    // range.
    const CivilDateTime c = convert ? civilFromUtcMicros(parsed->utcMicros()) : parsed->civil;
    std::string out(englishMonthName(c.month));
    out.push_back(' ');
    appendPadded(out, c.day, 1);
    out += ", ";
    appendPadded(out, c.year, 4);
    out += " (";
    appendPadded(out, c.hour, 2);
    out.push_back(':');
    appendPadded(out, c.minute, 2);
    out.push_back(':');
    appendPadded(out, c.second, 2);
    out += " UTC)";
    return out;
}

// Floor division and remainder by a positive divisor, inline for the per-cell paths.
inline int64_t floorDivBy(int64_t a, int64_t b) {
    // C++ division rounds towards zero, which would put times just before 1970 on the wrong day.
    // One microsecond before the epoch gives quotient 0 and remainder -1, so the result is
    // corrected to day -1.
    const int64_t q = a / b;
    return (a % b < 0) ? q - 1 : q;
}
inline int64_t floorModBy(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// civilFromDays with unsigned arithmetic inside the era, inline for the date cells.
inline void fastCivilFromDays(int64_t z, int64_t& year, int& month, int& day) {
    z += 719468;
    // An era is 400 years, or 146097 days. The subtraction for negative z makes the truncating
    // division round down, so doe is always from 0 to 146096 and fits the unsigned arithmetic
    // below.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<uint32_t>(z - era * 146097);
    // For day 0, z is 719468, era 4 and doe 135080. This line gives (135080 - 92 + 3 - 0) / 365 =
    // 369, and the next ones give doy 306 and mp 10, hence day 1 and month 1.
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970 for day 0.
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
    std::memcpy(p, &kDigitPairs[static_cast<size_t>(2 * v)], 2);
    return p + 2;
}

// Expects 0 to 999 and keeps leading zeros, so 7 is written as "007".
inline char* writeThree(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 100);
    return writeTwo(p + 1, v % 100);
}

}  // namespace

// ---- Pure operations ----------------------------------------------------------------------------------

std::string DisplayFormatter::_applyFormatting(FieldKey key, const Value& value) {
    // The arena is declared first because the formatter refers to it. The result is copied into a
    // std::string before both are destroyed, since the view may point into this arena.
    TextArena arena;
    DisplayFormatter formatter(arena);
    return std::string(formatter.format(key, value));
}

bool DisplayFormatter::_isAllUppercase(std::string_view text) {
    bool anyLetter = false;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return false;
        // Bytes outside ASCII count neither way: "ÉTÉ" passes because of its T, while a text of
        // accented capitals alone does not and is left as it is.
        if (c >= 'A' && c <= 'Z') anyLetter = true;
    }
    return anyLetter;
}

std::string DisplayFormatter::_formatEmailField(const Value& value) {
    // The qualified name reaches the free function; the member textForm needs an instance, which a
    // static method does not have. Escapes are not decoded on this path, unlike in _formatEmails.
    if (!value.isList()) return _formatOneEmail(zentrova::textForm(value));
    std::string out;
    for (size_t i = 0; i < value.listSize(); ++i) {
        if (i) out += ", ";
        out += _formatOneEmail(value.listItem(i));
    }
    return out;
}

std::string DisplayFormatter::_formatOneEmail(std::string_view text) {
    std::string address;
    address.reserve(text.size());
    constexpr std::string_view kMailto = "mailto:";
    size_t from = 0;
    // Copies the stretches between the occurrences, so each "mailto:" is dropped wherever it
    // stands, not just a leading one. The tail after the last one is appended below the loop.
    for (size_t at; (at = asciiIFind(text, kMailto, from)) != std::string_view::npos;
         from = at + kMailto.size()) {
        address.append(text.substr(from, at - from));
    }
    address.append(text.substr(from));

    const size_t at = address.find('@');
    if (at == std::string::npos || at == 0) return address;
    const std::string_view local = std::string_view(address).substr(0, at);

    std::string name;
    name.reserve(local.size());
    size_t start = 0;
    while (true) {
        // Dots and spaces both separate name parts: "jane.doe" is cut into "jane" and "doe", each
        // capitalised on its own.
        size_t end = local.find_first_of(". ", start);
        if (end == std::string_view::npos) end = local.size();
        if (start > 0) name.push_back(' ');
        appendCapitalised(name, local.substr(start, end - start));
        if (end == local.size()) break;
        start = end + 1;
    }
    // A leading or trailing dot leaves an empty part and so a space at the edge of the name;
    // trimming removes it.
    std::string out(trim(name));
    out += " <";
    out += address;
    out.push_back('>');
    return out;
}

std::string DisplayFormatter::_formatRrule(std::string_view rule) {
    std::string frequency, dayCode, month, end;
    size_t start = 0;
    while (start <= rule.size()) {
        size_t semicolon = rule.find(';', start);
        if (semicolon == std::string_view::npos) semicolon = rule.size();
        // Upper-casing the piece makes both names and values case-insensitive: "freq=weekly"
        // matches the comparisons below. If a part occurs twice, the last one wins.
        const std::string piece = unicodeUpper(rule.substr(start, semicolon - start));
        const std::string_view p = piece;
        if (p.starts_with("FREQ=")) {
            // The assignment copies the characters; a view would dangle, because `piece` is gone
            // after this round of the loop.
            frequency = p.substr(5);
        } else if (p.starts_with("BYDAY=")) {
            dayCode = p.substr(6);
        } else if (p.starts_with("BYMONTH=")) {
            month = p.substr(8);
        } else if (p.starts_with("UNTIL=")) {
            end = p.substr(6);
        }
        start = semicolon + 1;
    }

    std::string base;
    if (frequency == "DAILY") {
        base = "Every day";
    } else if (frequency == "WEEKLY") {
        base = "Every week";
    } else if (frequency == "MONTHLY") {
        base = "Every month";
    } else if (frequency == "YEARLY") {
        base = "Every year";
    } else {
        base = std::string(rule);
    }
    const bool yearly = frequency == "YEARLY";

    const std::string weekday = dayCode.empty() ? std::string() : weekdayPhrase(dayCode);

    std::string monthName;
    if (!month.empty()) {
        // Text that is not a whole number becomes 0, which the range check rejects along with 13
        // and above, so the name lookup sees only 1 to 12.
        const int64_t number = parseWholeNumber(month).value_or(0);
        if (number >= 1 && number <= 12) monthName = englishMonthName(static_cast<int>(number));
    }

    std::string sentence = base;
    if (!weekday.empty()) sentence += " " + weekday;
    if (!monthName.empty()) {
        // "Every year on the first Sunday in June", "Every year in June"; the other frequencies keep the
        // established "Every month, on June".
        sentence += yearly ? " in " + monthName : ", on " + monthName;
    }
    if (!end.empty()) sentence += " until " + untilText(end);
    return std::string(trim(sentence));
}

std::string DisplayFormatter::_toOrdinal(std::string_view position) {
    return ordinalOf(parseWholeNumber(position).value_or(1));
}

std::string DisplayFormatter::_dayCodeToString(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kDays[] = {
        {"MO", "Monday"}, {"TU", "Tuesday"},  {"WE", "Wednesday"}, {"TH", "Thursday"},
        {"FR", "Friday"}, {"SA", "Saturday"}, {"SU", "Sunday"}};
    for (const auto& [c, name] : kDays) {
        if (c == code) return std::string(name);
    }
    return std::string(code);
}

std::string_view DisplayFormatter::elapsedDisplay(std::string_view text) {
    // Without a point, find returns npos and substr keeps the whole text. For "1:30:00.000000"
    // this leaves "1:30:00", with colons at 1 and 4, and the result is the first four characters.
    const std::string_view beforePoint = text.substr(0, text.find('.'));
    const size_t first = beforePoint.find(':');
    if (first == std::string_view::npos) return beforePoint;
    const size_t second = beforePoint.find(':', first + 1);
    if (second == std::string_view::npos) return beforePoint;
    if (beforePoint.find(':', second + 1) != std::string_view::npos) return beforePoint;
    // Exactly three pieces: hours and minutes, which is the text up to the second colon.
    return beforePoint.substr(0, second);
}

std::string DisplayFormatter::formatDateTime(int64_t micros) {
    // The key has no influence, because format() handles date-times before it looks at the rule.
    // Each call sets up an arena and a formatter, so code that formats many cells should keep one
    // instance instead.
    return _applyFormatting(keys::dtstart, Value::dateTime(micros));
}

// ---- Cell formatting ----------------------------------------------------------------------------------

DisplayFormatter::DisplayFormatter(TextArena& arena, std::shared_ptr<const TimeZoneRules> zone)
    : _arena(arena), _zone(zone ? std::move(zone) : TimeZoneRules::utc()) {}

DisplayFormatter::Rule DisplayFormatter::ruleFor(FieldKey key) {
    if (key == keys::transp) return Rule::Transp;
    if (key == keys::rrule) return Rule::Rrule;
    if (key == keys::attendee || key == keys::organizer) return Rule::Email;
    if (key == keys::description) return Rule::Description;
    if (key == keys::duration) return Rule::Duration;
    if (key == keys::allday) return Rule::Allday;
    return Rule::Other;
}

std::string_view DisplayFormatter::format(Rule rule, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return {};
        case Value::Kind::DateTime:
            return _dateCell(value.micros());
        case Value::Kind::Text:
            // Decoding comes before the rule, so comparisons and cache lookups see the decoded
            // text, and _formatText may return its argument as a finished cell.
            return _formatText(rule, _unescaped(value.asText()));
        case Value::Kind::Flag:
        case Value::Kind::List:
            if (rule == Rule::Email) return _formatEmails(value);
            // A list's text form has brackets, so it never reads "true".
            if (rule == Rule::Allday) return value.isFlag() && value.flagValue() ? kYes : kNo;
            // For the remaining rules a list keeps its brackets and is neither toned down nor
            // shortened, because it does not pass through _formatText.
            if (value.isList()) return _unescapedListForm(value);
            return textForm(value);
    }
    return {};
}

// Expects text whose escapes are decoded. The caches keep the view itself as key, so it must point
// to storage that outlives the formatter's use, such as a record's text or the arena, and never to
// a work buffer.
std::string_view DisplayFormatter::_formatText(Rule rule, std::string_view text) {
    switch (rule) {
        case Rule::Transp:
            if (upperCasedEquals(text, "OPAQUE")) return kBusy;
            if (upperCasedEquals(text, "TRANSPARENT")) return kFree;
            break;  // other values are toned down like any text
        case Rule::Rrule:
            return _rrules.findOrInsert(text, [&] { return _store(_formatRrule(text)); });
        case Rule::Email:
            return _cachedEmail(text);
        case Rule::Description:
            return text;  // its escapes are decoded already, and a description is never toned down
        case Rule::Duration:
            return elapsedDisplay(text);
        case Rule::Allday:
            return lowerCasedEquals(text, kTrue) ? kYes : kNo;
        case Rule::Other:
            break;
    }
    // Only text without ASCII lower-case letters is changed: "TEAM MEETING" becomes "Team
    // meeting", while "Team MEETING" stays as written. An unlisted transparency value such as
    // "TENTATIVE" also arrives here and becomes "Tentative".
    if (!_isAllUppercase(text)) return text;
    return _capitalised.findOrInsert(text, [&] { return _store(toneDown(text)); });
}

std::string_view DisplayFormatter::_unescaped(std::string_view text) {
    // The empty test comes first because an empty view may hold a null pointer, which memchr must
    // not be given. Text without a backslash costs just this scan and no copy.
    if (text.empty() || !std::memchr(text.data(), '\\', text.size())) return text;
    _decoded.clear();  // not _scratch: callers may be building a cell there
    appendUnescapedIcsText(_decoded, text);
    // The copy in the arena is required: the next call overwrites _decoded, while the returned
    // view may remain as a cell or a cache key.
    return _store(_decoded);
}

std::string_view DisplayFormatter::_unescapedListForm(const Value& value) {
    _scratch.clear();
    _scratch.push_back('[');
    for (size_t i = 0; i < value.listSize(); ++i) {
        if (i) _scratch += ", ";
        // Items are decoded straight into _scratch, so no item takes arena space of its own. An
        // empty list gives "[]".
        appendUnescapedIcsText(_scratch, value.listItem(i));
    }
    _scratch.push_back(']');
    return _store(_scratch);
}

std::string_view DisplayFormatter::_cachedEmail(std::string_view address) {
    return _emails.findOrInsert(address, [&] { return _store(_formatOneEmail(address)); });
}

std::string_view DisplayFormatter::_formatEmails(const Value& value) {
    if (value.isText()) return _cachedEmail(_unescaped(value.asText()));
    if (!value.isList()) return _store(_formatOneEmail(textForm(value)));
    // A single address needs no joining, so the cell shares the cached view instead of storing the
    // same text again.
    if (value.listSize() == 1) return _cachedEmail(_unescaped(value.listItem(0)));
    _scratch.clear();
    for (size_t i = 0; i < value.listSize(); ++i) {
        if (i) _scratch += ", ";
        // Each address is cached on its own and the joined text is not, so lists that share people
        // still reuse the formatted addresses.
        _scratch += _cachedEmail(_unescaped(value.listItem(i)));
    }
    return _store(_scratch);
}

int64_t DisplayFormatter::_wallClock(int64_t micros) {
    // Spans last months: one slot per 2^42 us (about 51 days).
    TimeZoneRules::OffsetSpan& span = _spans[(static_cast<uint64_t>(micros) >> 42) % _spans.size()];
    // The slot is only a guess, so the bounds are checked each time and a miss replaces the span.
    // The end is exclusive: an instant equal to `until` already has the next offset.
    if (micros < span.from || micros >= span.until) span = _zone->offsetSpanAtUtc(micros);
    // The offset is widened before multiplying, since two hours are 7,200,000,000 microseconds,
    // more than 32 bits hold.
    return micros + int64_t{span.offsetSeconds} * kMicrosPerSecond;
}

// `out` must have room for kMaxDateText characters. The usual result is 16 long, and a
// seven-character year makes it 19. No terminating zero is written.
size_t DisplayFormatter::_writeMinutes(int64_t wall, char* out) {
    const int64_t day = floorDivBy(wall, kMicrosPerDay);
    int64_t year;
    int month, dayOfMonth;
    fastCivilFromDays(day, year, month, dayOfMonth);
    char* p = out;
    // Within this range the year splits into two pairs, such as 20 and 25; outside it writeTwo
    // would index beyond its table.
    if (year >= 0 && year <= 9999) {
        p = writeTwo(p, static_cast<int>(year / 100));
        p = writeTwo(p, static_cast<int>(year % 100));
    } else {
        std::string text;
        appendPadded(text, year, 4);
        std::memcpy(p, text.data(), text.size());  // at most 7 characters: the year of an int64 instant
        p += text.size();
    }
    *p++ = '-';
    p = writeTwo(p, month);
    *p++ = '-';
    p = writeTwo(p, dayOfMonth);
    // The day was rounded down, so this lies between 0 and 86399 even before 1970. For example,
    // 84600 gives 84600 / 3600 = 23 and 84600 / 60 % 60 = 30. Seconds are cut off, not rounded.
    const int64_t secondsOfDay = (wall - day * kMicrosPerDay) / kMicrosPerSecond;
    *p++ = ' ';
    p = writeTwo(p, static_cast<int>(secondsOfDay / 3600));
    *p++ = ':';
    p = writeTwo(p, static_cast<int>(secondsOfDay / 60 % 60));
    return static_cast<size_t>(p - out);
}

std::string_view DisplayFormatter::_dateCell(int64_t micros) {
    char buf[kMaxDateText];
    // The text is stored before returning because buf ends with this call.
    return _store(std::string_view(buf, _writeMinutes(_wallClock(micros), buf)));
}

std::string_view DisplayFormatter::textForm(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return {};
        case Value::Kind::Text:
            // Escapes stay as written here; only the formatted path decodes them.
            return value.asText();
        case Value::Kind::Flag:
            return value.flagValue() ? kTrue : kFalse;
        case Value::Kind::DateTime: {
            // The formatted cell plus seconds and milliseconds (microseconds when there are any).
            const int64_t wall = _wallClock(value.micros());
            // The part added after the minutes, ":ss.ffffff", takes at most 10 characters, so the
            // extra 11 are enough.
            char buf[kMaxDateText + 11];
            char* p = buf + _writeMinutes(wall, buf);
            const int64_t microsOfMinute = floorModBy(wall, 60 * kMicrosPerSecond);
            const int fraction = static_cast<int>(microsOfMinute % kMicrosPerSecond);
            *p++ = ':';
            p = writeTwo(p, static_cast<int>(microsOfMinute / kMicrosPerSecond));
            *p++ = '.';
            p = writeThree(p, fraction / 1000);
            // A fraction of 250000 is written as "250" and one of 250007 as "250007"; the padding
            // in writeThree keeps the zeros between the two groups.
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
