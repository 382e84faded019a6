/*
 * Converts between wall-clock times and instants in the series' own zone: UTC needs no zone
 * object, file takes precedence over rules, and otherwise rules must be set.
 */
#include "recurrence_definition.h"

#include "file_time_zone.h"

namespace zentrova {

int64_t RecurrenceDefinition::instantOf(const CivilDateTime& wall) const {
    if (form == StartForm::Utc) return utcMicrosFromCivil(wall);
    if (file) return file->fromCivil(wall);
    return rules->fromCivil(wall);
}

CivilDateTime RecurrenceDefinition::wallClockAt(int64_t utcMicros) const {
    if (form == StartForm::Utc) return civilFromUtcMicros(utcMicros);
    if (file) return file->toCivil(utcMicros);
    return rules->toCivil(utcMicros);
}

}  // namespace zentrova
