#include "zentrova/recurrence_rule_check.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "zentrova/date_time.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// The parts of a rule, NAME=VALUE separated by ';', names in any case.
template <class F>
void forEachPart(std::string_view rule, F&& f) {
    while (!rule.empty()) {
        const size_t semicolon = rule.find(';');
        const std::string_view part = rule.substr(0, semicolon);
        rule = semicolon == std::string_view::npos ? std::string_view{} : rule.substr(semicolon + 1);
        const size_t equals = part.find('=');
        if (equals == std::string_view::npos) continue;
        f(asciiUpper(trim(part.substr(0, equals))), trim(part.substr(equals + 1)));
    }
}

template <class F>
void forEachItem(std::string_view list, F&& f) {
    while (true) {
        const size_t comma = list.find(',');
        f(trim(list.substr(0, comma)));
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

// A whole number with an optional sign; nothing when the text is not one.
std::optional<int64_t> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "20240305", "20240305T100000" or "20240305T100000Z", naming a real date and time.
bool isRuleEnd(std::string_view t) {
    if (t.size() != 8 && t.size() != 15 && t.size() != 16) return false;
    if (t.size() > 8 && t[8] != 'T' && t[8] != 't') return false;
    if (t.size() == 16 && t[15] != 'Z' && t[15] != 'z') return false;
    auto digits = [&t](size_t at, size_t count) {
        int v = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const bool time = t.size() > 8;
    return isValidCivil(digits(0, 4), digits(4, 2), digits(6, 2), time ? digits(9, 2) : 0,
                        time ? digits(11, 2) : 0, time ? digits(13, 2) : 0);
}

// Whether a listed ordinal lies within ±limit (and is not zero, unless zero is allowed); a text that is not
// a number is left to the rule's reader.
bool withinBounds(std::string_view item, int64_t limit, bool zeroAllowed = false) {
    const std::optional<int64_t> n = wholeNumber(item);
    return !n || ((zeroAllowed || *n != 0) && *n >= -limit && *n <= limit);
}

}  // namespace

std::string recurrenceRuleFault(std::string_view rule) {
    std::string freq;
    bool byMonth = false;
    forEachPart(rule, [&](const std::string& name, std::string_view value) {
        if (name == "FREQ") freq = asciiUpper(value);
        if (name == "BYMONTH") byMonth = true;
    });
    if (freq.empty()) return "it names no FREQ";
    static constexpr std::string_view kFrequencies[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                        "WEEKLY",   "MONTHLY",  "YEARLY"};
    bool known = false;
    for (std::string_view f : kFrequencies) known = known || f == freq;
    if (!known) return "FREQ=" + freq + " is no frequency";
    // A weekday's ordinal counts within a month, or within a year when the rule is yearly without months.
    const int64_t weekdayLimit = freq == "YEARLY" && !byMonth ? 53 : 5;
    std::string fault;
    forEachPart(rule, [&](const std::string& name, std::string_view value) {
        if (!fault.empty()) return;
        if (name == "UNTIL") {
            if (!isRuleEnd(value)) fault = "UNTIL=" + std::string(value) + " is not a date";
            return;
        }
        int64_t limit = 0;
        if (name == "BYMONTHDAY") limit = 31;
        if (name == "BYYEARDAY" || name == "BYSETPOS") limit = 366;
        if (name == "BYWEEKNO") limit = 53;
        forEachItem(value, [&](std::string_view item) {
            if (!fault.empty()) return;
            if (name == "BYDAY") {
                // The weekday is the last two characters; an ordinal may come before it.
                if (item.size() <= 2) return;
                const std::string_view ordinal = item.substr(0, item.size() - 2);
                // Zero is read as no ordinal.
                if (!withinBounds(ordinal, weekdayLimit, true))
                    fault = "BYDAY=" + std::string(item) + " names a weekday beyond the " +
                            std::to_string(weekdayLimit) +
                            (weekdayLimit == 5 ? "th of a month" : "rd of a year");
                return;
            }
            if (limit != 0 && !withinBounds(item, limit))
                fault = name + "=" + std::string(item) + " is beyond " + std::to_string(limit);
        });
    });
    return fault;
}

std::optional<std::string_view> recurrenceRulePart(std::string_view rule, std::string_view name) {
    while (!rule.empty()) {
        const size_t semicolon = rule.find(';');
        const std::string_view part = rule.substr(0, semicolon);
        rule = semicolon == std::string_view::npos ? std::string_view{} : rule.substr(semicolon + 1);
        const size_t equals = part.find('=');
        if (equals != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < equals && same; ++i)
            same = (part[i] & ~0x20) == name[i];  // part names are ASCII letters, in any case
        if (same) return part.substr(equals + 1);
    }
    return std::nullopt;
}

}  // namespace zentrova
