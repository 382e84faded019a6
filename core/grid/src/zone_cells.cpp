/*
 * Produces the text of the cells that describe an event's time zone: start and end in UTC, the
 * zone as written and as resolved, its source and the offset. startForm first classifies how the
 * start time was given, and zoneCellText then picks the text for the requested field from that
 * form. A field that has no meaning for the form gives an empty cell.
 */
#include "zentrova/zone_cells.h"

#include <cstdio>
#include <cstdlib>

#include "zentrova/date_time.h"
#include "zentrova/zone_registry.h"

namespace zentrova {

namespace {

enum class StartForm { None, Zoned, Utc, Floating, Date, Instant };

// The order of the tests decides: an all-day event is a Date even if it names a registered zone,
// and a registered zone outweighs a trailing Z in the raw text. zone is set before any test, so it
// may be non-null for other forms; only Zoned guarantees it.
StartForm startForm(const GridRow& row, const RegisteredZone*& zone) {
    const EventRecord& record = row.record();
    zone = ZoneRegistry::find(record.startZone());
    const std::optional<Value> start = row.find(keys::dtstart);
    if (!start || !start->isDateTime()) return StartForm::None;
    const Value* allday = record.find(keys::allday);
    if (allday && allday->isFlag() && allday->flagValue()) return StartForm::Date;
    if (zone) return StartForm::Zoned;
    const Value* raw = record.find(keys::dtstartRaw);
    const std::string_view text = raw && raw->isText() ? raw->asText() : std::string_view();
    // Times without a raw text come from the calendar store, which gives instants and keeps their zone.
    if (text.empty()) return StartForm::Instant;
    if (text.back() == 'Z' || text.back() == 'z') return StartForm::Utc;
    return StartForm::Floating;
}

std::string utcText(int64_t micros, bool date) {
    char buf[40];
    if (date) {
        // A date must not be taken from the UTC time: where local time is two hours ahead,
        // midnight is 22:00 UTC on the day before, and the cell would show the wrong day.
        const CivilDateTime c = toLocalCivil(micros);
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
    } else {
        const CivilDateTime c = civilFromUtcMicros(micros);
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(c.year),
                      c.month, c.day, c.hour, c.minute, c.second);
    }
    return buf;
}

std::string offsetText(int32_t seconds) {
    char buf[16];
    // The sign is written separately, so the division works on the absolute value: -12600 seconds
    // are 210 minutes and give "-03:30". Leftover seconds are dropped.
    const int32_t minutes = std::abs(seconds) / 60;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return buf;
}

}  // namespace

std::string zoneCellText(ZoneField field, const GridRow& row) {
    const RegisteredZone* zone = nullptr;
    const StartForm form = startForm(row, zone);
    if (form == StartForm::None) return {};
    // Dereferencing is sound here because any form but None means that dtstart exists and is a
    // date-time.
    const int64_t start = row.find(keys::dtstart)->micros();
    switch (field) {
        case ZoneField::None:
            return {};
        case ZoneField::StartUtc:
            return utcText(start, form == StartForm::Date);
        case ZoneField::EndUtc: {
            const std::optional<Value> end = row.find(keys::dtend);
            if (!end || !end->isDateTime()) return {};
            // The end follows the form of the start, so an all-day event shows both as plain
            // dates.
            return utcText(end->micros(), form == StartForm::Date);
        }
        case ZoneField::StartZone:
            switch (form) {
                case StartForm::Zoned:
                    return zone->written;
                case StartForm::Utc:
                    return "UTC";
                case StartForm::Floating:
                    return "floating";
                case StartForm::Date:
                    return "date";
                // An Instant has a known UTC time but no known zone, so the UTC fields are filled
                // and the zone fields stay empty.
                default:
                    return {};
            }
        case ZoneField::ResolvedZone:
            if (form == StartForm::Zoned) return zone->resolved;
            if (form == StartForm::Utc) return "UTC";
            if (form == StartForm::Floating) return TimeZoneRules::local()->id();
            return {};
        case ZoneField::Source:
            return form == StartForm::Zoned ? std::string(zoneSourceText(zone->source)) : std::string();
        case ZoneField::UtcOffset:
            // The offset is the one in force at the start, so a zone with summer time can give
            // different offsets for two events.
            if (form == StartForm::Zoned) return offsetText(zone->offsetSecondsAt(start));
            if (form == StartForm::Utc) return "+00:00";
            if (form == StartForm::Floating)
                return offsetText(TimeZoneRules::local()->offsetSecondsAtUtc(start));
            return {};
    }
    return {};
}

}  // namespace zentrova
