#pragma once

#include <string>
#include <string_view>

#include "zentrova/export_options.h"

namespace zentrova {

// One CSV field as the writer puts it between delimiters: a cell that a spreadsheet would run as a formula
// gets a leading "'" (with protectFormulas), line breaks become spaces (with stripLinebreaks), quotes are
// doubled, and the field is enclosed in quotes when the options ask for it or its text needs them (a quote,
// a line break or the delimiter). Defined beside the CSV writer, whose lines follow the same rule.
std::string csvCell(std::string_view text, const CsvOptions& options);

}  // namespace zentrova
