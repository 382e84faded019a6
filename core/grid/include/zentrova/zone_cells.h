#pragma once

#include <string>

#include "zentrova/grid_row.h"
#include "zentrova/zone_fields.h"

namespace zentrova {

// A zone column's cell of a row (an occurrence counts from its own start):
// - Start (UTC), End (UTC): "2024-03-10T08:00:00Z"; a date without a time stays a date ("2024-03-10");
// - Start Zone: the TZID as written, else "UTC", "floating" or "date";
// - Resolved Zone: the zone the start was read in (the local zone for a floating time);
// - Zone Source: how the TZID was read;
// - UTC Offset: the offset at the start, "+01:00".
// Empty when the row has no start (or, for End (UTC), no end); a start the calendar store gave as an
// instant has only its UTC columns.
std::string zoneCellText(ZoneField field, const GridRow& row);

}  // namespace zentrova
