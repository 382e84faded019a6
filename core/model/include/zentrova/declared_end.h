#pragma once

#include <cstdint>
#include <optional>

#include "zentrova/date_time.h"
#include "zentrova/event_record.h"

namespace zentrova {

// The length an event declares with DURATION instead of an end: from the reader's detail when it kept one,
// else from a "duration" entry that still holds the file's text ("PT1H30M", "P1D").
std::optional<NominalDuration> declaredDuration(const EventRecord& record);

// The end of an event that gives DTSTART and DURATION instead of DTEND, for a start of the record's (its own,
// or one occurrence's): days and weeks are calendar days in the zone the start was written in (a floating
// time or a date in the local zone, a UTC time in UTC), hours, minutes and seconds elapsed time. nullopt
// without a declared duration, and for an end that no date-time can be written as (after the year 9999),
// which is unreadable as any bad date is.
std::optional<int64_t> declaredEnd(const EventRecord& record, int64_t start);

}  // namespace zentrova
