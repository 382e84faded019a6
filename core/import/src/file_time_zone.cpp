#include "file_time_zone.h"

#include <libical/ical.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "zentrova/c_locale_scope.h"

namespace zentrova {

namespace {

// Zone rules recur once or twice a year; this many rules cover any real definition, also one with its
// history.
constexpr int kMaxRules = 16;

size_t entries(const short* list, size_t size) {
    size_t n = 0;
    while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

// A rule of the shape zones use: yearly, on one day (a weekday of a month, or that weekday within some days
// of the month). libical expands a rule occurrence by occurrence up to the year asked for, so any other rule
// (every second, every day of the year) could keep it busy for minutes.
bool isZoneRule(const icalrecurrencetype& rule) {
    if (rule.freq != ICAL_YEARLY_RECURRENCE) return false;
    const size_t days = entries(rule.by_day, ICAL_BY_DAY_SIZE);
    const size_t monthDays = entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    return entries(rule.by_month, ICAL_BY_MONTH_SIZE) <= 1 && days <= 1 && (monthDays <= 1 || days == 1) &&
           entries(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) <= 1 &&
           entries(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) <= 1 &&
           entries(rule.by_hour, ICAL_BY_HOUR_SIZE) <= 1 &&
           entries(rule.by_minute, ICAL_BY_MINUTE_SIZE) <= 1 &&
           entries(rule.by_second, ICAL_BY_SECOND_SIZE) <= 1;
}

// Whether libical can evaluate the block: at least one observance with an offset (without one it would read
// every time as UTC), and only rules of the shape zones use.
bool isEvaluable(icalcomponent* zone) {
    bool offset = false;
    int rules = 0;
    for (const icalcomponent_kind kind : {ICAL_XSTANDARD_COMPONENT, ICAL_XDAYLIGHT_COMPONENT}) {
        for (icalcomponent* part = icalcomponent_get_first_component(zone, kind); part;
             part = icalcomponent_get_next_component(zone, kind)) {
            if (icalcomponent_get_first_property(part, ICAL_TZOFFSETTO_PROPERTY)) offset = true;
            for (icalproperty* rrule = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); rrule;
                 rrule = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
                if (++rules > kMaxRules || !isZoneRule(icalproperty_get_rrule(rrule))) return false;
            }
        }
    }
    return offset;
}

}  // namespace

std::unique_ptr<FileTimeZone> FileTimeZone::fromDefinition(std::string_view vtimezoneText) {
    // libical's parser and its lazily built shared state (the UTC zone, the expansion bounds) are not safe
    // to use from two threads at once; the halves of a file may both meet a zone the file defines. The first
    // offset asked under the lock builds that state, so later offsets of distinct zones run side by side.
    static std::mutex libicalMutex;
    const std::lock_guard lock(libicalMutex);
    const CLocaleScope cLocale;  // libical matches "begin:vtimezone" with strcasecmp
    const std::string text(vtimezoneText);
    icalcomponent* component = icalparser_parse_string(text.c_str());
    if (!component) return nullptr;
    if (icalcomponent_isa(component) != ICAL_VTIMEZONE_COMPONENT || !isEvaluable(component)) {
        icalcomponent_free(component);
        return nullptr;
    }
    icaltimezone* zone = icaltimezone_new();
    if (!zone) {
        icalcomponent_free(component);
        return nullptr;
    }
    if (!icaltimezone_set_component(zone, component)) {  // no TZID; the component is still ours
        icalcomponent_free(component);
        icaltimezone_free(zone, 1);
        return nullptr;
    }
    std::unique_ptr<FileTimeZone> result(new FileTimeZone(zone));
    static_cast<void>(result->_offsetSecondsAtUtc(0));
    return result;
}

FileTimeZone::~FileTimeZone() {
    icaltimezone_free(_zone, 1);
}

int32_t FileTimeZone::_offsetSecondsAtUtc(int64_t utcMicros) const {
    CivilDateTime civil = civilFromUtcMicros(utcMicros);
    // libical counts years from 1 and expands a zone's rules year by year up to the one asked for.
    civil.year = std::clamp<int64_t>(civil.year, 1, 9999);
    icaltimetype time = icaltime_null_time();
    time.year = static_cast<int>(civil.year);
    time.month = civil.month;
    time.day = civil.day;
    time.hour = civil.hour;
    time.minute = civil.minute;
    time.second = civil.second;
    time.zone = icaltimezone_get_utc_timezone();
    return icaltimezone_get_utc_offset_of_utc_time(_zone, &time, nullptr);
}

int64_t FileTimeZone::fromCivil(const CivilDateTime& civil) const {
    const int64_t wall = utcMicrosFromCivil(civil);
    // The offsets a day either side of the time: they differ only around a transition.
    const int32_t before = _offsetSecondsAtUtc(wall - kMicrosPerDay);
    const int32_t after = _offsetSecondsAtUtc(wall + kMicrosPerDay);
    const int64_t withBefore = wall - int64_t{before} * kMicrosPerSecond;
    if (before == after || _offsetSecondsAtUtc(withBefore) == before) return withBefore;
    const int64_t withAfter = wall - int64_t{after} * kMicrosPerSecond;
    if (_offsetSecondsAtUtc(withAfter) == after) return withAfter;
    return withBefore;  // in the gap
}

CivilDateTime FileTimeZone::toCivil(int64_t utcMicros) const {
    return civilFromUtcMicros(utcMicros + int64_t{_offsetSecondsAtUtc(utcMicros)} * kMicrosPerSecond);
}

}  // namespace zentrova
