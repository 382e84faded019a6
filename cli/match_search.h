#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zentrova/row_search.h"
#include "zentrova/work_session.h"

namespace zentrova::cli {

// The --match conditions over the columns to be written. FIELD=REGEX when the part before "=" names a
// column; a field the inputs hold that is not written is an error rather than a silent plain-text search.
// `patterns` gets the conditions that are expressions, in the order the search holds them.
std::optional<RowSearch> searchOfMatches(const std::vector<std::string>& matches, const GridRows& rows,
                                         const Workspace& logic, std::vector<std::string>& patterns,
                                         std::string& error);

}  // namespace zentrova::cli
