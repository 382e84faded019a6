/*
 * Works out when an event ends if it states a duration instead of an end. declaredDuration prefers
 * the one in the record's detail and falls back to parsing the "duration" text; declaredEnd adds
 * it to the start.
 */
#include "zentrova/declared_end.h"

#include "zentrova/zone_registry.h"

namespace zentrova {

std::optional<NominalDuration> declaredDuration(const EventRecord& record) {
    if (const RecordDetail* detail = record.detail()) {
        if (auto duration = detail->declaredDuration()) return duration;
    }
    const Value* value = record.find(keys::duration);
    if (!value || !value->isText()) return std::nullopt;
    return parseIcsNominalDuration(value->asText());
}

std::optional<int64_t> declaredEnd(const EventRecord& record, int64_t start) {
    const std::optional<NominalDuration> duration = declaredDuration(record);
    if (!duration) return std::nullopt;
    std::optional<int64_t> end;
    // Without days the span is plain elapsed time and needs no zone. A sum that overflows int64_t
    // leaves the end unset.
    if (duration->days == 0) {
        int64_t sum = 0;
        if (!__builtin_add_overflow(start, duration->micros, &sum)) end = sum;
    } else if (const RegisteredZone* zone = ZoneRegistry::find(record.startZone())) {
        end = addNominalDuration(start, *duration, zone->offsetSecondsAt);
    } else {
        const Value* raw = record.find(keys::dtstartRaw);
        // With no registered zone, the raw start decides: "20240105T090000Z" counts days at offset
        // 0, while one without the Z uses the machine's local rules.
        const bool utc = raw && raw->isText() && !raw->asText().empty() &&
                         (raw->asText().back() == 'Z' || raw->asText().back() == 'z');
        if (utc) {
            end = addNominalDuration(start, *duration, [](int64_t) { return 0; });
        } else {
            const std::shared_ptr<const TimeZoneRules> local = TimeZoneRules::local();
            end = addNominalDuration(start, *duration,
                                     [&local](int64_t at) { return local->offsetSecondsAtUtc(at); });
        }
    }
    if (end && *end > kLatestWritableInstant) return std::nullopt;
    return end;
}

}  // namespace zentrova
