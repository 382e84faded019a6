#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/summary_options.h"

namespace zentrova {

// A computed summary: a table of groups (rows) by second-dimension groups (columns), with totals. Plain
// values, no references into the rows it came from, so it can be handed from a worker to the screen and
// kept after the rows are gone.
//
// With one dimension there is exactly one column, labelled with the measure ("Hours" or "Events"). With two,
// the columns are the second dimension's groups. Rows and columns of a period dimension run in time order
// and include the empty periods between the first and the last; other groups run in label order (case
// folded), the group of rows without a value ("(no category)" and the like) last.
//
// Totals follow the counting rules over the total's own group, so they need not be the sum of their cells:
// with overlapping time counted once, two calendars' meetings at the same hour give one hour in the row's
// total; an event in two categories (or with two attendees) is counted once in a total. `totalsAreSums`
// says whether every total equals the sum of its cells.
struct SummaryTable {
    SummaryOptions options;            // what the table was computed with
    std::string rowDimensionLabel;     // "Week"
    std::string columnDimensionLabel;  // "Calendar"; the measure's label with one dimension
    std::vector<std::string> rowLabels;
    std::vector<std::string> columnLabels;
    // For a period dimension, the instant each row's (column's) period begins in the display zone; empty
    // otherwise. Charts place their bars by these.
    std::vector<int64_t> rowPeriodStarts;
    std::vector<int64_t> columnPeriodStarts;
    std::vector<double> values;  // row-major, rowLabels.size() * columnLabels.size(); hours or counts
    std::vector<double> rowTotals;
    std::vector<double> columnTotals;
    double grandTotal = 0;
    bool totalsAreSums = true;
    // One-line notes for the reader, in a fixed order (recurring events counted once, events left out
    // because of the rules or their times, totals that are not sums).
    std::vector<std::string> notes;
    // How many rows counted at least once, and how many the rules left out.
    size_t countedEvents = 0;
    size_t leftOutEvents = 0;

    size_t rowCount() const { return rowLabels.size(); }
    size_t columnCount() const { return columnLabels.size(); }
    bool empty() const { return rowLabels.empty(); }
    double value(size_t row, size_t column) const { return values[row * columnLabels.size() + column]; }
    bool hasSecondDimension() const { return options.thenBy.has_value(); }
    // "Total", the label of the totals row and column.
    static constexpr const char* kTotalLabel = "Total";
};

}  // namespace zentrova
