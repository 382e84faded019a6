// Events that give DURATION instead of DTEND: the rows show the end the duration leads to, and the summary
// counts the same span. Days and weeks are calendar days in the start's zone (23 or 25 hours across a
// daylight-saving change), hours are elapsed time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/ics_parser.h"
#include "zentrova/summary_builder.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using testing::LocalZone;
using testing::LogCapture;
using testing::utc;

constexpr const char* kZone = "Europe/Berlin";

struct EndCase {
    const char* name;
    std::vector<std::string> lines;            // of one event named "E"
    std::vector<std::optional<int64_t>> ends;  // of its rows, expanded
    double hours;                              // of the event in the summary
};

class DeclaredEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DeclaredEnd, RowsAndSummaryEndWhereTheDurationLeads) {
    const EndCase& c = GetParam();
    LocalZone zone(kZone);
    LogCapture quiet;
    std::string text = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\nUID:e\r\nSUMMARY:E\r\n";
    for (const std::string& line : c.lines) text += line + "\r\n";
    text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    Workspace workspace;
    workspace.addRecords(IcsParser().parse(text));
    workspace.updateCalendarsFromEvents();
    testing::change(workspace, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
    auto shown = std::make_shared<const std::vector<GridRow>>(workspace.getFilteredEvents());

    std::vector<std::optional<int64_t>> ends;
    for (const GridRow& row : *shown) {
        const std::optional<Value> end = row.find(keys::dtend);
        ends.push_back(end && end->isDateTime() ? std::optional<int64_t>(end->micros()) : std::nullopt);
    }
    EXPECT_EQ(ends, c.ends);

    GridRows rows(shown, {keys::summary}, true, workspace.occurrenceOwners());
    SummaryOptions byDay;
    byDay.groupBy = SummaryDimension::Day;
    byDay.firstDayOfWeek = 1;
    byDay.allDayHours = 1;  // an hour per day, so that a date's days show
    const SummaryTable table = *SummaryBuilder::build(rows, byDay, *TimeZoneRules::find(kZone));
    double hours = 0;
    for (size_t r = 0; r < table.rowCount(); ++r) {
        hours += table.value(r, 0);
        // No day that no date-time can be written in.
        EXPECT_LT(table.rowLabels[r].size(), 11u) << table.rowLabels[r];
    }
    EXPECT_EQ(std::round(hours * 100) / 100, c.hours);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, DeclaredEnd,
    ::testing::Values(
        // The clocks go forward in Berlin on 31 March 2024 and in New York on 10 March 2024.
        EndCase{"DayInBerlinAcrossTheChange",
                {"DTSTART;TZID=Europe/Berlin:20240330T120000", "DURATION:P1D"},
                {utc(2024, 3, 31, 10)},
                23},
        EndCase{"DayAndHourInNewYorkAcrossTheChange",
                {"DTSTART;TZID=America/New_York:20240309T120000", "DURATION:P1DT1H"},
                {utc(2024, 3, 10, 17)},
                24},
        EndCase{
            "DayInUtcIs24Hours", {"DTSTART:20240330T120000Z", "DURATION:P1D"}, {utc(2024, 3, 31, 12)}, 24},
        // Floating times are local: a week across the autumn change is 169 hours.
        EndCase{"FloatingWeekAcrossTheAutumnChange",
                {"DTSTART:20241021T090000", "DURATION:P1W"},
                {utc(2024, 10, 28, 8)},
                169},
        // A day that ends at a time the change repeats takes its first occurrence; at a time it skips, the
        // offset before the change.
        EndCase{"EndAtARepeatedTime",
                {"DTSTART;TZID=Europe/Berlin:20241026T023000", "DURATION:P1D"},
                {utc(2024, 10, 27, 0, 30)},
                24},
        EndCase{"EndAtASkippedTime",
                {"DTSTART;TZID=Europe/Berlin:20240330T023000", "DURATION:P1D"},
                {utc(2024, 3, 31, 1, 30)},
                24},
        EndCase{"HoursAreElapsedTime",
                {"DTSTART;TZID=Europe/Berlin:20240330T220000", "DURATION:PT5H"},
                {utc(2024, 3, 31, 2)},
                5},
        EndCase{
            "DatesLastWholeDays", {"DTSTART;VALUE=DATE:20240330", "DURATION:P2D"}, {utc(2024, 3, 31, 22)}, 2},
        // Each occurrence of a series lasts its own calendar day.
        EndCase{"SeriesOccurrencesLastTheirOwnDays",
                {"DTSTART;TZID=Europe/Berlin:20240323T120000", "DURATION:P1D", "RRULE:FREQ=WEEKLY;COUNT=2"},
                {utc(2024, 3, 24, 11), utc(2024, 3, 31, 10)},
                47},
        // An end after 9999-12-31T23:59:59Z cannot be written: it is unknown, in the rows and the summary.
        EndCase{"AfterTheYear9999NoEnd", {"DTSTART:99991231T220000Z", "DURATION:PT5H"}, {std::nullopt}, 0}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrova
