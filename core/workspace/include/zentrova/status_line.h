#pragma once

#include <cstddef>
#include <string>

namespace zentrova {

// What the grid's rows are, for the words the status line counts them in.
enum class RowUnit { Events, Occurrences, AttendeeRows };

// What the line below the grid says: "4 of 12 events shown · 2 calendars", then what the merge and the
// search have to add. Without a search every row is shown and the count stands alone ("12 events shown").
struct StatusCounts {
    size_t shown = 0;  // rows in the grid
    size_t total = 0;  // rows before the search
    RowUnit unit = RowUnit::Events;
    size_t calendars = 0;  // ticked calendars
    size_t merged = 0;     // duplicate rows left out
    bool searchActive = false;
    bool searching = false;  // a search is still running: the counts are those before it
    std::string query;       // the search as typed
};

std::string statusLineText(const StatusCounts& counts);

}  // namespace zentrova
