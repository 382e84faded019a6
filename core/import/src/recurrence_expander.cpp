#include "zentrova/recurrence_expander.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "recurrence_definition.h"
#include "simple_recurrence_rule.h"
#include "zentrova/field_key.h"
#include "zentrova/text_arena.h"

namespace zentrova {

namespace {

// libical's iterator steps through every candidate of a rule, some tens of microseconds each; beyond this
// many steps (before and inside the range) a rule counts as runaway, whatever it still has to give. Only
// COUNT rules that libical must walk from their start come near it.
constexpr size_t kMaxIteratorSteps = 3 * RecurrenceExpander::kMaxOccurrences;
// Wall-clock times are compared with this much room either side of the range, then the instants exactly.
constexpr int64_t kWallMargin = 2 * 3600 * kMicrosPerSecond;
// Days either side of 1970 within which a date's midnight, in any zone, is still an instant that 64-bit
// microseconds hold (one day spare for the zone's offset).
constexpr int64_t kLastWholeDay = INT64_MAX / kMicrosPerDay - 1;

int64_t naive(const CivilDateTime& civil) {
    return utcMicrosFromCivil(civil);
}

icaltimetype icalTimeOf(const CivilDateTime& civil, bool isDate) {
    icaltimetype time = icaltime_null_time();
    time.year = static_cast<int>(civil.year);
    time.month = civil.month;
    time.day = civil.day;
    if (isDate) {
        time.is_date = 1;
    } else {
        time.hour = civil.hour;
        time.minute = civil.minute;
        time.second = civil.second;
    }
    return time;
}

CivilDateTime civilOf(const icaltimetype& time) {
    return CivilDateTime{time.year, time.month, time.day, time.hour, time.minute, time.second, 0};
}

// UNTIL in the start's own terms: a UTC end becomes the wall-clock time of the start's zone, and its form
// follows the start's (a date for all-day series, a time of day otherwise), as the iterator compares fields.
void alignUntil(icalrecurrencetype& rule, const RecurrenceDefinition& definition) {
    if (icaltime_is_null_time(rule.until)) return;
    CivilDateTime until = civilOf(rule.until);
    if (icaltime_is_utc(rule.until) && !rule.until.is_date) until = definition.wallClockAt(naive(until));
    const bool untilIsDate = rule.until.is_date != 0;
    if (!definition.isDate() && untilIsDate) {
        until.hour = 23;
        until.minute = 59;
        until.second = 59;
    }
    rule.until = icalTimeOf(until, definition.isDate());
}

// Calls accept with each start of the rule from `fromWall` on, in order, until it returns false. False when
// the rule could not be read or iterated.
bool iterateWithLibical(const icalrecurrencetype& rule, const RecurrenceDefinition& definition,
                        const CivilDateTime& fromWall,
                        const std::function<bool(const CivilDateTime&)>& accept, bool& runaway) {
    icalrecur_iterator* iterator =
        icalrecur_iterator_new(rule, icalTimeOf(definition.start, definition.isDate()));
    if (!iterator) {
        icalerror_clear_errno();
        return false;
    }
    // Skipping to the range saves stepping through years of a long series; libical cannot skip with COUNT,
    // whose occurrences are counted from the start.
    if (rule.count == 0 && naive(fromWall) > naive(definition.start)) {
        icalrecur_iterator_set_start(iterator, icalTimeOf(fromWall, definition.isDate()));
    }
    for (size_t steps = 0;; ++steps) {
        if (steps == kMaxIteratorSteps) {
            runaway = true;
            break;
        }
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) break;
        const CivilDateTime wall = civilOf(next);
        if (naive(wall) < naive(fromWall)) continue;
        if (!accept(wall)) break;
    }
    icalrecur_iterator_free(iterator);
    icalerror_clear_errno();
    return true;
}

// Whether the rule's month days fit none of its months (30 February, 31 April). libical searches such a rule
// up to the last year it handles before it gives up, which takes it the better part of a second per rule.
bool namesNoRealDay(const icalrecurrencetype& rule) {
    bool anyDay = false;
    bool fits = false;
    for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        anyDay = true;
        const int day = std::abs(rule.by_month_day[i]);
        bool anyMonth = false;
        for (int j = 0; j < ICAL_BY_MONTH_SIZE && rule.by_month[j] != ICAL_RECURRENCE_ARRAY_MAX; ++j) {
            anyMonth = true;
            const int month = icalrecurrencetype_month_month(rule.by_month[j]);
            const int longest = month == 2 ? 29 : daysInMonth(2001, std::clamp(month, 1, 12));
            fits = fits || (day >= 1 && day <= longest);
        }
        fits = fits || (!anyMonth && day >= 1 && day <= 31);
    }
    return anyDay && !fits;
}

// "20240105", "20240105T090000" or "20240105T090000Z" for the start's form; one per occurrence, so no
// formatting library.
std::string_view writeRecurrenceId(const CivilDateTime& wall, RecurrenceDefinition::StartForm form,
                                   char* out) {
    char* p = out;
    auto digits = [&p](int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
        p += width;
    };
    digits(std::clamp<int64_t>(wall.year, 0, 9999), 4);
    digits(wall.month, 2);
    digits(wall.day, 2);
    if (form != RecurrenceDefinition::StartForm::Date) {
        *p++ = 'T';
        digits(wall.hour, 2);
        digits(wall.minute, 2);
        digits(wall.second, 2);
        if (form == RecurrenceDefinition::StartForm::Utc) *p++ = 'Z';
    }
    return std::string_view(out, static_cast<size_t>(p - out));
}

// A RECURRENCE-ID text as an instant: in UTC when it says so, otherwise in the series' zone.
std::optional<int64_t> instantOfRecurrenceId(std::string_view text, const RecurrenceDefinition& definition) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const size_t n = text.size();
    auto digits = [&](size_t at, size_t count) {
        int v = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    if (n != 8 && n != 15 && n != 16) return std::nullopt;
    CivilDateTime civil{digits(0, 4), digits(4, 2), digits(6, 2), 0, 0, 0, 0};
    if (n > 8) {
        if (text[8] != 'T' && text[8] != 't') return std::nullopt;
        civil.hour = digits(9, 2);
        civil.minute = digits(11, 2);
        civil.second = digits(13, 2);
    }
    if (!isValidCivil(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second)) {
        return std::nullopt;
    }
    if (n == 16) return utcMicrosFromCivil(civil);
    return definition.instantOf(civil);
}

struct Start {
    int64_t instant;
    CivilDateTime wall;
};

// What the occurrences of one series point into: the arena of their entries and ids, and the master's own
// storage. One owner for all of them, so an occurrence costs no allocation of its own.
struct SeriesStorage {
    std::shared_ptr<TextArena> arena;
    std::vector<std::shared_ptr<const void>> master;
};

}  // namespace

bool RecurrenceExpander::isSeries(const EventRecord& record) {
    return dynamic_cast<const RecurrenceDefinition*>(record.detail()) != nullptr;
}

RecurrenceExpander::Series RecurrenceExpander::expand(const EventRecord& master, int64_t from, int64_t to,
                                                      std::span<const std::string_view> changedInstanceIds,
                                                      const std::shared_ptr<TextArena>& arena) {
    Series series;
    const auto* definition = dynamic_cast<const RecurrenceDefinition*>(master.detail());
    if (!definition || from > to) return series;

    std::vector<Start> starts;
    auto addIfInside = [&](int64_t instant, const CivilDateTime& wall) {
        if (instant >= from && instant <= to) starts.push_back({instant, wall});
    };
    addIfInside(definition->instantOf(definition->start), definition->start);
    for (int64_t instant : definition->extraDates) addIfInside(instant, definition->wallClockAt(instant));

    CivilDateTime fromWall = civilFromUtcMicros(naive(definition->wallClockAt(from)) - kWallMargin);
    const int64_t toWall = naive(definition->wallClockAt(to)) + kWallMargin;
    if (definition->isDate()) fromWall.hour = fromWall.minute = fromWall.second = 0;
    for (const std::string& text : definition->recurrenceRules) {
        icalerror_clear_errno();
        icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
        const bool readable =
            rule.freq != ICAL_NO_RECURRENCE && icalerrno == ICAL_NO_ERROR && !namesNoRealDay(rule);
        icalerror_clear_errno();
        if (readable) {
            alignUntil(rule, *definition);
            size_t inside = 0;
            auto accept = [&](const CivilDateTime& wall) {
                if (naive(wall) > toWall) return false;
                const int64_t instant = definition->instantOf(wall);
                if (instant < from || instant > to) return true;
                starts.push_back({instant, wall});
                return ++inside <= kMaxOccurrences;
            };
            bool runaway = false;
            SimpleRecurrenceRule simple(rule, definition->start, definition->isDate());
            if (simple.applies()) {
                simple.forEach(naive(fromWall), accept);
            } else {
                iterateWithLibical(rule, *definition, fromWall, accept, runaway);
            }
            series.capped = series.capped || runaway || inside > kMaxOccurrences;
        }
        if (rule.rscale) std::free(rule.rscale);
    }

    // In start order, once each, without the excluded dates and the changed instances.
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.instant < b.instant; });
    starts.erase(std::unique(starts.begin(), starts.end(),
                             [](const Start& a, const Start& b) { return a.instant == b.instant; }),
                 starts.end());
    std::vector<int64_t> removed = definition->excludedDates;
    for (std::string_view id : changedInstanceIds) {
        if (const auto instant = instantOfRecurrenceId(id, *definition)) removed.push_back(*instant);
    }
    std::sort(removed.begin(), removed.end());
    std::erase_if(starts, [&](const Start& s) {
        return std::binary_search(removed.begin(), removed.end(), s.instant);
    });
    if (starts.size() > kMaxOccurrences) {
        starts.resize(kMaxOccurrences);
        series.capped = true;
    }

    // The master's length: elapsed time, or whole days for an all-day event (a day across a daylight-saving
    // change is not 24 hours long). Dates reach years +-290,000, so a length, and an occurrence's end, may be
    // beyond what 64-bit microseconds hold: such an occurrence has no end rather than one wrapped round.
    const Value* start = master.find(keys::dtstart);
    const Value* end = master.find(keys::dtend);
    bool hasEnd = start && start->isDateTime() && end && end->isDateTime();
    int64_t length = 0;
    int64_t lengthDays = 0;
    if (hasEnd) {
        hasEnd = !__builtin_sub_overflow(end->micros(), start->micros(), &length);
        const CivilDateTime s = definition->wallClockAt(start->micros());
        const CivilDateTime e = definition->wallClockAt(end->micros());
        lengthDays = daysFromCivil(e.year, e.month, e.day) - daysFromCivil(s.year, s.month, s.day);
    }
    static const FieldKey recurrenceId = FieldKey::intern("recurrence-id");

    auto storage = std::make_shared<SeriesStorage>();
    storage->arena = arena;
    master.forEachStorage(
        [&](const std::shared_ptr<const void>& owner) { storage->master.push_back(owner); });
    series.occurrences.reserve(starts.size());
    for (const Start& s : starts) {
        char idBuffer[24];
        const Value id = Value::text(arena->store(writeRecurrenceId(s.wall, definition->form, idBuffer)));
        Value endValue = Value::none();
        if (hasEnd && definition->isDate()) {
            const int64_t endDay = daysFromCivil(s.wall.year, s.wall.month, s.wall.day) + lengthDays;
            if (endDay > -kLastWholeDay && endDay < kLastWholeDay) {
                CivilDateTime endWall = s.wall;
                civilFromDays(endDay, endWall.year, endWall.month, endWall.day);
                endValue = Value::dateTime(definition->instantOf(endWall));
            }
        } else if (int64_t endInstant = 0;
                   hasEnd && !__builtin_add_overflow(s.instant, length, &endInstant)) {
            endValue = Value::dateTime(endInstant);
        }
        EventRecord& occurrence = series.occurrences.emplace_back(storage);
        occurrence.reserveIn(*arena, master.size() + 2);  // room for "recurrence-id" and "duration"
        bool idWritten = false;
        for (const auto& entry : master) {
            const FieldKey key = entry.key();
            if (key == keys::dtstart) {
                occurrence.append(key, Value::dateTime(s.instant));
            } else if (key == keys::dtend && hasEnd) {
                occurrence.append(key, endValue);
            } else if (key == recurrenceId && !idWritten) {
                occurrence.append(key, id);
                idWritten = true;
            } else {
                occurrence.append(key, entry.value());
            }
        }
        if (!idWritten) occurrence.append(recurrenceId, id);
    }
    return series;
}

}  // namespace zentrova
