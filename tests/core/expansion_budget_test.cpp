// The memory budget of expanded tables: the occurrences of the series are bounded from their rules before
// anything is expanded, and a table that would need more than is free is refused in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "recording_feedback.h"
#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/ics_parser.h"
#include "zentrova/occurrence_bound.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
#include "zentrova/work_session.h"
#include "zentrova/worker.h"

namespace zentrova {
namespace {

using testing::LocalZone;
using testing::LogCapture;
using testing::utc;

std::string series(size_t count, std::string_view lines) {
    std::string ics = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Cal\r\n";
    for (size_t i = 0; i < count; ++i) {
        ics += "BEGIN:VEVENT\r\nUID:s" + std::to_string(i) + "\r\nSUMMARY:Sync\r\n" + std::string(lines) +
               "END:VEVENT\r\n";
    }
    return ics + "END:VCALENDAR\r\n";
}

struct BoundCase {
    const char* name;
    const char* lines;
};

class OccurrenceBound : public ::testing::TestWithParam<BoundCase> {};

// Never fewer than the expansion gives (the estimate must not let a table through that cannot fit), and
// not so many more that an ordinary table is refused.
TEST_P(OccurrenceBound, IsAtLeastWhatTheExpansionGivesAndNotFarMore) {
    LocalZone zone("Europe/Berlin");
    LogCapture quiet;
    const std::vector<EventRecord> records = IcsParser().parse(series(1, GetParam().lines));
    ASSERT_EQ(records.size(), 1u);
    const int64_t from = utc(2020, 1, 1);
    const int64_t to = utc(2026, 12, 31, 23, 59);
    const size_t actual = RecurrenceExpander::expand(records[0], from, to, {}, std::make_shared<TextArena>())
                              .occurrences.size();
    const size_t bound = occurrenceBound(records[0], from, to);
    EXPECT_GE(bound, actual);
    EXPECT_LE(bound, 2 * actual + 25);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OccurrenceBound,
    ::testing::Values(
        BoundCase{"Daily", "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY\r\n"},
        BoundCase{"DailyFromBeforeTheWindow", "DTSTART:20000101T090000Z\r\nRRULE:FREQ=DAILY;INTERVAL=3\r\n"},
        BoundCase{"Count", "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"},
        BoundCase{"UntilInTheWindow",
                  "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;UNTIL=20240315T000000Z\r\n"},
        BoundCase{"UntilBeforeTheWindow", "DTSTART:20180101T090000Z\r\nRRULE:FREQ=DAILY;UNTIL=20190101\r\n"},
        BoundCase{"WeekDays",
                  "DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n"},
        BoundCase{"MonthDays", "DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=1,15\r\n"},
        BoundCase{"NthWeekday", "DTSTART:20240101T090000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU\r\n"},
        BoundCase{"MonthsAndWeekdays",
                  "DTSTART:20240101T090000Z\r\nRRULE:FREQ=YEARLY;BYMONTH=1,7;BYDAY=MO\r\n"},
        BoundCase{"HoursOfADay", "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;BYHOUR=9,13,17\r\n"},
        BoundCase{"DaysOfOneMonth", "DTSTART:20000101T090000Z\r\nRRULE:FREQ=DAILY;BYMONTH=2\r\n"},
        BoundCase{"MondayHours", "DTSTART:20000103T090000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=4;BYDAY=MO\r\n"},
        BoundCase{"FirstOfTheMonth", "DTSTART:20000101T090000Z\r\nRRULE:FREQ=DAILY;BYMONTHDAY=1\r\n"},
        BoundCase{"CutAtTheCap", "DTSTART:20240101T090000Z\r\nRRULE:FREQ=MINUTELY\r\n"},
        BoundCase{"ExtraDates", "DTSTART:20240101T090000Z\r\nRDATE:20240201T090000Z,20240301T090000Z\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// 1,500 series of a minute each, cut at 10,000 occurrences: 15 million rows, 1.44 GB.
std::string minutely() {
    return series(1500, "DTSTART:20240101T000000Z\r\nRRULE:FREQ=MINUTELY\r\n");
}

constexpr char kRefusal[] =
    "The table would need 1.5 GB of memory, more than this computer has free; choose fewer calendars or a "
    "shorter time frame.";

TEST(ExpansionBudget, ATableThatCannotFitIsRefusedBeforeAnythingIsExpanded) {
    LocalZone zone("Europe/Berlin");
    LogCapture quiet;
    WorkSession view;
    view.freeMemory = [] { return std::optional<uint64_t>(1'000'000'000); };
    Workspace& w = view.workspace();
    w.addRecords(IcsParser().parse(minutely()));
    w.updateCalendarsFromEvents();
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.startDate = utc(2024, 1, 1); });
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.endDate = utc(2024, 12, 31); });
    view.rebuild();
    ASSERT_EQ(view.tableRefusal, "");
    ASSERT_EQ(view.snapshot()->rows->rowCount(), 1500u);

    // The window's way: no card and no expansion, the refusal instead of the table.
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
    InlineWorker worker;
    testing::RecordingFeedback feedback;
    view.rebuildInBackground(worker, feedback);
    EXPECT_TRUE(feedback.seen.empty());
    EXPECT_EQ(view.tableRefusal, kRefusal);
    EXPECT_TRUE(view.snapshot()->rows->empty());
    EXPECT_EQ(w.importedEvents().size(), 1500u);
    // The rebuild without a worker (the command line) says the same.
    view.rebuild();
    EXPECT_EQ(view.tableRefusal, kRefusal);

    // Fewer calendars or a shorter time frame, and it fits.
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.endDate = utc(2024, 1, 1, 0, 1); });
    view.freeMemory = [] { return std::optional<uint64_t>(1'000'000'000); };
    view.rebuildInBackground(worker, feedback);
    EXPECT_EQ(view.tableRefusal, "");
    EXPECT_EQ(view.snapshot()->rows->rowCount(), 3000u);  // 00:00 and 00:01 of each series
}

TEST(ExpansionBudget, WithoutAFigureForFreeMemoryNothingIsRefused) {
    LocalZone zone("Europe/Berlin");
    LogCapture quiet;
    WorkSession view;
    view.freeMemory = [] { return std::optional<uint64_t>(); };
    Workspace& w = view.workspace();
    w.addRecords(IcsParser().parse(series(3, "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\n")));
    w.updateCalendarsFromEvents();
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
    view.rebuild();
    EXPECT_EQ(view.tableRefusal, "");
    EXPECT_EQ(view.snapshot()->rows->rowCount(), 15u);
}

}  // namespace
}  // namespace zentrova
