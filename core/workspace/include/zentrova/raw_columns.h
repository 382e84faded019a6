#pragma once

#include <vector>

#include "zentrova/field_key.h"
#include "zentrova/grid_row.h"

namespace zentrova {

// The column keys of the shown rows: every key any of them holds, lower-cased, each once, in column order.
// The view's rebuild takes its columns from here.
std::vector<FieldKey> rawColumnsOf(const std::vector<GridRow>& rows);

}  // namespace zentrova
