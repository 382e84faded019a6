#pragma once

#include <string>
#include <string_view>

namespace zentrova {

// A recurrence rule as an English sentence ("Every month on the second Tuesday"); the rule itself when its
// frequency is not daily, weekly, monthly or yearly.
std::string recurrenceSentence(std::string_view rule);

// "1" -> "first" ... "4" -> "fourth", "5th" ... "20th", "21st", "22nd"; "-1" -> "last", "-2" -> "second to
// last". Text that is not a whole number counts as 1.
std::string ordinalWord(std::string_view position);

// "MO" -> "Monday" ... "SU" -> "Sunday"; any other code is returned unchanged.
std::string weekdayName(std::string_view code);

}  // namespace zentrova
