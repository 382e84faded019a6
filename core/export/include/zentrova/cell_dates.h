#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zentrova/date_time.h"

namespace zentrova {

// How the workbook writer reads the dates in cell texts.

// The date a cell text reads as (ISO 8601, or month/day/year and day/month/year with "/" or "-"; seconds
// kept, fractions dropped), else nullopt.
std::optional<CivilDateTime> readCellDate(std::string_view text);

// A cell as the workbook writes it: a date-time when `date` is set, else the text.
struct WorkbookCell {
    std::optional<CivilDateTime> date;
    std::string_view text;
};
// A date-time cell when the text reads as a date a worksheet can hold (years 1900 to 9999), otherwise a
// text cell.
WorkbookCell workbookCell(std::string_view text);

// "yyyy-MM-dd HH:mm".
std::string iso8601Minutes(const CivilDateTime& dateTime);

}  // namespace zentrova
