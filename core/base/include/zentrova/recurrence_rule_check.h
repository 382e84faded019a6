#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

// Why a recurrence rule (an RRULE value as written) cannot be applied, in words ("UNTIL is not a date"),
// or the empty text when nothing in it is wrong: a missing or unknown FREQ, an UNTIL that names no real date
// or time in iCalendar's form, or an ordinal beyond what any period holds (a sixth Monday of a month, a
// 54th week). Such a rule can never give what it says, so it is not applied, and it is told.
std::string recurrenceRuleFault(std::string_view rule);

// The value of one part of a rule ("INTERVAL", "UNTIL"; `name` in upper case, the rule's in any case) as
// written, or nullopt when the rule has none.
std::optional<std::string_view> recurrenceRulePart(std::string_view rule, std::string_view name);

}  // namespace zentrova
