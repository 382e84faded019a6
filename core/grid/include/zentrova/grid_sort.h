#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zentrova/grid_rows.h"

namespace zentrova {

// The grid's view order when sorted by one column: row indices of the grid's rows ordered by the column's
// cell texts, compared by UTF-16 code units (case-sensitive, no locale rules, so "Zoo" comes before "apple").
// Descending reverses the comparison. The sort is stable in both directions: rows with equal texts keep
// their construction order. The rows themselves are never reordered; writers read it as built.
//
// Every row has a cell for every column; a record without the key has the empty cell, which sorts before
// every other text when ascending and after every other when descending.
//
// `cancelled`, when given, is looked at between blocks of rows: once it is set, the sort stops and returns
// an empty order.
std::vector<uint32_t> sortedRowOrder(const GridRows& source, size_t column, bool ascending,
                                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace zentrova
