#include "zentrova/calendar_source.h"

#include <algorithm>

#include "zentrova/date_time.h"

namespace zentrova {

std::optional<int64_t> addLocalYears(int64_t micros, int years) {
    CivilDateTime c = toLocalCivil(micros);
    c.year += years;
    // Far beyond any calendar, and well inside what 64-bit microseconds hold.
    if (c.year < -200'000 || c.year > 200'000) return std::nullopt;
    c.day = std::min(c.day, daysInMonth(c.year, c.month));
    return fromLocalCivil(c);
}

InstantRange defaultCalendarRange(int64_t now) {
    return {addLocalYears(now, -30).value_or(now), addLocalYears(now, 1).value_or(now)};
}

}  // namespace zentrova
