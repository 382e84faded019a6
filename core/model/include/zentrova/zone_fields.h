#pragma once

#include <array>
#include <cstdint>

#include "zentrova/field_key.h"

namespace zentrova {

// The columns that tell in which zone an event's times were read. No record holds them: the grid makes
// their cells from the row's times and the zone its record names (EventRecord::startZone()).
enum class ZoneField : uint8_t { None, StartUtc, EndUtc, StartZone, ResolvedZone, Source, UtcOffset };

// Their keys ("dtstart_utc", "dtend_utc", "start_zone", "resolved_zone", "zone_source", "utc_offset").
const std::array<FieldKey, 6>& zoneFieldKeys();
ZoneField zoneFieldOf(FieldKey key);

}  // namespace zentrova
