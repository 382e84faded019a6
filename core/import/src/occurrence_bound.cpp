#include "zentrova/occurrence_bound.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "recurrence_definition.h"
#include "zentrova/date_time.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/recurrence_rule_check.h"

namespace zentrova {

namespace {

// The items of a BY list; 0 when the rule has none.
double itemsOf(std::string_view rule, std::string_view name) {
    const auto list = recurrenceRulePart(rule, name);
    if (!list || list->empty()) return 0;
    return static_cast<double>(std::count(list->begin(), list->end(), ',') + 1);
}

// BYDAY's items without an ordinal ("MO": every Monday of the period) and with one ("2TU": one day).
std::pair<double, double> weekdaysOf(std::string_view rule) {
    const auto list = recurrenceRulePart(rule, "BYDAY");
    if (!list || list->empty()) return {0, 0};
    double every = 0;
    double nth = 0;
    std::string_view rest = *list;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        (item.find_first_of("0123456789") == std::string_view::npos ? every : nth) += 1;
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return {every, nth};
}

// Digits as a number (saturating), or nullopt.
std::optional<double> numberOf(std::string_view rule, std::string_view name) {
    const auto text = recurrenceRulePart(rule, name);
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(value * 10 + (c - '0'), 1e18);
    }
    return value;
}

// UNTIL as an instant, read as UTC: the caller allows for the zones.
std::optional<int64_t> untilOf(std::string_view rule) {
    const auto text = recurrenceRulePart(rule, "UNTIL");
    if (!text || text->size() < 8) return std::nullopt;
    int fields[6] = {};
    const size_t at[6] = {0, 4, 6, 9, 11, 13};
    const size_t width[6] = {4, 2, 2, 2, 2, 2};
    const size_t count = text->size() >= 15 ? 6 : 3;
    for (size_t f = 0; f < count; ++f) {
        for (size_t i = at[f]; i < at[f] + width[f]; ++i) {
            const char c = (*text)[i];
            if (c < '0' || c > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (c - '0');
        }
    }
    if (!isValidCivil(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5])) return std::nullopt;
    return utcMicrosFromCivil(
        CivilDateTime{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], 0});
}

// How many occurrences one rule can give in [from, to]: the periods of its frequency that the range (cut
// at the start and at UNTIL) touches, times the most a period can hold by its BY lists, at most COUNT.
double ruleBound(std::string_view rule, int64_t start, int64_t from, int64_t to) {
    constexpr double kDay = 86'400;
    struct Frequency {
        std::string_view name;
        double seconds;  // the shortest period of the frequency
        int rank;
    };
    static constexpr Frequency kFrequencies[] = {
        {"SECONDLY", 1, 0},      {"MINUTELY", 60, 1},       {"HOURLY", 3'600, 2},     {"DAILY", kDay, 3},
        {"WEEKLY", 7 * kDay, 4}, {"MONTHLY", 28 * kDay, 5}, {"YEARLY", 365 * kDay, 6}};
    const auto freq = recurrenceRulePart(rule, "FREQ");
    if (!freq) return 0;
    const Frequency* frequency = nullptr;
    for (const Frequency& f : kFrequencies) {
        if (freq->size() != f.name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < f.name.size() && same; ++i) same = ((*freq)[i] & ~0x20) == f.name[i];
        if (same) frequency = &f;
    }
    if (!frequency) return 0;
    // Zones and the expander's wall-clock margins move occurrences by up to a day either way.
    constexpr int64_t kMargin = 2 * kMicrosPerDay;
    int64_t lo = std::max(from, start) - kMargin;
    int64_t hi = to + kMargin;
    if (const auto until = untilOf(rule)) hi = std::min(hi, *until + kMargin);
    if (hi < lo) return 0;
    const double interval = std::max(1.0, numberOf(rule, "INTERVAL").value_or(1));
    const double periods =
        (static_cast<double>(hi) - static_cast<double>(lo)) / 1e6 / (interval * frequency->seconds) + 2;

    const int rank = frequency->rank;
    double perPeriod = 1;
    if (rank > 2 && itemsOf(rule, "BYHOUR")) perPeriod *= itemsOf(rule, "BYHOUR");
    if (rank > 1 && itemsOf(rule, "BYMINUTE")) perPeriod *= itemsOf(rule, "BYMINUTE");
    if (rank > 0 && itemsOf(rule, "BYSECOND")) perPeriod *= itemsOf(rule, "BYSECOND");
    const double months = itemsOf(rule, "BYMONTH");
    const double weeks = itemsOf(rule, "BYWEEKNO");
    const double yearDays = itemsOf(rule, "BYYEARDAY");
    const double monthDays = itemsOf(rule, "BYMONTHDAY");
    const auto [everyWeekday, nthWeekday] = weekdaysOf(rule);
    const bool weekdays = everyWeekday || nthWeekday;
    double days = 1;
    if (rank == 6) {
        if (yearDays) {
            days = yearDays;
        } else if (monthDays) {
            days = monthDays * (months ? months : 12);
        } else if (weekdays) {
            // With months, an ordinal counts within each month.
            days = months ? months * (5 * everyWeekday + nthWeekday)
                          : everyWeekday * (weeks ? weeks : 53) + nthWeekday;
        } else {
            days = std::max({months, weeks, 1.0});
        }
    } else if (rank == 5) {
        days = monthDays ? monthDays : weekdays ? 5 * everyWeekday + nthWeekday : 1;
    } else if (rank == 4) {
        days = weekdays ? everyWeekday + nthWeekday : 1;
    }
    perPeriod *= days;
    if (const double positions = itemsOf(rule, "BYSETPOS")) perPeriod = std::min(perPeriod, positions);
    double bound = periods * perPeriod;
    if (rank <= 3) {
        // Daily and shorter rules whose days are narrowed (only in February, only on Mondays): the days of
        // the range that can pass, each year or week it touches giving at most its share.
        const double spanDays = (static_cast<double>(hi) - static_cast<double>(lo)) / 1e6 / kDay + 1;
        double passing = spanDays;
        if (months) passing = std::min(passing, (spanDays / 365 + 2) * months * 31);
        if (monthDays) passing = std::min(passing, (spanDays / 28 + 2) * monthDays);
        if (yearDays) passing = std::min(passing, (spanDays / 365 + 2) * yearDays);
        if (everyWeekday && !nthWeekday) passing = std::min(passing, (spanDays / 7 + 2) * everyWeekday);
        // A daily period is a day; a shorter one repeats within it (25 hours on the day the clocks go back).
        const double periodsPerDay =
            rank == 3 ? 1 : std::ceil(25 * 3'600 / (interval * frequency->seconds)) + 1;
        bound = std::min(bound, passing * periodsPerDay * perPeriod);
    }
    if (const auto count = numberOf(rule, "COUNT")) bound = std::min(bound, *count);
    return bound;
}

}  // namespace

size_t occurrenceBound(const EventRecord& master, int64_t from, int64_t to) {
    const auto* definition = dynamic_cast<const RecurrenceDefinition*>(master.detail());
    if (!definition || from > to) return 0;
    const int64_t start = definition->instantOf(definition->start);
    double bound = 1 + static_cast<double>(definition->extraDates.size());
    for (const std::string& rule : definition->recurrenceRules) bound += ruleBound(rule, start, from, to);
    return static_cast<size_t>(std::min(bound, static_cast<double>(RecurrenceExpander::kMaxOccurrences)));
}

}  // namespace zentrova
