#include "zentrova/recurrence_sentence.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "zentrova/date_time.h"
#include "zentrova/recurrence_rule_check.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// A whole number with an optional sign, surrounding white space allowed; nothing when the text is not one
// (or does not fit 64 bits).
std::optional<int64_t> parseWholeNumber(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "101st", "111th".
std::string numericOrdinal(uint64_t n) {
    const uint64_t lastTwo = n % 100;
    const uint64_t last = n % 10;
    const char* suffix = "th";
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
        default:
            return numericOrdinal(n);
    }
}

std::string ordinalOf(int64_t n) {
    if (n >= 0) return ordinalOf(static_cast<uint64_t>(n));
    // Counted from the end of the period.
    const uint64_t fromEnd = static_cast<uint64_t>(-(n + 1)) + 1;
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
        --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    }
    return at;
}

// One BYDAY entry: the last two characters name the weekday, what comes before them is the position.
DayEntryOfCode readDayEntry(std::string_view entry) {
    DayEntryOfCode out;
    const size_t dayAt = lastCharacters(entry, 2);
    if (dayAt == std::string_view::npos) return out;  // too short to name a day: no weekday
    out.weekday = weekdayName(entry.substr(dayAt));
    if (dayAt > 0) {
        // A position that is not a number counts as the first; zero means no position.
        const int64_t position = parseWholeNumber(entry.substr(0, dayAt)).value_or(1);
        if (position != 0) out.position = position;
    }
    return out;
}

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
        if (!e.position || e.weekday != entries.front().weekday) samePositionedDay = false;
    }
    std::vector<std::string> items;
    if (samePositionedDay) {
        for (const auto& e : entries) items.push_back(ordinalOf(*e.position));
        return "on the " + joinAsList(items) + " " + entries.front().weekday;
    }
    for (const auto& e : entries) {
        if (e.position) {
            items.push_back("the " + ordinalOf(*e.position) + " " + e.weekday);
        } else if (!e.weekday.empty()) {
            items.push_back(e.weekday);
        }
    }
    if (items.empty()) return {};
    return "on " + joinAsList(items);
}

// The end of a recurrence rule as "December 31, 2025 (23:00:00 UTC)"; the text itself when it is not a date.
std::string untilText(const std::string& end) {
    std::string withoutZ;
    for (char c : end) {
        if (c != 'Z') withoutZ.push_back(c);
    }
    const auto parsed = parseIso8601(withoutZ);
    if (!parsed) return end;
    // The digits are shown as written. An explicit offset gives the UTC time of that instant, so that the
    // label stays true (within the years an instant can hold).
    const bool convert = parsed->hasZone && parsed->civil.year > -200'000 && parsed->civil.year < 200'000;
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

}  // namespace

std::string recurrenceSentence(std::string_view rule) {
    // A rule the expansion does not apply is not described as if it were.
    if (!trim(rule).empty() && !recurrenceRuleFault(rule).empty()) return "Not applied: " + std::string(rule);
    std::string frequency, dayCode, month, end;
    size_t start = 0;
    while (start <= rule.size()) {
        size_t semicolon = rule.find(';', start);
        if (semicolon == std::string_view::npos) semicolon = rule.size();
        const std::string piece = unicodeUpper(rule.substr(start, semicolon - start));
        const std::string_view p = piece;
        if (p.starts_with("FREQ=")) {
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

std::string ordinalWord(std::string_view position) {
    return ordinalOf(parseWholeNumber(position).value_or(1));
}

std::string weekdayName(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kDays[] = {
        {"MO", "Monday"}, {"TU", "Tuesday"},  {"WE", "Wednesday"}, {"TH", "Thursday"},
        {"FR", "Friday"}, {"SA", "Saturday"}, {"SU", "Sunday"}};
    for (const auto& [c, name] : kDays) {
        if (c == code) return std::string(name);
    }
    return std::string(code);
}

}  // namespace zentrova
