#include "zentrova/recurrence_expander.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "recurrence_definition.h"
#include "simple_recurrence_rule.h"
#include "zentrova/c_locale_scope.h"
#include "zentrova/field_key.h"
#include "zentrova/recurrence_rule_check.h"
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
// An all-day series keeps a UTC end's date: its days are the same in every zone, and so is its last one.
void alignUntil(icalrecurrencetype& rule, const RecurrenceDefinition& definition) {
    if (icaltime_is_null_time(rule.until)) return;
    CivilDateTime until = civilOf(rule.until);
    if (icaltime_is_utc(rule.until) && !rule.until.is_date && !definition.isDate())
        until = definition.wallClockAt(naive(until));
    const bool untilIsDate = rule.until.is_date != 0;
    if (!definition.isDate() && untilIsDate) {
        until.hour = 23;
        until.minute = 59;
        until.second = 59;
    }
    rule.until = icalTimeOf(until, definition.isDate());
}

// The length of one step of an hourly or shorter rule in microseconds; 0 for other rules.
int64_t subDailyStep(const icalrecurrencetype& rule) {
    int64_t unit = 0;
    if (rule.freq == ICAL_SECONDLY_RECURRENCE) unit = 1;
    if (rule.freq == ICAL_MINUTELY_RECURRENCE) unit = 60;
    if (rule.freq == ICAL_HOURLY_RECURRENCE) unit = 3600;
    return unit * std::max<int64_t>(rule.interval, 1) * kMicrosPerSecond;
}

// Calls accept with each start of the rule from `fromWall` on, in order, until it returns false. False when
// the rule could not be read or iterated.
bool iterateWithLibical(const icalrecurrencetype& rule, const RecurrenceDefinition& definition,
                        const CivilDateTime& fromWall,
                        const std::function<bool(const CivilDateTime&)>& accept, bool& runaway) {
    // Skipping to the range saves stepping through years of a long series; libical cannot skip with COUNT,
    // whose occurrences are counted from the start. libical moves an hourly or shorter rule off its grid when
    // it skips: such a rule starts afresh from the last point of its grid before the range instead (its
    // occurrences from there on are the same, as the points keep the start's minute and second).
    const bool skip = rule.count == 0 && naive(fromWall) > naive(definition.start);
    const int64_t step = definition.isDate() ? 0 : subDailyStep(rule);
    CivilDateTime anchor = definition.start;
    if (skip && step != 0) {
        const int64_t start = naive(definition.start);
        anchor = civilFromUtcMicros(start + (naive(fromWall) - start) / step * step);
    }
    icalrecur_iterator* iterator = icalrecur_iterator_new(rule, icalTimeOf(anchor, definition.isDate()));
    if (!iterator) {
        icalerror_clear_errno();
        return false;
    }
    if (skip && step == 0) icalrecur_iterator_set_start(iterator, icalTimeOf(fromWall, definition.isDate()));
    // The start is the first of COUNT occurrences also when it is none of the rule's (libical then gives
    // COUNT others).
    int64_t countLeft = rule.count;
    for (size_t steps = 0;; ++steps) {
        if (steps == kMaxIteratorSteps) {
            runaway = true;
            break;
        }
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) break;
        const CivilDateTime wall = civilOf(next);
        if (rule.count > 0) {
            if (steps == 0 && naive(wall) != naive(definition.start)) --countLeft;
            if (countLeft-- <= 0) break;
        }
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

// INTERVAL as written (libical keeps it in a short, which a large one wraps round); saturates far beyond any
// date a range holds. 0 for anything but digits, which libical refuses on its own.
int64_t intervalOf(std::string_view rule) {
    const auto text = recurrenceRulePart(rule, "INTERVAL");
    if (!text) return 1;
    int64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return 0;
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 50);
    }
    return value;
}

// The rule with its INTERVAL set to 1.
std::string withIntervalOne(std::string_view rule) {
    std::string out;
    while (!rule.empty()) {
        const size_t semicolon = rule.find(';');
        const std::string_view part = rule.substr(0, semicolon);
        rule = semicolon == std::string_view::npos ? std::string_view{} : rule.substr(semicolon + 1);
        if (!out.empty()) out += ';';
        out += recurrenceRulePart(part, "INTERVAL") ? std::string_view("INTERVAL=1") : part;
    }
    return out;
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

// A RECURRENCE-ID text as an instant: in UTC when it says so, otherwise in the series' zone. An all-day
// series takes the date alone, however it is written (holiday feeds give date-times at midnight UTC).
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
    if (definition.isDate())
        return definition.instantOf(CivilDateTime{civil.year, civil.month, civil.day, 0, 0, 0, 0});
    if (n == 16) return utcMicrosFromCivil(civil);
    return definition.instantOf(civil);
}

struct Start {
    int64_t instant;
    CivilDateTime wall;
};

// The length an occurrence takes from the record it is made of: elapsed time, or whole days for an all-day
// event (a day across a daylight-saving change is not 24 hours long). Dates reach years +-290,000, so a
// length may be beyond what 64-bit microseconds hold: such a record gives its occurrences no end.
struct Length {
    bool hasEnd = false;
    int64_t micros = 0;
    int64_t days = 0;
    // A DURATION given instead of DTEND: its days are calendar days of each occurrence.
    std::optional<NominalDuration> declared;
};

Length lengthOf(const EventRecord& record, const RecurrenceDefinition& definition) {
    Length length;
    const Value* start = record.find(keys::dtstart);
    const Value* end = record.find(keys::dtend);
    if (const RecordDetail* detail = record.detail(); start && start->isDateTime() && detail) {
        length.declared = detail->declaredDuration();
        if (length.declared && length.declared->days != 0) {
            length.hasEnd = true;
            return length;
        }
        length.declared.reset();
    }
    length.hasEnd = start && start->isDateTime() && end && end->isDateTime();
    if (length.hasEnd) {
        length.hasEnd = !__builtin_sub_overflow(end->micros(), start->micros(), &length.micros);
        const CivilDateTime s = definition.wallClockAt(start->micros());
        const CivilDateTime e = definition.wallClockAt(end->micros());
        length.days = daysFromCivil(e.year, e.month, e.day) - daysFromCivil(s.year, s.month, s.day);
    }
    return length;
}

// A changed instance that also changes the occurrences after it: from its original start on, they move as
// it moved and take its fields.
struct LaterChange {
    int64_t from;       // the changed instance's original start
    int64_t moved;      // how far it moved, or
    int64_t movedDays;  // in whole days for an all-day series
    const EventRecord* record;
    Length length;
};

}  // namespace

std::string RecurrenceExpander::ruleFault(std::string_view text) {
    // Series of a calendar repeat a few rules ("FREQ=WEEKLY;BYDAY=MO"), and libical's reading of one costs
    // more than the rest of the event's parse: each thread remembers its last verdicts.
    thread_local std::unordered_map<std::string, std::string> verdicts;
    std::string key(text);
    if (auto it = verdicts.find(key); it != verdicts.end()) return it->second;
    std::string fault = recurrenceRuleFault(text);
    if (fault.empty()) {
        const std::string readable(
            intervalOf(text) > std::numeric_limits<short>::max() ? withIntervalOne(text) : key);
        const CLocaleScope cLocale;  // libical reads "freq=daily" with strcasecmp
        icalerror_clear_errno();
        icalrecurrencetype rule = icalrecurrencetype_from_string(readable.c_str());
        if (rule.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR)
            fault = "it cannot be read as a rule";
        if (rule.rscale) std::free(rule.rscale);
        icalerror_clear_errno();
    }
    if (verdicts.size() >= 4096) verdicts.clear();  // bounded, whatever the file
    verdicts.emplace(std::move(key), fault);
    return fault;
}

bool RecurrenceExpander::isSeries(const EventRecord& record) {
    return dynamic_cast<const RecurrenceDefinition*>(record.detail()) != nullptr;
}

bool RecurrenceExpander::changesLaterOccurrences(const EventRecord& record) {
    return dynamic_cast<const ThisAndFutureDetail*>(record.detail()) != nullptr;
}

RecurrenceExpander::Series RecurrenceExpander::expand(const EventRecord& master, int64_t from, int64_t to,
                                                      std::span<const ChangedInstance> changedInstances,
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

    const CLocaleScope cLocale;  // libical reads "freq=daily" with strcasecmp
    CivilDateTime fromWall = civilFromUtcMicros(naive(definition->wallClockAt(from)) - kWallMargin);
    const int64_t toWall = naive(definition->wallClockAt(to)) + kWallMargin;
    if (definition->isDate()) fromWall.hour = fromWall.minute = fromWall.second = 0;
    for (const std::string& text : definition->recurrenceRules) {
        icalerror_clear_errno();
        // An interval beyond libical's short is read as 1 there, and kept here for the day arithmetic.
        const int64_t interval = intervalOf(text);
        const bool wideInterval = interval > std::numeric_limits<short>::max();
        icalrecurrencetype rule =
            icalrecurrencetype_from_string(wideInterval ? withIntervalOne(text).c_str() : text.c_str());
        const bool valid = rule.freq != ICAL_NO_RECURRENCE && icalerrno == ICAL_NO_ERROR &&
                           recurrenceRuleFault(text).empty();
        const bool readable = valid && !namesNoRealDay(rule);
        icalerror_clear_errno();
        if (!valid) series.ignoredRules.push_back(text);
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
            SimpleRecurrenceRule simple(rule, interval, definition->start, definition->isDate());
            if (simple.applies()) {
                simple.forEach(naive(fromWall), toWall, accept, runaway);
            } else if (wideInterval) {
                // An interval libical cannot hold, in a shape only libical iterates.
                series.ignoredRules.push_back(text);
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
    std::vector<LaterChange> laterChanges;
    for (const ChangedInstance& changed : changedInstances) {
        const auto instant = instantOfRecurrenceId(changed.id, *definition);
        if (!instant) continue;
        removed.push_back(*instant);
        const Value* movedTo = changed.laterOnes ? changed.laterOnes->find(keys::dtstart) : nullptr;
        if (!movedTo || !movedTo->isDateTime()) continue;
        const CivilDateTime was = definition->wallClockAt(*instant);
        const CivilDateTime is = definition->wallClockAt(movedTo->micros());
        laterChanges.push_back(
            {*instant, movedTo->micros() - *instant,
             daysFromCivil(is.year, is.month, is.day) - daysFromCivil(was.year, was.month, was.day),
             changed.laterOnes, lengthOf(*changed.laterOnes, *definition)});
    }
    std::sort(removed.begin(), removed.end());
    std::stable_sort(laterChanges.begin(), laterChanges.end(),
                     [](const LaterChange& a, const LaterChange& b) { return a.from < b.from; });
    // A date-only EXDATE takes out every occurrence on that day of the series' zone.
    const std::vector<int64_t>& excludedDays = definition->excludedDays;
    std::erase_if(starts, [&](const Start& s) {
        return std::binary_search(removed.begin(), removed.end(), s.instant) ||
               (!excludedDays.empty() &&
                std::binary_search(excludedDays.begin(), excludedDays.end(),
                                   daysFromCivil(s.wall.year, s.wall.month, s.wall.day)));
    });
    if (starts.size() > kMaxOccurrences) {
        starts.resize(kMaxOccurrences);
        series.capped = true;
    }

    // An occurrence's end may be beyond what 64-bit microseconds hold: it then has no end rather than one
    // wrapped round.
    const Length masterLength = lengthOf(master, *definition);
    series.occurrences.reserve(starts.size());
    for (const Start& s : starts) {
        char idBuffer[24];
        const std::string_view id = arena->store(writeRecurrenceId(s.wall, definition->form, idBuffer));
        // The last changed instance before this occurrence that stands for the later ones, if any.
        const auto after = std::upper_bound(laterChanges.begin(), laterChanges.end(), s.instant,
                                            [](int64_t at, const LaterChange& c) { return at < c.from; });
        const LaterChange* change = after == laterChanges.begin() ? nullptr : &*std::prev(after);
        const EventRecord& source = change ? *change->record : master;
        const Length& length = change ? change->length : masterLength;
        int64_t startInstant = s.instant;
        CivilDateTime startWall = s.wall;
        if (change && definition->isDate()) {
            const int64_t day = daysFromCivil(s.wall.year, s.wall.month, s.wall.day) + change->movedDays;
            if (day <= -kLastWholeDay || day >= kLastWholeDay) continue;
            civilFromDays(day, startWall.year, startWall.month, startWall.day);
            startInstant = definition->instantOf(startWall);
        } else if (change && __builtin_add_overflow(s.instant, change->moved, &startInstant)) {
            continue;
        }
        Occurrence& occurrence = series.occurrences.emplace_back();
        occurrence.source = &source;
        occurrence.start = startInstant;
        occurrence.recurrenceIdText = id.data();
        occurrence.recurrenceIdSize = static_cast<uint16_t>(id.size());
        occurrence.endKind = length.hasEnd ? Occurrence::End::None : Occurrence::End::Source;
        if (length.declared) {
            // Whole days on the wall clock of the series' zone, then the exact time.
            const int64_t endDay =
                daysFromCivil(startWall.year, startWall.month, startWall.day) + length.declared->days;
            int64_t end = 0;
            if (endDay > -kLastWholeDay && endDay < kLastWholeDay) {
                CivilDateTime endWall = startWall;
                civilFromDays(endDay, endWall.year, endWall.month, endWall.day);
                if (!__builtin_add_overflow(definition->instantOf(endWall), length.declared->micros, &end) &&
                    end <= kLatestWritableInstant) {
                    occurrence.end = end;
                    occurrence.endKind = Occurrence::End::At;
                }
            }
        } else if (length.hasEnd && definition->isDate()) {
            const int64_t endDay =
                daysFromCivil(startWall.year, startWall.month, startWall.day) + length.days;
            if (endDay > -kLastWholeDay && endDay < kLastWholeDay) {
                CivilDateTime endWall = startWall;
                civilFromDays(endDay, endWall.year, endWall.month, endWall.day);
                occurrence.end = definition->instantOf(endWall);
                occurrence.endKind = Occurrence::End::At;
            }
        } else if (length.hasEnd && !__builtin_add_overflow(startInstant, length.micros, &occurrence.end)) {
            occurrence.endKind = Occurrence::End::At;
        }
    }
    return series;
}

}  // namespace zentrova
