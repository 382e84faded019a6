#pragma once

#include <atomic>
#include <optional>

#include "zentrova/date_time.h"
#include "zentrova/grid_rows.h"
#include "zentrova/summary_options.h"
#include "zentrova/summary_table.h"

namespace zentrova {

// Computes summaries of the rows the grid shows. The rows are read directly (start and end instants,
// calendar, title, categories, people, status), never through their formatted cells, so a summary of a few
// hundred thousand rows takes a fraction of a second; it reads only, so it may run on a worker while the
// screen keeps the same GridRows alive.
//
// Counting rules (each in SummaryOptions):
// - an event is a row: a record, or one occurrence of an expanded series. A series shown unexpanded counts
//   once, and the table says so in a note;
// - an event's time is split at every period boundary of the display zone (an overnight meeting gives hours
//   to two days); hours are elapsed time, so a day of a daylight-saving change has 23 or 25 hours;
// - an event without an end lasts its DURATION when the file gives one; otherwise a date-only start lasts
//   one day and a timed start none. An event that ends before it starts is left out and told in a note;
// - all-day events count allDayHours per day they cover in the Hours measure (none by default);
// - free, cancelled and declined events are left out as the options say;
// - with a frame (clipFrom, clipUntil) only what lies inside it counts, also of events that began before it
//   (a note says how many); no period outside it appears;
// - a group that holds an event is shown, with 0 when its hours are 0;
// - with roundMinutes each event's counted length is rounded up once, the rounding added to its last piece,
//   and overlapping time is added up.
// Each event's hours go into its cells as it is cut, so the memory grows with the rows and the cells, not
// with the days the events span.
//
// Labels are the values as written (trimmed, escapes decoded): the display texts of the grid would merge
// "SC36.05" with "Sc36.05".

class SummaryBuilder {
public:
    // The summary of `rows` in the display zone `zone`. `cancel`, when given, is polled now and then: once it
    // reads true the work stops and nullopt is returned.
    static std::optional<SummaryTable> build(const GridRows& rows, const SummaryOptions& options,
                                             const TimeZoneRules& zone,
                                             const std::atomic<bool>* cancel = nullptr);
    // The same in the machine's zone, never cancelled.
    static SummaryTable build(const GridRows& rows, const SummaryOptions& options);
};

}  // namespace zentrova
