// Hours and counts of the shown rows, through the same import and filter as the grid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/attendee_response.h"
#include "zentrova/ics_parser.h"
#include "zentrova/summary_builder.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::LocalZone;
using testing::LogCapture;
using ::testing::Pair;

// The same name pins the local zone in Summary and picks the rules handed to the builder. The two
// must agree: times without a zone are read in the local one and cut into days by the other. The
// 23 and 25 hour days expected below also depend on this zone's clock changes.
constexpr const char* kZone = "Europe/Berlin";

// The events must already be whole VEVENT blocks ending in CRLF, as event() returns them, because
// they are joined without a separator. The name given here is the label that a summary by calendar
// is expected to show.
std::string calendar(std::string_view name, std::string_view events) {
    return "BEGIN:VCALENDAR\r\nX-WR-CALNAME:" + std::string(name) + "\r\n" + std::string(events) +
           "END:VCALENDAR\r\n";
}

// An event of the lines given; each line ends in CRLF here.
std::string event(std::string_view name, std::initializer_list<std::string_view> lines) {
    // The name serves as both UID and SUMMARY. Two blocks of the same name therefore belong to one
    // event, which is how the "Sync" block with a RECURRENCE-ID replaces an occurrence of the
    // "Sync" series. Unrelated events in one calendar need different names, as "Typo" and "Typo 2"
    // have.
    std::string out =
        "BEGIN:VEVENT\r\nUID:" + std::string(name) + "\r\nSUMMARY:" + std::string(name) + "\r\n";
    // Lines go in as given, without escaping, so a caller writes iCalendar escapes itself, as in
    // "Client\\, Inc.".
    for (std::string_view line : lines) out += std::string(line) + "\r\n";
    return out + "END:VEVENT\r\n";
}

// The files imported as the file import does, every calendar shown, and the summary of the shown rows in
// Berlin time (which the local zone is pinned to, so floating and date-only times read the same way).
class Summary {
public:
    // With expand left false, a recurring event stays one row and is counted once. The records go
    // in before the calendars are updated, since the calendars are drawn from the events.
    explicit Summary(std::initializer_list<std::string> files, bool expand = false) {
        for (const std::string& file : files) workspace.addRecords(IcsParser().parse(file));
        // A named object lasts to the end of the constructor, so it spans the calendar update and
        // the change of choices, but not the parsing above.
        LogCapture quiet;
        workspace.updateCalendarsFromEvents();
        testing::change(workspace, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = expand; });
    }
    // The options are taken by value, so filling in the first day of the week below leaves the
    // caller's copy alone and a test can go on changing and reusing it.
    SummaryTable of(SummaryOptions options) {
        LogCapture quiet;
        // The rows are fetched anew on each call. A test can therefore change the workspace's
        // choices after the import, and the next summary sees the change.
        auto shown = std::make_shared<const std::vector<GridRow>>(workspace.getFilteredEvents());
        GridRows rows(shown, {keys::summary}, true, workspace.occurrenceOwners());
        // A first day of 0 becomes 1, Monday, so tests that name no day expect ISO week labels
        // such as "2026-W02" whatever the locale of the machine. Tests that set 6 or 7 keep their
        // value.
        if (options.firstDayOfWeek == 0) options.firstDayOfWeek = 1;
        // The builder returns an optional that is empty after a cancel, as
        // CancelledBuildGivesNothing checks. No cancel flag is passed here, so the table is taken
        // straight out.
        return *SummaryBuilder::build(rows, options, *TimeZoneRules::find(kZone));
    }
    // Public so that tests can change the choices between summaries or take the filtered rows and
    // call the builder themselves.
    Workspace workspace;

private:
    // Members are built before the constructor's body runs, so the zone is already pinned when the
    // first file is parsed, and it stays pinned for as long as the Summary lives.
    LocalZone _zone{kZone};
};

// The rows of a one-dimension table as label -> value, hours rounded to the hundredth.
std::vector<std::pair<std::string, double>> column(const SummaryTable& table) {
    // Reads column 0 alone, so it suits tables without a second dimension. The rows keep the
    // table's order, which means that comparing the result also checks the sorting.
    std::vector<std::pair<std::string, double>> out;
    for (size_t r = 0; r < table.rowCount(); ++r)
        out.emplace_back(table.rowLabels[r], std::round(table.value(r, 0) * 100) / 100);
    // Rounding lets the expected values be written as short decimals: 10 minutes is 0.1666...
    // hours, times 100 rounds to 17, and 17 / 100 is the same double as the literal 0.17, so an
    // exact comparison holds.
    return out;
}

// The other options keep their defaults, and the cases below rely on them: overlaps are counted
// once, free events count, cancelled events and declined attendees are left out.
SummaryOptions by(SummaryDimension dimension, SummaryMeasure measure = SummaryMeasure::Hours) {
    SummaryOptions options;
    options.groupBy = dimension;
    options.measure = measure;
    return options;
}

// ---- The counting rules, each with hours worked out by hand ----------------------------------------------

struct RuleCase {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the suite
    // and made of letters, digits or underscores, without spaces.
    const char* name;
    // Each string is a complete VEVENT block; the test joins them in this order.
    std::vector<std::string> events;  // of one calendar "Work"
    SummaryOptions options;
    // Must list the whole table in row order: a missing, extra or misplaced row fails the case.
    std::vector<std::pair<std::string, double>> expected;
    // Left empty, this demands that the table has no notes at all, so a case whose rule produces a
    // note must spell out its full text.
    std::vector<std::string> notes = {};
    // Whether recurring events are expanded to their occurrences before the summary is built.
    bool expand = false;
};

// Takes and returns the options by value, so a case can be written as one expression inside the
// list of values. The change is a plain function pointer, so the lambdas passed here must not
// capture anything.
SummaryOptions with(SummaryOptions options, void (*change)(SummaryOptions&)) {
    change(options);
    return options;
}

// Holds no state: each case builds its own workspace, so nothing carries over from one rule to the
// next.
class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, HoursAsWorkedOutByHand) {
    const RuleCase& c = GetParam();
    std::string events;
    for (const auto& e : c.events) events += e;
    // Everything goes into one calendar, so a summary by calendar has the single row "Work" and
    // shows the total for the case.
    Summary summary({calendar("Work", events)}, c.expand);
    const SummaryTable table = summary.of(c.options);
    // Compares labels and hours in order, with exact equality on the rounded values.
    EXPECT_THAT(column(table), ElementsAreArray(c.expected));
    EXPECT_THAT(table.notes, ElementsAreArray(c.notes));
}

// These times have neither a Z nor a TZID, so they are floating and are read in the pinned local
// zone. 6 January 2026 is a Tuesday in ISO week 2.
const std::string kMorning = event("Standup", {"DTSTART:20260106T090000", "DTEND:20260106T100000"});
const std::string kOverlapping = event("Review", {"DTSTART:20260106T093000", "DTEND:20260106T110000"});
// Four hours in one event, two on either side of midnight; both days lie in the same week, so a
// summary by week keeps the four together.
const std::string kOvernight = event("Release", {"DTSTART:20260106T220000", "DTEND:20260107T020000"});

// Text groups are expected in label order, periods in date order, and the group for events without
// a match last. A DTEND date is exclusive, so 7 to 9 January covers the 7th and 8th. In
// ExpandedSeries the Mondays are 5, 12, 19 and 26 January: the 12th is taken out but its week
// stays as a row of 0, and the 19th counts the two hours of its replacement instead of the series'
// one. The lambda at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Summary, RuleTest,
    ::testing::Values(
        // 09:00-10:00 and 09:30-11:00: two hours of the day are taken, two and a half hours of meetings held.
        RuleCase{
            "OverlapCountedOnce", {kMorning, kOverlapping}, by(SummaryDimension::Calendar), {{"Work", 2.0}}},
        RuleCase{
            "OverlapSummed",
            {kMorning, kOverlapping},
            with(by(SummaryDimension::Calendar), [](SummaryOptions& o) { o.overlaps = OverlapRule::Sum; }),
            {{"Work", 2.5}}},
        // 22:00-02:00 gives two hours to each day.
        RuleCase{"AcrossMidnight",
                 {kOvernight},
                 by(SummaryDimension::Day),
                 {{"2026-01-06", 2}, {"2026-01-07", 2}}},
        // Sunday 4 January 22:00 to Monday 01:00: the ISO weeks 1 and 2 of 2026.
        RuleCase{"AcrossAWeekBoundary",
                 {event("Deploy", {"DTSTART:20260104T220000", "DTEND:20260105T010000"})},
                 by(SummaryDimension::Week),
                 {{"2026-W01", 2}, {"2026-W02", 1}}},
        // Midnight to midnight on the days the clocks change: 23 and 25 hours elapsed.
        RuleCase{"DaylightSavingDays",
                 {event("Spring", {"DTSTART:20260329T000000", "DTEND:20260330T000000"}),
                  event("Autumn", {"DTSTART:20261025T000000", "DTEND:20261026T000000"})},
                 by(SummaryDimension::EventName),
                 {{"Autumn", 25}, {"Spring", 23}}},
        RuleCase{"AllDayNotCountedInHours",
                 {kMorning, event("Holiday", {"DTSTART;VALUE=DATE:20260107", "DTEND;VALUE=DATE:20260109"})},
                 by(SummaryDimension::EventName),
                 {{"Standup", 1}},
                 {"1 all-day event is not counted in hours."}},
        // Two days of eight hours, the first of them shared with a one-day event (counted once).
        RuleCase{"AllDayEightHoursPerDay",
                 {event("Holiday", {"DTSTART;VALUE=DATE:20260107", "DTEND;VALUE=DATE:20260109"}),
                  event("Offsite", {"DTSTART;VALUE=DATE:20260107", "DTEND;VALUE=DATE:20260108"})},
                 with(by(SummaryDimension::Day), [](SummaryOptions& o) { o.allDayHours = 8; }),
                 {{"2026-01-07", 8}, {"2026-01-08", 8}}},
        RuleCase{
            "AllDayEventsStillCount",
            {event("Holiday", {"DTSTART;VALUE=DATE:20260107", "DTEND;VALUE=DATE:20260109"})},
            by(SummaryDimension::Day, SummaryMeasure::Events),
            {{"2026-01-07", 1}, {"2026-01-08", 1}},
            {"Totals count each event and each overlapping hour once, so they can be less than the sum of "
             "their cells."}},
        RuleCase{"FreeCountedByDefault",
                 {event("Focus", {"DTSTART:20260106T130000", "DTEND:20260106T150000", "TRANSP:TRANSPARENT"})},
                 by(SummaryDimension::Calendar),
                 {{"Work", 2}}},
        RuleCase{"FreeLeftOut",
                 {kMorning,
                  event("Focus", {"DTSTART:20260106T130000", "DTEND:20260106T150000", "TRANSP:TRANSPARENT"})},
                 with(by(SummaryDimension::Calendar), [](SummaryOptions& o) { o.leaveOutFree = true; }),
                 {{"Work", 1}},
                 {"1 event marked free was left out"}},
        RuleCase{"CancelledLeftOut",
                 {kMorning,
                  event("Offsite", {"DTSTART:20260106T130000", "DTEND:20260106T150000", "STATUS:CANCELLED"})},
                 by(SummaryDimension::Calendar),
                 {{"Work", 1}},
                 {"1 cancelled event was left out"}},
        RuleCase{"CancelledKept",
                 {kMorning,
                  event("Offsite", {"DTSTART:20260106T130000", "DTEND:20260106T150000", "STATUS:CANCELLED"})},
                 with(by(SummaryDimension::Calendar), [](SummaryOptions& o) { o.leaveOutCancelled = false; }),
                 {{"Work", 3}}},
        // DURATION instead of an end; without either, a time lasts nothing and a date one day.
        RuleCase{"DurationOrNoEnd",
                 {event("Call", {"DTSTART:20260106T090000", "DURATION:PT1H30M"}),
                  event("Reminder", {"DTSTART:20260106T120000"}),
                  event("Birthday", {"DTSTART;VALUE=DATE:20260108"})},
                 with(by(SummaryDimension::EventName), [](SummaryOptions& o) { o.allDayHours = 8; }),
                 {{"Birthday", 8}, {"Call", 1.5}, {"Reminder", 0}}},
        RuleCase{"EndBeforeStartLeftOut",
                 {kMorning, event("Typo", {"DTSTART:20260106T150000", "DTEND:20260106T140000"}),
                  event("Typo 2", {"DTSTART:20260106T150000", "DTEND:20260105T140000"})},
                 by(SummaryDimension::Calendar),
                 {{"Work", 1}},
                 {"2 events with an end before their start were left out"}},
        // A slip in the year would make a table of 740,000 days.
        RuleCase{"CenturiesLongLeftOut",
                 {kMorning, event("Slip", {"DTSTART;VALUE=DATE:20240329", "DTEND;VALUE=DATE:40480804"})},
                 with(by(SummaryDimension::Day), [](SummaryOptions& o) { o.allDayHours = 8; }),
                 {{"2026-01-06", 1}},
                 {"1 event lasting more than 100 years was left out"}},
        // Weekly on Mondays 10:00-11:00, four times; the second taken out, the third moved to 14:00-16:00.
        RuleCase{"ExpandedSeries",
                 {event("Sync", {"DTSTART:20260105T100000", "DTEND:20260105T110000",
                                 "RRULE:FREQ=WEEKLY;COUNT=4", "EXDATE:20260112T100000"}),
                  event("Sync", {"RECURRENCE-ID:20260119T100000", "DTSTART:20260119T140000",
                                 "DTEND:20260119T160000"})},
                 by(SummaryDimension::Week),
                 {{"2026-W02", 1}, {"2026-W03", 0}, {"2026-W04", 2}, {"2026-W05", 1}},
                 {},
                 true},
        // Both CATEGORIES lines count: the event is in each group, once in the total.
        RuleCase{"EveryCategoriesLine",
                 {event("Planning", {"DTSTART:20260106T090000", "DTEND:20260106T100000", "CATEGORIES:Alpha",
                                     "CATEGORIES:Beta"})},
                 by(SummaryDimension::Category),
                 {{"Alpha", 1}, {"Beta", 1}},
                 {"Totals count each event and each overlapping hour once, so they can be less than the sum "
                  "of their cells."}},
        // Labels as written: two spellings of a code stay two groups, "D&D" keeps its case.
        RuleCase{"LabelsAsWritten",
                 {event("SC36.05", {"DTSTART:20260106T090000", "DTEND:20260106T100000"}),
                  event("Sc36.05", {"DTSTART:20260106T110000", "DTEND:20260106T113000"}),
                  event("D&D", {"DTSTART:20260106T120000", "DTEND:20260106T123000"})},
                 by(SummaryDimension::EventName),
                 {{"D&D", 0.5}, {"SC36.05", 1}, {"Sc36.05", 0.5}}},
        // Saturday 4 and Sunday 5 January 2025, weeks from Sunday: labelled by their first days.
        RuleCase{"SundayWeeksLabelledByTheirFirstDay",
                 {event("Sat", {"DTSTART:20250104T100000", "DTEND:20250104T110000"}),
                  event("Sun", {"DTSTART:20250105T100000", "DTEND:20250105T120000"})},
                 with(by(SummaryDimension::Week), [](SummaryOptions& o) { o.firstDayOfWeek = 7; }),
                 {{"Week of 2024-12-29", 1}, {"Week of 2025-01-05", 2}}},
        RuleCase{"MondayWeeksAreIsoWeeks",
                 {event("Sat", {"DTSTART:20250104T100000", "DTEND:20250104T110000"}),
                  event("Sun", {"DTSTART:20250105T100000", "DTEND:20250105T120000"})},
                 by(SummaryDimension::Week),
                 {{"2025-W01", 3}}},
        // 23:50-00:10 is 20 minutes, 30 once rounded to 15: the 10 added go to its last piece.
        RuleCase{
            "RoundedOnceTheRestOnTheLastPiece",
            {event("Late", {"DTSTART:20260106T235000", "DTEND:20260107T001000"})},
            with(by(SummaryDimension::Day), [](SummaryOptions& o) { o.roundMinutes = 15; }),
            {{"2026-01-06", 0.17}, {"2026-01-07", 0.33}},
            {"Each event's time is rounded up to 15 minutes, so overlapping time is added up: every event "
             "counts its own time."}},
        // 20 and 40 minutes overlapping by 10: 30 + 45 minutes billed.
        RuleCase{
            "RoundedEventsAddUp",
            {event("A", {"DTSTART:20260106T090000", "DTEND:20260106T092000"}),
             event("B", {"DTSTART:20260106T091000", "DTEND:20260106T095000"})},
            with(by(SummaryDimension::Calendar), [](SummaryOptions& o) { o.roundMinutes = 15; }),
            {{"Work", 1.25}},
            {"Each event's time is rounded up to 15 minutes, so overlapping time is added up: every event "
             "counts its own time."}},
        RuleCase{
            "PatternFirstCaptureGroup",
            {event("[ACME] Call", {"DTSTART:20260106T090000", "DTEND:20260106T100000"}),
             event("[acme] Review", {"DTSTART:20260106T110000", "DTEND:20260106T113000"}),
             event("Lunch", {"DTSTART:20260106T120000", "DTEND:20260106T130000"})},
            with(by(SummaryDimension::Pattern), [](SummaryOptions& o) { o.groupPattern = "^\\[(\\w+)\\]"; }),
            {{"ACME", 1}, {"acme", 0.5}, {"(no match)", 1}}},
        RuleCase{"PatternWholeMatch",
                 {event("ACME: Call", {"DTSTART:20260106T090000", "DTEND:20260106T100000"}),
                  event("BETA: Review", {"DTSTART:20260106T110000", "DTEND:20260106T113000"})},
                 with(by(SummaryDimension::Pattern), [](SummaryOptions& o) { o.groupPattern = "^[^:]+"; }),
                 {{"ACME", 1}, {"BETA", 0.5}}},
        // A pattern that backtracks without end gives up on the name instead of stalling the summary.
        RuleCase{"PatternThatTakesTooLong",
                 {event("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
                        {"DTSTART:20260106T090000", "DTEND:20260106T100000"})},
                 with(by(SummaryDimension::Pattern), [](SummaryOptions& o) { o.groupPattern = "^(a+)+$"; }),
                 {{"(no match)", 1}},
                 {"1 event name took too long to match the pattern and went to \"(no match)\"."}},
        RuleCase{"PatternThatIsNoPattern",
                 {kMorning},
                 with(by(SummaryDimension::Pattern), [](SummaryOptions& o) { o.groupPattern = "(["; }),
                 {{"(no match)", 1}},
                 {"The pattern cannot be used: missing closing bracket of a set at position 2."}},
        RuleCase{
            "SeriesUnexpandedCountsOnce",
            {event("Sync",
                   {"DTSTART:20260105T100000", "DTEND:20260105T110000", "RRULE:FREQ=WEEKLY;COUNT=4"})},
            by(SummaryDimension::Calendar),
            {{"Work", 1}},
            {"1 recurring event is counted once each; turn on \"Expand recurring events\" to count every "
             "occurrence."}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// ---- Pivots and totals
// -------------------------------------------------------------------------------------

TEST(SummaryPivot, WeekByCalendarWithTotalsThatCountOverlapsOnce) {
    // Work and Home both hold 09:00-10:00 on Tuesday: one hour in the week's total, not two.
    Summary summary(
        {calendar("Work", kMorning + kOvernight),
         calendar("Home", event("School run", {"DTSTART:20260106T090000", "DTEND:20260106T100000"}) +
                              event("Dentist", {"DTSTART:20260113T080000", "DTEND:20260113T083000"}))});
    // The first dimension gives the rows; setting thenBy turns the second one into columns.
    SummaryOptions options = by(SummaryDimension::Week);
    options.thenBy = SummaryDimension::Calendar;
    const SummaryTable table = summary.of(options);
    EXPECT_THAT(table.rowLabels, ElementsAre("2026-W02", "2026-W03"));
    EXPECT_THAT(table.columnLabels, ElementsAre("Home", "Work"));
    // Values run row by row. Week 2 has Home 1 and Work 1 + 4 = 5; week 3 has the dentist's half
    // hour for Home and 0 for Work.
    EXPECT_THAT(table.values, ElementsAre(1, 5, 0.5, 0));
    // Week 2 totals 5 although its cells add up to 6, because the hour held by both calendars is
    // counted once across the row.
    EXPECT_THAT(table.rowTotals, ElementsAre(5, 0.5));
    // Within a single calendar nothing overlaps here, so the column totals are plain sums: 1 + 0.5
    // and 5 + 0.
    EXPECT_THAT(table.columnTotals, ElementsAre(1.5, 5));
    EXPECT_EQ(table.grandTotal, 5.5);
    // The flag tells whether the totals equal the sum of their cells; the note expected below
    // explains to the reader why they do not.
    EXPECT_FALSE(table.totalsAreSums);
    EXPECT_THAT(table.notes,
                ElementsAre("Totals count each event and each overlapping hour once, so they can be "
                            "less than the sum of their cells."));
    // ASSERT rather than EXPECT, so that a table of the wrong size ends the test before the vector
    // is indexed.
    ASSERT_EQ(table.rowPeriodStarts.size(), 2u);
    // The start of a week row is an instant: midnight in Berlin on Monday 5 January, although the
    // first event in that week is on Tuesday.
    EXPECT_EQ(table.rowPeriodStarts[0], TimeZoneRules::find(kZone)->fromCivil({2026, 1, 5}));

    // The same options with one rule changed: the shared hour now counts for both calendars, so
    // week 2 totals 1 + 5 = 6 and the totals become sums again.
    options.overlaps = OverlapRule::Sum;
    const SummaryTable summed = summary.of(options);
    EXPECT_THAT(summed.rowTotals, ElementsAre(6, 0.5));
    EXPECT_TRUE(summed.totalsAreSums);
}

// The escaped comma stays part of the name and the plain one separates, so "Client\\,
// Inc.,Internal" gives two categories, not three.
TEST(SummaryPivot, AnEventInTwoGroupsCountsOnceInTheTotal) {
    // Categories split at commas that are not escaped; the event across midnight is in two days.
    Summary summary(
        {calendar("Work", event("Planning", {"DTSTART:20260106T230000", "DTEND:20260107T010000",
                                             "CATEGORIES:Client\\, Inc.,Internal"}) +
                              event("Lunch", {"DTSTART:20260107T120000", "DTEND:20260107T130000"}))});
    // With this measure a cell holds the number of events that touch it, whatever their length.
    SummaryOptions options = by(SummaryDimension::Category, SummaryMeasure::Events);
    options.thenBy = SummaryDimension::Day;
    const SummaryTable table = summary.of(options);
    EXPECT_THAT(table.rowLabels, ElementsAre("Client, Inc.", "Internal", "(no category)"));
    EXPECT_THAT(table.columnLabels, ElementsAre("2026-01-06", "2026-01-07"));
    // Planning appears in four cells, two categories on two days. Lunch has no category and fills
    // the last cell, leaving a 0 on 6 January.
    EXPECT_THAT(table.values, ElementsAre(1, 1, 1, 1, 0, 1));
    // Planning lies in two days of the same row but is one event, so each row totals 1, not 2.
    EXPECT_THAT(table.rowTotals, ElementsAre(1, 1, 1));
    // On 7 January the cells add up to 3, but they hold two distinct events.
    EXPECT_THAT(table.columnTotals, ElementsAre(1, 2));
    // The cells add up to 5; counted by event there are two, Planning and Lunch.
    EXPECT_EQ(table.grandTotal, 2);
    EXPECT_EQ(table.countedEvents, 2u);
}

TEST(SummaryPivot, OneRowPerAttendeeStillCountsEachEventOnce) {
    // Review has three attendees, so with one row per attendee it is shown as three rows of the
    // same event. Solo has none and stays one row.
    Summary summary({calendar(
        "Work",
        event("Review", {"DTSTART:20260106T090000", "DTEND:20260106T100000", "ATTENDEE:mailto:a@x.org",
                         "ATTENDEE:mailto:b@x.org", "ATTENDEE:mailto:c@x.org"}) +
            event("Solo", {"DTSTART:20260106T110000", "DTEND:20260106T113000"}))});
    // Changed after the import; it takes effect because each summary asks the workspace for its
    // rows again.
    testing::change(summary.workspace, [&](WorkspaceChoices& c) { c.rows.oneRowPerAttendee = true; });
    // Both rules must give 1.5. Adding up overlaps applies to different events, not to rows of the
    // same one; taken row by row, Sum would give 3 * 1 + 0.5 = 3.5.
    for (const OverlapRule rule : {OverlapRule::CountOnce, OverlapRule::Sum}) {
        SummaryOptions options = by(SummaryDimension::Calendar);
        options.overlaps = rule;
        EXPECT_THAT(column(summary.of(options)), ElementsAre(Pair("Work", 1.5)));
    }
    // Two events, although the grid shows four rows.
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Calendar, SummaryMeasure::Events))),
                ElementsAre(Pair("Work", 2)));
    // Grouped by attendee, the full hour of Review goes to each of the three people; it is not
    // divided between them.
    EXPECT_THAT(
        column(summary.of(by(SummaryDimension::Attendee))),
        ElementsAre(Pair("a@x.org", 1), Pair("b@x.org", 1), Pair("c@x.org", 1), Pair("(no attendees)", 0.5)));
}

// People are grouped as written, by their CN or else their address (not the display name made from it,
// which would merge "alice.smith@" and "Alice.Smith@"); the status reads as in the grid.
TEST(SummaryPivot, PeopleAsWrittenAndStatusAsTheGridShowsIt) {
    Summary summary(
        {calendar("Work", event("Review", {"DTSTART:20260106T090000", "DTEND:20260106T100000",
                                           "ORGANIZER:mailto:jane.doe@example.com",
                                           "ATTENDEE;PARTSTAT=DECLINED;CN=Max M.:mailto:max@example.com",
                                           "ATTENDEE:mailto:jane.doe@example.com", "STATUS:CONFIRMED"}) +
                              event("Solo", {"DTSTART:20260106T110000", "DTEND:20260106T113000"}))});
    // Jane has no CN, so her address is the label, without its "mailto:" prefix.
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Organizer))),
                ElementsAre(Pair("jane.doe@example.com", 1), Pair("(no organizer)", 0.5)));
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Status))),
                ElementsAre(Pair("Confirmed", 1), Pair("(no status)", 0.5)));
    // The one who declined is left out, unless declined answers are kept.
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Attendee))),
                ElementsAre(Pair("jane.doe@example.com", 1), Pair("(no attendees)", 0.5)));
    // Starts again from the defaults, which leave declined attendees out, and turns that one rule
    // off.
    SummaryOptions keepDeclined = by(SummaryDimension::Attendee);
    keepDeclined.leaveOutDeclined = false;
    // Max appears under his CN with the full hour. He comes after "jane.doe" although a capital M
    // sorts before a small j by character code, so the label order does not go by character code.
    EXPECT_THAT(column(summary.of(keepDeclined)),
                ElementsAre(Pair("jane.doe@example.com", 1), Pair("Max M.", 1), Pair("(no attendees)", 0.5)));
}

// Nothing happens on 8 January, yet it gets a row of 0, because the days between the first and the
// last event are filled in.
TEST(SummaryPivot, TimeFrameClipsHoursAndEmptyPeriodsFillTheGaps) {
    Summary summary({calendar(
        "Work", kOvernight + event("Later", {"DTSTART:20260109T090000", "DTEND:20260109T100000"}))});
    SummaryOptions options = by(SummaryDimension::Day);
    const SummaryTable all = summary.of(options);
    EXPECT_THAT(column(all), ElementsAre(Pair("2026-01-06", 2), Pair("2026-01-07", 2), Pair("2026-01-08", 0),
                                         Pair("2026-01-09", 1)));
    // The end of the frame is exclusive: midnight at the start of 7 January cuts the overnight
    // event to 22:00-24:00, and no row for the 7th or later is left.
    options.clipUntil = TimeZoneRules::find(kZone)->fromCivil({2026, 1, 7});
    EXPECT_THAT(column(summary.of(options)), ElementsAre(Pair("2026-01-06", 2)));
}

// October in Berlin: an event from 30 September 22:00 to 02:00 gives October 2 h, one from 31 October 20:00
// to 2 November 20:00 gives it 4 h; no period outside the frame appears, and the note says who began before.
TEST(SummaryPivot, TheFrameCountsWhatOverlapsItAndOnlyThat) {
    // The last three events each touch the frame at one instant without overlapping it: one ends
    // exactly at its start, one begins exactly at its end, and one of no length sits on its end.
    // None of them may appear as a column.
    Summary summary({calendar(
        "Work", event("Before", {"DTSTART:20250930T220000", "DTEND:20251001T020000"}) +
                    event("Trip", {"DTSTART:20251031T200000", "DTEND:20251102T200000"}) +
                    event("Inside", {"DTSTART:20251015T100000", "DTEND:20251015T110000"}) +
                    event("Ends at the start", {"DTSTART:20250930T200000", "DTEND:20251001T000000"}) +
                    event("Starts at the end", {"DTSTART:20251101T000000", "DTEND:20251101T010000"}) +
                    event("Reminder at the end", {"DTSTART:20251101T000000"}))});
    const TimeZoneRules& berlin = *TimeZoneRules::find(kZone);
    // The columns and totals must be the same for months and days; only the rows differ, one month
    // against the days from the 1st to the 31st.
    for (const SummaryDimension period : {SummaryDimension::Month, SummaryDimension::Day}) {
        SummaryOptions options = by(period);
        options.thenBy = SummaryDimension::EventName;
        // Both limits are midnight in Berlin. The clocks go back in between, on 26 October, so
        // fromCivil has to find the offset for each date by itself.
        options.clipFrom = berlin.fromCivil({2025, 10, 1});
        options.clipUntil = berlin.fromCivil({2025, 11, 1});
        const SummaryTable table = summary.of(options);
        // Two hours of Before, one of Inside and four of Trip.
        EXPECT_EQ(table.grandTotal, 7);
        EXPECT_EQ(table.rowLabels.front(), period == SummaryDimension::Month ? "2025-10" : "2025-10-01");
        // Trip runs on into November, but the days are cut at the frame, so 31 October is the last
        // row.
        EXPECT_EQ(table.rowLabels.back(), period == SummaryDimension::Month ? "2025-10" : "2025-10-31");
        EXPECT_THAT(table.columnLabels, ElementsAre("Before", "Inside", "Trip"));
        EXPECT_THAT(table.columnTotals, ElementsAre(2, 1, 4));
        // Before is the one event counted here that began earlier than the frame. "Ends at the
        // start" also began earlier but has no part inside, and Trip, which runs past the end,
        // gets no note.
        EXPECT_THAT(
            table.notes,
            ElementsAre("1 event that began before the time frame is counted for its part inside it"));
    }
}

// A group that holds an event is shown, with 0 when its hours are 0, with one dimension or two.
TEST(SummaryPivot, GroupsOfNoHoursAreShown) {
    // Reminder has a start and neither an end nor a duration, so it lasts no time but still
    // belongs to a name and a day.
    Summary summary({calendar("Work", kMorning + event("Reminder", {"DTSTART:20260107T120000"}))});
    EXPECT_THAT(column(summary.of(by(SummaryDimension::EventName))),
                ElementsAre(Pair("Reminder", 0), Pair("Standup", 1)));
    SummaryOptions options = by(SummaryDimension::Day);
    options.thenBy = SummaryDimension::EventName;
    const SummaryTable table = summary.of(options);
    EXPECT_THAT(table.rowLabels, ElementsAre("2026-01-06", "2026-01-07"));
    EXPECT_THAT(table.columnLabels, ElementsAre("Reminder", "Standup"));
    // Values run row by row: 6 January has Reminder 0 and Standup 1, and 7 January is 0 in both
    // columns. That row is there because it holds Reminder.
    EXPECT_THAT(table.values, ElementsAre(0, 1, 0, 0));
}

// The week's first day follows the locale the C library reads for times: LC_ALL, else LC_TIME, else LANG;
// Monday for C, POSIX and C.UTF-8.
TEST(SummaryWeekStart, FromTheTimeLocaleMondayForC) {
    struct Case {
        // A null pointer stands for a variable that is not set, in this field and the next two.
        const char* all;
        const char* time;
        const char* lang;
        // Days count from 1 for Monday to 7 for Sunday, as firstDayOfWeek does.
        int day;
    };
    // Unset is kept apart from set but empty, so each variable can be put back exactly as it was.
    // The values are copied because later calls to setenv may invalidate the pointer that getenv
    // returned.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    // Each case checks who wins: in the first, LC_ALL=C beats two American locales and gives
    // Monday; in the second, the American LC_TIME beats the German LANG and gives Sunday. The
    // Egyptian locale gives Saturday, and a suffix such as "@euro" must not disturb the lookup.
    for (const Case& c : std::initializer_list<Case>{
             {"C", "en_US.UTF-8", "en_US.UTF-8", 1},
             {nullptr, "en_US.UTF-8", "de_DE.UTF-8", 7},
             {nullptr, nullptr, "en_US.UTF-8", 7},
             {nullptr, "C.UTF-8", "en_US.UTF-8", 1},
             {nullptr, "POSIX", nullptr, 1},
             {"de_DE.UTF-8@euro", nullptr, nullptr, 1},
             {"ar_EG.UTF-8", nullptr, nullptr, 6},
             {nullptr, nullptr, nullptr, 1},
         }) {
        // All three variables are set or unset for each case, so nothing remains from the case
        // before or from the machine. The first element is spelled out as a pair to give the
        // braced ones their type.
        for (auto [name, value] : {std::pair{"LC_ALL", c.all}, {"LC_TIME", c.time}, {"LANG", c.lang}}) {
            if (value) {
                // The last argument makes setenv replace a value that is already there.
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        // EXPECT rather than ASSERT, so a failure does not leave the test before the variables are
        // restored below.
        EXPECT_EQ(localeFirstDayOfWeek(), c.day) << (c.all ? c.all : "-") << " " << (c.time ? c.time : "-");
    }
    // The environment belongs to the whole process, so without this the last case would carry over
    // to the tests that run afterwards.
    for (const auto& [name, value] : saved) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

TEST(SummaryPivot, LabelsOfPeriodsAndTheLocaleWeek) {
    Summary summary(
        {calendar("Work", event("New year", {"DTSTART:20261231T230000", "DTEND:20270101T010000"}))});
    // 23:00 to 01:00 over New Year gives one hour to each side, for months and years alike, while
    // the week below keeps both hours together.
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Month))),
                ElementsAre(Pair("2026-12", 1), Pair("2027-01", 1)));
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Year))),
                ElementsAre(Pair("2026", 1), Pair("2027", 1)));
    // Thursday to Friday: one Monday-based week (ISO week 53 of 2026).
    EXPECT_THAT(column(summary.of(by(SummaryDimension::Week))), ElementsAre(Pair("2026-W53", 2)));
    // A week from Saturday on: Saturday 2 January begins the next one; not ISO weeks, so labelled by their
    // first days.
    Summary weekend({calendar("Work", event("Shift", {"DTSTART:20270101T230000", "DTEND:20270102T010000"}))});
    SummaryOptions saturday = by(SummaryDimension::Week);
    // Not 0, so Summary::of passes it on instead of putting Monday in its place.
    saturday.firstDayOfWeek = 6;
    // The shift runs from Friday 23:00 to Saturday 01:00, so its first hour closes the week begun
    // on 26 December and its second opens the next.
    EXPECT_THAT(column(weekend.of(saturday)),
                ElementsAre(Pair("Week of 2026-12-26", 1), Pair("Week of 2027-01-02", 1)));
}

// Random meetings on a quarter-hour grid in January (no clock change), against a count of quarter hours:
// every cell and total, both overlap rules, with a text dimension on either side of the days.
TEST(SummaryPivot, AgreesWithCountingQuarterHours) {
    // A fixed seed makes a failure repeatable. The distributions may give other numbers with
    // another standard library, which does no harm because the expected hours are counted from the
    // same meetings.
    std::mt19937 random(7);
    const std::vector<std::string> names = {"A", "B", "C"};
    struct Meeting {
        // The end is exclusive, so a meeting holds the quarters from..until-1.
        int from, until;  // quarter hours since 2026-01-05 00:00
        std::set<std::string> categories;
    };
    std::vector<Meeting> meetings;
    std::string events;
    for (int i = 0; i < 60; ++i) {
        Meeting m;
        // 96 quarters make a day, so starts range from 5 January 00:00 to 9 January 00:00, both
        // included.
        m.from = std::uniform_int_distribution<int>(0, 4 * 96)(random);
        // At least one quarter, so no meeting is empty, and at most 30 hours, so many cross
        // midnight. The latest possible end is quarter 384 + 120 = 504, which is 10 January 06:00.
        m.until = m.from + std::uniform_int_distribution<int>(1, 120)(random);
        std::string categories;
        for (const auto& name : names) {
            if (random() % 2) continue;
            // The set is what the check counts with and the string is what the file says; both
            // must receive the same names.
            m.categories.insert(name);
            categories += (categories.empty() ? "" : ",") + name;
        }
        // Turns a quarter into an iCalendar time. For 150: day 5 + 150 / 96 = 6, hour 54 / 4 = 13,
        // minute 54 % 4 * 15 = 30, giving 20260106T133000.
        auto at = [](int quarter) {
            char text[32];
            std::snprintf(text, sizeof text, "202601%02dT%02d%02d00", 5 + quarter / 96, quarter % 96 / 4,
                          quarter % 4 * 15);
            return std::string(text);
        };
        std::vector<std::string> lines = {"DTSTART:" + at(m.from), "DTEND:" + at(m.until)};
        // A meeting in no category gets no CATEGORIES line at all and is expected under "(no
        // category)".
        if (!categories.empty()) lines.push_back("CATEGORIES:" + categories);
        // Written out instead of calling event(), which would use the name as UID: these meetings
        // share the summary "M" but need a UID each to stay separate events.
        events += "BEGIN:VEVENT\r\nUID:m" + std::to_string(i) + "\r\nSUMMARY:M\r\n";
        for (const auto& line : lines) events += line + "\r\n";
        events += "END:VEVENT\r\n";
        meetings.push_back(m);
    }
    Summary summary({calendar("Work", events)});

    for (const OverlapRule rule : {OverlapRule::CountOnce, OverlapRule::Sum}) {
        for (const bool daysFirst : {true, false}) {
            // Expected hours by (day label, category), by day, by category, and in all: each quarter hour of
            // a meeting once per group it is in, or once per group and meeting when overlaps add up.
            std::map<std::pair<std::string, std::string>, std::set<std::pair<int, int>>> cells;
            std::map<std::string, std::set<std::pair<int, int>>> days, categories;
            std::set<std::pair<int, int>> all;
            for (size_t i = 0; i < meetings.size(); ++i) {
                // Decides whether meetings merge in the sets below. Counted once, all use 0, so
                // two meetings at quarter 40 insert {40, 0} twice and give 0.25 hours. Summed,
                // they insert {40, 3} and {40, 7}, say, and give 0.5.
                const int who = rule == OverlapRule::Sum ? static_cast<int>(i) : 0;
                std::set<std::string> in = meetings[i].categories;
                if (in.empty()) in.insert("(no category)");
                for (int q = meetings[i].from; q < meetings[i].until; ++q) {
                    char day[32];
                    // The label must match the builder's day label exactly, since it serves as the
                    // key when the table is read back.
                    std::snprintf(day, sizeof day, "2026-01-%02d", 5 + q / 96);
                    for (const auto& c : in) {
                        cells[{day, c}].insert({q, who});
                        categories[c].insert({q, who});
                    }
                    // Outside the loop over categories, so a meeting in two categories counts once
                    // in its day and in the grand total, under either overlap rule.
                    days[day].insert({q, who});
                    all.insert({q, who});
                }
            }
            SummaryOptions options = by(daysFirst ? SummaryDimension::Day : SummaryDimension::Category);
            options.thenBy = daysFirst ? SummaryDimension::Category : SummaryDimension::Day;
            options.overlaps = rule;
            const SummaryTable table = summary.of(options);
            const auto hours = [](const std::set<std::pair<int, int>>& quarters) {
                // Four quarters make an hour, and quarters of an hour are exact in a double, so
                // the comparisons need no tolerance for rounding of their own.
                return quarters.size() / 4.0;
            };
            for (size_t r = 0; r < table.rowCount(); ++r) {
                for (size_t c = 0; c < table.columnCount(); ++c) {
                    // Rows and columns swap roles with daysFirst, so the labels are brought back
                    // to day and category before the lookup.
                    const std::string& day = daysFirst ? table.rowLabels[r] : table.columnLabels[c];
                    const std::string& category = daysFirst ? table.columnLabels[c] : table.rowLabels[r];
                    // Looking up a pair that no meeting touched creates an empty set, so such a
                    // cell is expected to be 0.
                    EXPECT_DOUBLE_EQ(table.value(r, c), hours(cells[{day, category}]))
                        << day << " " << category;
                }
                const auto& byRow = daysFirst ? days : categories;
                // at() throws for a label that no meeting accounts for, so an unexpected row fails
                // the test instead of passing as 0.
                EXPECT_DOUBLE_EQ(table.rowTotals[r], hours(byRow.at(table.rowLabels[r])))
                    << table.rowLabels[r];
            }
            for (size_t c = 0; c < table.columnCount(); ++c) {
                const auto& byColumn = daysFirst ? categories : days;
                EXPECT_DOUBLE_EQ(table.columnTotals[c], hours(byColumn.at(table.columnLabels[c])))
                    << table.columnLabels[c];
            }
            EXPECT_DOUBLE_EQ(table.grandTotal, hours(all));
        }
    }
}

TEST(SummaryPivot, CancelledBuildGivesNothing) {
    Summary summary({calendar("Work", kMorning)});
    LocalZone zone(kZone);
    auto shown = std::make_shared<const std::vector<GridRow>>(summary.workspace.getFilteredEvents());
    const GridRows rows(shown, {keys::summary}, true, {});
    // Set before the build starts, so the result does not depend on timing or on a second thread.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(SummaryBuilder::build(rows, {}, *TimeZoneRules::find(kZone), &cancel).has_value());
    cancel = false;
    // The same rows and options with the flag cleared give a table, which shows that the flag
    // alone made the first result empty.
    EXPECT_TRUE(SummaryBuilder::build(rows, {}, *TimeZoneRules::find(kZone), &cancel).has_value());
}

TEST(AttendeeResponse, ReadsPartstatWhenTheItemHoldsParameters) {
    struct Case {
        // The item as read from the event: an address alone, or its parameters, a colon and then
        // the address.
        std::string_view item;
        std::string_view address;
        bool declined;
    };
    // The colon in "mailto:" must not be taken for the end of parameters when there are none, nor
    // the one inside the quoted CN when there are. PARTSTAT and its value are read in either case,
    // and ACCEPTED does not count as declined.
    for (const Case& c : std::initializer_list<Case>{
             {"mailto:max@example.com", "mailto:max@example.com", false},
             {"PARTSTAT=DECLINED:mailto:max@example.com", "mailto:max@example.com", true},
             {"CN=\"Max: the one\";partstat=declined;RSVP=TRUE:mailto:max@example.com",
              "mailto:max@example.com", true},
             {"PARTSTAT=ACCEPTED:mailto:max@example.com", "mailto:max@example.com", false},
         }) {
        const AttendeeResponse r = readAttendee(c.item);
        // The address keeps its "mailto:" prefix here, unlike the labels in the summary.
        EXPECT_EQ(r.address, c.address) << c.item;
        EXPECT_EQ(r.declined, c.declined) << c.item;
    }
}

}  // namespace
}  // namespace zentrova
