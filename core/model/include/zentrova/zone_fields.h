#pragma once

#include <cstdint>

namespace zentrova {

// The columns that tell in which zone an event's times were read (their keys and names are in
// computedColumns). No record holds them: the grid makes their cells from the row's times and the zone its
// record names (EventRecord::startZone()).
enum class ZoneField : uint8_t { None, StartUtc, EndUtc, StartZone, ResolvedZone, Source, UtcOffset };

}  // namespace zentrova
