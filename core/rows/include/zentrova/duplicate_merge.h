#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "zentrova/grid_row.h"

namespace zentrova {

// The shown rows with each event that several files, calendars or the store hold shown once. Rows are
// duplicates when they have the same UID and the same recurrence id (none counts as one value); a row
// without a UID is never merged. Of a group the row kept is the one with the highest SEQUENCE (none: 0),
// then the latest LAST-MODIFIED, then the latest DTSTAMP (a missing one is older than any), then the first;
// it stands where the group's first row stood. When the group came from more than one calendar, the row
// kept is a copy whose calendar name lists them all in the order found ("Work, Team").
struct MergedRows {
    std::vector<GridRow> rows;
    size_t merged = 0;  // rows left out
    // Keeps the copies alive; null when none was needed.
    std::shared_ptr<const void> owner;
};

MergedRows mergeDuplicateRows(const std::vector<GridRow>& rows);

}  // namespace zentrova
