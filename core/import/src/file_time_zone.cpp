#include "file_time_zone.h"

#include <libical/ical.h>

#include <algorithm>
#include <string>

namespace zentrova {

namespace {

// Whether the block has an observance with an offset; without one libical would read every time as UTC.
bool hasObservance(icalcomponent* zone) {
    for (const icalcomponent_kind kind : {ICAL_XSTANDARD_COMPONENT, ICAL_XDAYLIGHT_COMPONENT}) {
        for (icalcomponent* part = icalcomponent_get_first_component(zone, kind); part;
             part = icalcomponent_get_next_component(zone, kind)) {
            if (icalcomponent_get_first_property(part, ICAL_TZOFFSETTO_PROPERTY)) return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<FileTimeZone> FileTimeZone::fromDefinition(std::string_view vtimezoneText) {
    const std::string text(vtimezoneText);
    icalcomponent* component = icalparser_parse_string(text.c_str());
    if (!component) return nullptr;
    if (icalcomponent_isa(component) != ICAL_VTIMEZONE_COMPONENT || !hasObservance(component)) {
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
    return std::unique_ptr<FileTimeZone>(new FileTimeZone(zone));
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

}  // namespace zentrova
