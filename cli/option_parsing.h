#pragma once

// Reading the values the options carry; the run reads some of them again once the inputs are known.

#include <cstdint>
#include <string>
#include <vector>

#include "zentrova/export_options.h"

namespace zentrova::cli {

// A comma-separated list without its blanks and empty items.
std::vector<std::string> splitList(const std::string& text);

// A YYYY-MM-DD day that exists.
bool parseDay(const std::string& text, int64_t& y, int& m, int& d);

// The format from the output's extension, as --help describes it.
ExportFormat formatForOutput(const std::string& output);

}  // namespace zentrova::cli
