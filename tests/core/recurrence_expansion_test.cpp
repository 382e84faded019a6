// Recurring events of a file expanded into one row per occurrence by the workspace's filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "recording_feedback.h"
#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/ics_parser.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/work_session.h"
#include "zentrova/worker.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::keysOf;
using testing::local;
using testing::LocalZone;
using testing::LogCapture;
using testing::RecordBuilder;
using testing::utc;

const FieldKey kRecurrenceId = FieldKey::intern("recurrence-id");

// The body must be empty or end with a line break, because END:VCALENDAR follows it directly.
// Records built by hand can join this calendar by using the name Cal.
std::string calendar(std::string_view body) {
    return "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Cal\r\n" + std::string(body) + "END:VCALENDAR\r\n";
}

// The UID is fixed so that a test can add a changed instance of this series by writing UID:series
// itself. The given lines must end with a line break, as END:VEVENT is appended without one.
std::string event(std::string_view lines) {
    return "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Sync\r\n" + std::string(lines) + "END:VEVENT\r\n";
}

// A workspace holding the parsed file, every calendar selected.
class SeriesWorkspace {
public:
    explicit SeriesWorkspace(std::string_view ics) {
        logic.addRecords(IcsParser().parse(ics));
        LogCapture quiet;
        logic.updateCalendarsFromEvents();
        testing::change(logic, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
    }
    void window(int64_t from, int64_t to) {
        testing::change(logic, [&](WorkspaceChoices& c) { c.rows.startDate = from; });
        testing::change(logic, [&](WorkspaceChoices& c) { c.rows.endDate = to; });
    }
    std::vector<GridRow> shown() {
        LogCapture quiet;
        return logic.getFilteredEvents();
    }
    std::vector<std::string> recurrenceIds() {
        std::vector<std::string> out;
        for (const GridRow& r : shown()) {
            const std::optional<Value> id = r.find(kRecurrenceId);
            out.emplace_back(id ? id->asText() : "-");
        }
        return out;
    }
    Workspace logic;
};

std::string text(const GridRow& row, std::string_view key) {
    return textForm(*row.find(FieldKey::intern(key)));
}

// ---- Which occurrences a rule gives ---------------------------------------------------------------------

struct RuleCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters
    // and digits only.
    const char* name;
    const char* lines;                // the event's lines besides UID and SUMMARY
    // An empty list means that no row may be shown at all.
    std::vector<std::string> ids;     // expected recurrence ids, in order
    std::array<int, 4> windowFrom{};  // local year, month, day, hour; no window when the year is 0
    std::array<int, 4> windowTo{};
};

class RuleCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleCases, GiveTheseOccurrences) {
    LocalZone zone("Europe/Berlin");
    const RuleCase& c = GetParam();
    SeriesWorkspace workspace(calendar(event(c.lines)));
    if (c.windowFrom[0]) {
        workspace.window(local(c.windowFrom[0], c.windowFrom[1], c.windowFrom[2], c.windowFrom[3]),
                         local(c.windowTo[0], c.windowTo[1], c.windowTo[2], c.windowTo[3]));
    }
    EXPECT_THAT(workspace.recurrenceIds(), ElementsAreArray(c.ids));
}

INSTANTIATE_TEST_SUITE_P(
    Expansion, RuleCases,
    ::testing::Values(
        RuleCase{"WeeklyByDayEveryOtherWeek",
                 "DTSTART;TZID=Europe/"
                 "Berlin:20240101T090000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=6\r\n",
                 {"20240101T090000", "20240104T090000", "20240115T090000", "20240118T090000",
                  "20240129T090000", "20240201T090000"}},
        RuleCase{"MonthlyOnTheLastFriday",
                 "DTSTART:20240126T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=4\r\n",
                 {"20240126T100000", "20240223T100000", "20240329T100000", "20240426T100000"}},
        RuleCase{"ExcludedDatesFromSeveralLinesAndLists",
                 "DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=6\r\n"
                 "EXDATE;TZID=Europe/Berlin:20240102T090000,20240104T090000\r\nEXDATE:20240105T080000Z\r\n",
                 {"20240101T090000", "20240103T090000", "20240106T090000"}},
        RuleCase{"AllDayYearlyOnALeapDay",
                 "DTSTART;VALUE=DATE:20200229\r\nRRULE:FREQ=YEARLY;COUNT=3\r\n",
                 {"20200229", "20240229", "20280229"},
                 {2020, 1, 1, 0},
                 {2030, 12, 31, 0}},
        RuleCase{"UntilInUtcIsInclusive",
                 "DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=DAILY;UNTIL=20240103T080000Z\r\n",
                 {"20240101T090000", "20240102T090000", "20240103T090000"}},
        RuleCase{"UntilAsADate",
                 "DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=WEEKLY;UNTIL=20240115\r\n",
                 {"20240101", "20240108", "20240115"}},
        RuleCase{"UtcStart",
                 "DTSTART:20240101T230000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\n",
                 {"20240101T230000Z", "20240102T230000Z"}},
        RuleCase{"ExtraDates",
                 "DTSTART:20240101T090000\r\nRDATE:20240110T090000,20240120T090000\r\n",
                 {"20240101T090000", "20240110T090000", "20240120T090000"}},
        RuleCase{"ZeroIntervalGivesTheStartOnly",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=WEEKLY;INTERVAL=0\r\n",
                 {"20240101T090000"}},
        RuleCase{"ImpossibleMonthDayGivesTheStartOnly",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=MONTHLY;BYMONTH=4,6;BYMONTHDAY=31\r\n",
                 {"20240101T090000"}},
        RuleCase{"ImpossibleDateGivesTheStartOnly",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\r\n",
                 {"20240101T090000"}},
        RuleCase{"WindowCutsAnEndlessSeries",
                 "DTSTART:20200106T090000\r\nRRULE:FREQ=WEEKLY\r\n",
                 {"20240108T090000", "20240115T090000"},
                 {2024, 1, 8, 0},
                 {2024, 1, 15, 9}},
        RuleCase{"WindowAfterTheSeriesEnded",
                 "DTSTART:20200106T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n",
                 {},
                 {2024, 1, 1, 0},
                 {2024, 12, 31, 0}},
        // A Monday start of a Tuesday-and-Thursday rule is the first of its twelve occurrences.
        RuleCase{"CountCountsAStartOffTheRule",
                 "DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=TU,TH;COUNT=12\r\n",
                 {"20240101T090000", "20240102T090000", "20240104T090000", "20240109T090000",
                  "20240111T090000", "20240116T090000", "20240118T090000", "20240123T090000",
                  "20240125T090000", "20240130T090000", "20240201T090000", "20240206T090000"}},
        RuleCase{"CountCountsAStartOffAMonthlyRule",
                 "DTSTART:20240103T090000\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=3\r\n",
                 {"20240103T090000", "20240109T090000", "20240213T090000"}},
        RuleCase{"AnUntilThatIsNoDateLeavesTheStart",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;UNTIL=20123456T123456\r\n",
                 {"20240101T090000"}},
        // The series' zone decides the day: 20:00 in New York on 2 January is 3 January in Berlin.
        RuleCase{"ADateOnlyExdateTakesThatDayOfATimedSeries",
                 "DTSTART;TZID=America/New_York:20240101T200000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
                 "EXDATE;VALUE=DATE:20240102\r\n",
                 {"20240101T200000", "20240103T200000", "20240104T200000"}},
        RuleCase{"ADateOnlyExdateTakesEveryTimeOfThatDay",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=HOURLY;INTERVAL=6;COUNT=6\r\nEXDATE;VALUE=DATE:"
                 "20240102\r\n",
                 {"20240101T090000", "20240101T150000", "20240101T210000"}},
        // Every fifth hour at 09:00: every fifth day.
        RuleCase{"HourlyWithAnHourKeepsItsInterval",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=HOURLY;INTERVAL=5;BYHOUR=9;COUNT=4\r\n",
                 {"20240101T090000", "20240106T090000", "20240111T090000", "20240116T090000"}},
        RuleCase{
            "MinutelyNarrowedToHoursAndDays",
            "DTSTART:20240105T095000\r\nRRULE:FREQ=MINUTELY;INTERVAL=20;BYHOUR=10;BYDAY=FR;COUNT=5\r\n",
            {"20240105T095000", "20240105T101000", "20240105T103000", "20240105T105000", "20240112T101000"}},
        // 75 minutes from 09:30 reach the last day of January at 00:45, 02:00, 03:15 and so on.
        RuleCase{
            "MinutelyNarrowedToTheLastDayAndSomeMinutes",
            "DTSTART:20240101T093000\r\nRRULE:FREQ=MINUTELY;INTERVAL=75;BYMONTHDAY=-1;BYMINUTE=0,15;COUNT="
            "5\r\n",
            {"20240101T093000", "20240131T020000", "20240131T031500", "20240131T070000", "20240131T081500"}},
        // Every second hour from 09:00 on Mondays reaches Wednesday at 01:00.
        RuleCase{"SecondlyWithADayKeepsItsInterval",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=SECONDLY;INTERVAL=7200;BYDAY=WE;COUNT=4\r\n",
                 {"20240101T090000", "20240103T010000", "20240103T030000", "20240103T050000"}},
        // Each second is a set of one: it has no second member.
        RuleCase{"SecondlySecondOfASetOfOneGivesTheStartOnly",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=SECONDLY;BYSETPOS=2\r\n",
                 {"20240101T090000"}},
        RuleCase{"AnIntervalBeyondTheRangeGivesTheStartOnly",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=MINUTELY;INTERVAL=99999999999999\r\n",
                 {"20240101T090000"}},
        RuleCase{
            "AnIntervalBeyondTheRangeInAnyShape",
            "DTSTART:20240101T090000\r\nRRULE:FREQ=YEARLY;INTERVAL=99999999999999;BYMONTH=1;BYDAY=MO\r\n",
            {"20240101T090000"}},
        RuleCase{"AnIntervalLibicalCannotHoldStillSteps",
                 "DTSTART:20240101T090000\r\nRRULE:FREQ=MINUTELY;INTERVAL=100000;COUNT=3\r\n",
                 {"20240101T090000", "20240310T194000", "20240519T062000"}},
        // Week 20 of 2024 starts on 13 May, of 2025 on 12 May; the start's weekday (Monday) in each.
        RuleCase{"YearlyByWeekNumberTakesTheStartsWeekday",
                 "DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=YEARLY;BYWEEKNO=20;COUNT=3\r\n",
                 {"20240101", "20240513", "20250512"}},
        // Week 1 of 2026 starts on 29 December 2025 and 2026 has 53 weeks; week 1 of 2027 starts on 4
        // January.
        RuleCase{"YearlyByWeekNumberAcrossTheNewYear",
                 "DTSTART;VALUE=DATE:20251229\r\nRRULE:FREQ=YEARLY;BYWEEKNO=1,-1;COUNT=4\r\n",
                 {"20251229", "20261228", "20270104", "20271227"},
                 {2025, 1, 1, 0},
                 {2028, 12, 31, 0}},
        // The second Monday of every month, written as a Monday among the 8th to the 14th.
        RuleCase{
            "YearlyByWeekdayAndMonthDayIsEveryMonth",
            "DTSTART;VALUE=DATE:20240108\r\nRRULE:FREQ=YEARLY;BYDAY=MO;BYMONTHDAY=8,9,10,11,12,13,14;COUNT="
            "14\r\n",
            {"20240108", "20240212", "20240311", "20240408", "20240513", "20240610", "20240708", "20240812",
             "20240909", "20241014", "20241111", "20241209", "20250113", "20250210"}},
        RuleCase{"AnUntilInTheExtendedFormLeavesTheStart",
                 "DTSTART:20240301T100000Z\r\nRRULE:FREQ=DAILY;UNTIL=2024-03-05T10:00:00Z\r\n",
                 {"20240301T100000Z"}},
        // Ordinals beyond any month or year: the rule can never match and is not applied.
        RuleCase{"ASixthMondayOfAMonthLeavesTheStart",
                 "DTSTART:20240101T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=6MO\r\n",
                 {"20240101T100000"}},
        RuleCase{"ASixthMondayInAMinutelyRuleLeavesTheStart",
                 "DTSTART:20240101T100000\r\nRRULE:FREQ=MINUTELY;BYDAY=6MO\r\n",
                 {"20240101T100000"}},
        RuleCase{"ASixthMondayOfAYearsMonthLeavesTheStart",
                 "DTSTART:20240101T100000\r\nRRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=6MO\r\n",
                 {"20240101T100000"}},
        RuleCase{"A54thMondayOfAYearLeavesTheStart",
                 "DTSTART:20240101T100000\r\nRRULE:FREQ=YEARLY;BYDAY=54MO\r\n",
                 {"20240101T100000"}},
        // Within a year without months, a twentieth Monday is there to find.
        RuleCase{"ATwentiethMondayOfAYear",
                 "DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=YEARLY;BYDAY=20MO;COUNT=3\r\n",
                 {"20240101", "20240513", "20250519"}},
        RuleCase{"YearlyByMonthDayIsEveryMonth",
                 "DTSTART;VALUE=DATE:20240110\r\nRRULE:FREQ=YEARLY;BYMONTHDAY=10,-1;COUNT=5\r\n",
                 {"20240110", "20240131", "20240210", "20240229", "20240310"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The day-arithmetic iteration of common rules must give what libical gives. A BYSECOND equal to the start's
// second changes no occurrence but sends the rule to libical.
class SimpleRulesAgreeWithLibical : public ::testing::TestWithParam<const char*> {};

TEST_P(SimpleRulesAgreeWithLibical, OverFiveYears) {
    LocalZone zone("Europe/Berlin");
    for (const char* start : {"DTSTART;TZID=Europe/Berlin:20230131T093000", "DTSTART;VALUE=DATE:20240229",
                              "DTSTART:20230827T000000"}) {
        const std::string rule = GetParam();
        SeriesWorkspace simple(calendar(event(std::string(start) + "\r\nRRULE:" + rule + "\r\n")));
        SeriesWorkspace general(
            calendar(event(std::string(start) + "\r\nRRULE:" + rule + ";BYSECOND=0\r\n")));
        simple.window(local(2024, 3, 1), local(2029, 3, 1));
        general.window(local(2024, 3, 1), local(2029, 3, 1));
        EXPECT_EQ(simple.recurrenceIds(), general.recurrenceIds()) << rule << " from " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(Expansion, SimpleRulesAgreeWithLibical,
                         ::testing::Values("FREQ=DAILY;INTERVAL=3", "FREQ=WEEKLY", "FREQ=WEEKLY;INTERVAL=2",
                                           "FREQ=MONTHLY", "FREQ=MONTHLY;INTERVAL=5", "FREQ=YEARLY",
                                           "FREQ=DAILY;COUNT=40", "FREQ=MONTHLY;COUNT=30",
                                           "FREQ=WEEKLY;UNTIL=20260101T000000Z", "FREQ=YEARLY;UNTIL=20280229",
                                           // Grids that the range enters years after their start.
                                           "FREQ=HOURLY;INTERVAL=18",
                                           "FREQ=MINUTELY;INTERVAL=7001;BYMONTH=2,9",
                                           "FREQ=HOURLY;INTERVAL=7;BYDAY=MO,SA;BYMONTHDAY=1,2,3,4,5,6,7"));

TEST(SimpleRulesAgreeWithLibical, WeekdaysAndPositions) {
    LocalZone zone("Europe/Berlin");
    struct Case {
        const char* start;
        const char* rule;
    };
    for (const Case& c : {Case{"20240101T090000", "FREQ=WEEKLY;WKST=SU;INTERVAL=2;BYDAY=MO,WE,SU"},
                          Case{"20240104T090000", "FREQ=WEEKLY;WKST=MO;INTERVAL=3;BYDAY=TH,SA"},
                          Case{"20240109T090000", "FREQ=MONTHLY;BYDAY=2TU"},
                          Case{"20240129T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=5MO"},
                          Case{"20240126T090000", "FREQ=MONTHLY;BYDAY=-1FR;COUNT=20"},
                          // Starts that are no occurrence of their rule.
                          Case{"20240103T090000", "FREQ=WEEKLY;BYDAY=MO"},
                          Case{"20240103T090000", "FREQ=WEEKLY;WKST=MO;INTERVAL=2;BYDAY=TH,FR"},
                          Case{"20240103T090000", "FREQ=MONTHLY;BYDAY=2TU"},
                          Case{"20240103T090000", "FREQ=MONTHLY;INTERVAL=3;BYDAY=-1SU"},
                          // ... and with COUNT, which the start is the first of.
                          Case{"20240101T090000", "FREQ=WEEKLY;BYDAY=TU,TH;COUNT=12"},
                          Case{"20240103T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=1FR;COUNT=9"},
                          Case{"20240103T090000", "FREQ=HOURLY;INTERVAL=5;BYDAY=SA;COUNT=20"},
                          // Hourly and shorter grids narrowed by their parts.
                          Case{"20240101T090000", "FREQ=HOURLY;INTERVAL=7;BYMONTH=1,6;BYDAY=TU"}}) {
        SeriesWorkspace simple(
            calendar(event("DTSTART:" + std::string(c.start) + "\r\nRRULE:" + c.rule + "\r\n")));
        SeriesWorkspace general(
            calendar(event("DTSTART:" + std::string(c.start) + "\r\nRRULE:" + c.rule + ";BYSECOND=0\r\n")));
        simple.window(local(2024, 1, 1), local(2027, 1, 1));
        general.window(local(2024, 1, 1), local(2027, 1, 1));
        EXPECT_EQ(simple.recurrenceIds(), general.recurrenceIds()) << c.rule;
        EXPECT_GT(simple.recurrenceIds().size(), 5u) << c.rule;
    }
}

// ---- Rows that must not depend on the machine's zone ---------------------------------------------------

struct ZoneCase {
    const char* name;
    std::string events;             // whole VEVENTs
    std::vector<std::string> rows;  // "summary recurrence-id start-in-UTC" ("-" for all-day), in order
    int64_t from = 0;               // the window in UTC; none when both are 0
    int64_t to = 0;
};

class ZoneCases : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneCases, GiveTheseRowsInEveryZone) {
    const ZoneCase& c = GetParam();
    for (const char* zoneName : {"Europe/Berlin", "America/Los_Angeles", "Asia/Kolkata"}) {
        LocalZone zone(zoneName);
        SeriesWorkspace workspace(calendar(c.events));
        if (c.from || c.to) workspace.window(c.from, c.to);
        std::vector<std::string> rows;
        for (const GridRow& r : workspace.shown()) {
            const CivilDateTime start = civilFromUtcMicros(r.find(keys::dtstart)->micros());
            char when[24] = "-";
            if (!r.find(keys::allday)->flagValue())
                std::snprintf(when, sizeof when, "%04d%02d%02dT%02d%02dZ", static_cast<int>(start.year),
                              start.month, start.day, start.hour, start.minute);
            const std::optional<Value> id = r.find(kRecurrenceId);
            rows.push_back(text(r, "summary") + " " + (id ? std::string(id->asText()) : "-") + " " + when);
        }
        EXPECT_THAT(rows, ElementsAreArray(c.rows)) << zoneName;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Expansion, ZoneCases,
    ::testing::Values(
        // The grid of 18 hours from 11:00 UTC falls on 11:00, 05:00 and 23:00 UTC in March 2024.
        ZoneCase{"HourlyGridStaysAnchoredAtTheStart",
                 event("DTSTART:20070409T110000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=18\r\n"),
                 {"Sync 20240301T110000Z 20240301T1100Z", "Sync 20240302T050000Z 20240302T0500Z",
                  "Sync 20240302T230000Z 20240302T2300Z"},
                 utc(2024, 3, 1),
                 utc(2024, 3, 3, 12)},
        // A UTC end of an all-day series ends it on its date in UTC: 4 January.
        ZoneCase{"AllDaySeriesEndsOnTheUtcDateOfItsEnd",
                 event("DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=DAILY;UNTIL=20240104T230000Z\r\n"),
                 {"Sync 20240101 -", "Sync 20240102 -", "Sync 20240103 -", "Sync 20240104 -"}},
        // A holiday feed's changed instance names its day with a time at midnight UTC.
        ZoneCase{"AllDayChangedInstanceIsMatchedByItsDate",
                 event("DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=YEARLY;COUNT=3\r\n") +
                     "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Observed\r\nRECURRENCE-ID:20250101T000000Z\r\n"
                     "DTSTART;VALUE=DATE:20250102\r\nEND:VEVENT\r\n",
                 {"Sync 20240101 -", "Sync 20260101 -", "Observed 20250101T000000Z -"}},
        // The changed instance moved from 09:00 to 11:00 for itself and every later week, and took a
        // room; the weeks before keep the series' own.
        ZoneCase{"ThisAndFutureMovesTheLaterOccurrences",
                 event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n") +
                     "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Later\r\n"
                     "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240115T090000\r\n"
                     "DTSTART;TZID=Europe/Berlin:20240115T110000\r\nEND:VEVENT\r\n",
                 {"Sync 20240101T090000 20240101T0800Z", "Sync 20240108T090000 20240108T0800Z",
                  "Later 20240122T090000 20240122T1000Z", "Later 20240115T090000 20240115T1000Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Expansion, ThisAndFutureGivesTheLaterOccurrencesItsFieldsAndLength) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(calendar(
        event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nDTEND;TZID=Europe/Berlin:20240101T100000\r\n"
              "RRULE:FREQ=WEEKLY;COUNT=5\r\n") +
        "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Later\r\nLOCATION:Room 2\r\n"
        "RECURRENCE-ID;RANGE=THISANDFUTURE:20240115T090000\r\nDTSTART:20240115T113000\r\n"
        "DTEND:20240115T120000\r\nEND:VEVENT\r\n"
        // A plain changed instance after it replaces its own occurrence only.
        "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Once\r\nRECURRENCE-ID:20240122T090000\r\n"
        "DTSTART:20240122T150000\r\nEND:VEVENT\r\n"));
    std::vector<std::string> rows;
    for (const GridRow& r : workspace.shown()) {
        const std::optional<Value> location = r.find(keys::location);
        rows.push_back(text(r, "summary") + " " + text(r, "recurrence-id") + " " + text(r, "duration") + " " +
                       (location ? std::string(location->asText()) : "-"));
    }
    EXPECT_THAT(rows,
                ElementsAre("Sync 20240101T090000 1:00:00.000000 -", "Sync 20240108T090000 1:00:00.000000 -",
                            "Later 20240129T090000 0:30:00.000000 Room 2",
                            "Later 20240115T090000 0:30:00.000000 Room 2", "Once 20240122T090000  -"));
    EXPECT_EQ(workspace.shown()[2].find(keys::dtstart)->micros(), local(2024, 1, 29, 11, 30));
}

// ---- What an occurrence holds
// ------------------------------------------------------------------------------

TEST(Expansion, WallClockTimeStaysAcrossADaylightSavingChangeInNamedAndFileDefinedZones) {
    LocalZone zone("Asia/Kolkata");
    const char* kFileZone =
        "BEGIN:VTIMEZONE\r\nTZID:Eastern (own)\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
        "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    for (const char* tzid : {"America/New_York", "Eastern Standard Time", "Eastern (own)"}) {
        SeriesWorkspace workspace(calendar(
            std::string(kFileZone) +
            event("DTSTART;TZID=\"" + std::string(tzid) + "\":20240301T090000\r\n" + "DTEND;TZID=\"" +
                  std::string(tzid) + "\":20240301T103000\r\n" + "RRULE:FREQ=WEEKLY;COUNT=3\r\n")));
        const std::vector<GridRow> shown = workspace.shown();
        ASSERT_EQ(shown.size(), 3u) << tzid;
        // 09:00 EST is 14:00 UTC; after 10 March, 09:00 EDT is 13:00 UTC.
        const int64_t starts[] = {utc(2024, 3, 1, 14), utc(2024, 3, 8, 14), utc(2024, 3, 15, 13)};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(shown[i].find(keys::dtstart)->micros(), starts[i]) << tzid << " " << i;
            EXPECT_EQ(shown[i].find(keys::dtend)->micros(), starts[i] + 90 * 60 * kMicrosPerSecond) << tzid;
            EXPECT_EQ(text(shown[i], "duration"), "1:30:00.000000");
        }
        EXPECT_EQ(text(shown[2], "recurrence-id"), "20240315T090000") << tzid;
    }
}

TEST(Expansion, OccurrencesKeepTheMastersFieldsInOrderAndLeaveTheMasterAlone) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(calendar(
        event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nDTEND;TZID=Europe/Berlin:20240101T100000\r\n"
              "RRULE:FREQ=DAILY;COUNT=2\r\nLOCATION:Room 1\r\n")));
    const EventRecord& master = workspace.logic.importedEvents()[0];
    const EventRecord before = master;
    const std::vector<GridRow> shown = workspace.shown();
    ASSERT_EQ(shown.size(), 2u);
    const GridRow& second = shown[1];
    std::vector<std::string> masterKeys = keysOf(before), occurrenceKeys;
    second.forEachKey([&](FieldKey key) { occurrenceKeys.emplace_back(key.text()); });
    masterKeys.push_back("recurrence-id");
    masterKeys.push_back("duration");
    EXPECT_EQ(occurrenceKeys, masterKeys);
    EXPECT_EQ(second.find(keys::dtstart)->micros(), local(2024, 1, 2, 9));
    EXPECT_EQ(second.find(keys::dtend)->micros(), local(2024, 1, 2, 10));
    EXPECT_EQ(text(second, "dtstart_raw"), "20240101T090000");  // the master's text
    EXPECT_EQ(text(second, "rrule"), "FREQ=DAILY;COUNT=2");
    EXPECT_EQ(text(second, "location"), "Room 1");
    // The imported record is unchanged but for the duration the filter never writes into a series' master.
    EXPECT_EQ(master.size(), before.size());
    EXPECT_EQ(master.find(keys::dtstart)->micros(), local(2024, 1, 1, 9));
    EXPECT_EQ(master.find(kRecurrenceId), nullptr);
}

TEST(Expansion, AllDayOccurrencesStayWholeDaysAcrossADaylightSavingChange) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(calendar(
        event("DTSTART;VALUE=DATE:20240330\r\nDTEND;VALUE=DATE:20240401\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")));
    const std::vector<GridRow> shown = workspace.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].find(keys::dtend)->micros(), local(2024, 4, 1));
    EXPECT_EQ(shown[1].find(keys::dtstart)->micros(), local(2024, 4, 6));
    EXPECT_EQ(shown[1].find(keys::dtend)->micros(), local(2024, 4, 8));
    EXPECT_TRUE(shown[1].find(keys::allday)->flagValue());
}

// Events that last until the year 290,000: the occurrence of 2024 ends when the master does, the one of 9000
// would end after the last instant 64-bit microseconds hold and has no end instead of a wrapped one.
TEST(Expansion, AnEndBeyondTheLastInstantIsLeftOutNotWrapped) {
    LocalZone zone("Europe/Berlin");
    for (const char* lines :
         {"DTSTART:20240101T000000Z\r\nDTEND:+290000-01-01T00:00:00Z\r\nRRULE:FREQ=YEARLY;INTERVAL=6976\r\n",
          "DTSTART;VALUE=DATE:20240101\r\nDTEND;VALUE=DATE:+290000-01-01\r\nRRULE:FREQ=YEARLY;INTERVAL="
          "6976\r\n"}) {
        SCOPED_TRACE(lines);
        SeriesWorkspace workspace(calendar(event(lines)));
        workspace.window(utc(2000, 1, 1), utc(9999, 1, 1));
        const std::vector<GridRow> shown = workspace.shown();
        ASSERT_EQ(shown.size(), 2u);
        const EventRecord& master = workspace.logic.importedEvents()[0];
        EXPECT_EQ(shown[0].find(keys::dtend)->micros(), master.find(keys::dtend)->micros());
        EXPECT_EQ(text(shown[0], "duration"), "2524345776:00:00.000000");  // 105,181,074 days
        EXPECT_EQ(toLocalCivil(shown[1].find(keys::dtstart)->micros()).year, 9000);
        EXPECT_TRUE(shown[1].find(keys::dtend)->isNone());
        EXPECT_EQ(text(shown[1], "duration"), "");
    }
}

TEST(Expansion, AChangedInstanceReplacesTheOccurrenceItNames) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(calendar(
        event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n") +
        "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Moved\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240108T090000\r\n"
        "DTSTART;TZID=Europe/Berlin:20240109T150000\r\nEND:VEVENT\r\n"
        // Same start under another UID: not this series' instance.
        "BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:Other\r\nRECURRENCE-ID:20240115T080000Z\r\n"
        "DTSTART:20240115T120000Z\r\nEND:VEVENT\r\n"));
    std::vector<std::string> rows;
    for (const GridRow& r : workspace.shown())
        rows.push_back(text(r, "summary") + " " + text(r, "recurrence-id"));
    EXPECT_THAT(rows, ElementsAre("Sync 20240101T090000", "Sync 20240115T090000", "Moved 20240108T090000",
                                  "Other 20240115T080000Z"));
}

TEST(Expansion, StoreRecordsAndUntickingShowTheRecordsThemselves) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(calendar(event("DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")));
    // An occurrence from the desktop calendar carries its series' rule but is one event already.
    workspace.logic.addRecord(RecordBuilder()
                                  .text("x-wr-calname", "Cal")
                                  .text("rrule", "FREQ=DAILY")
                                  .dateTime("dtstart", local(2024, 2, 1, 9)));
    EXPECT_EQ(workspace.shown().size(), 4u);
    testing::change(workspace.logic, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = false; });
    const std::vector<GridRow> masters = workspace.shown();
    ASSERT_EQ(masters.size(), 2u);
    EXPECT_EQ(masters[0], &workspace.logic.importedEvents()[0]);
    EXPECT_EQ(masters[1], &workspace.logic.importedEvents()[1]);
}

TEST(Expansion, EndlessAndRunawayRulesStopAtTheCapAndAreLoggedOnce) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(calendar(event("DTSTART:20240101T000000\r\nRRULE:FREQ=SECONDLY\r\n")));
    const auto started = std::chrono::steady_clock::now();
    LogCapture log;
    EXPECT_EQ(workspace.logic.getFilteredEvents().size(), RecurrenceExpander::kMaxOccurrences);
    workspace.logic.getFilteredEvents();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(workspace.logic.occurrenceCapNotice(), "1 series was cut at 10,000 occurrences");
    // The log tells of the cut once, not on every rebuild.
    EXPECT_THAT(log.lines,
                ::testing::Contains(::testing::HasSubstr("has more than 10000 occurrences")).Times(1));
}

TEST(Expansion, SeriesCutAtTheCapAndIgnoredRulesAreSaid) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace one(calendar(event("DTSTART:20240101T000000\r\nRRULE:FREQ=MINUTELY\r\n")));
    one.shown();
    EXPECT_EQ(one.logic.occurrenceCapNotice(), "1 series was cut at 10,000 occurrences");

    SeriesWorkspace two(
        calendar(event("DTSTART:20240101T000000\r\nRRULE:FREQ=MINUTELY\r\n") +
                 "BEGIN:VEVENT\r\nUID:second\r\nSUMMARY:Tick\r\nDTSTART:20240101T000000\r\n"
                 "RRULE:FREQ=SECONDLY;BYHOUR=1,2,3\r\nEND:VEVENT\r\n" +
                 "BEGIN:VEVENT\r\nUID:third\r\nSUMMARY:Bad\r\nDTSTART:20240101T000000\r\n"
                 "RRULE:FREQ=DAILY;UNTIL=20123456T123456\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nEND:VEVENT\r\n"));
    LogCapture log;
    two.logic.getFilteredEvents();
    EXPECT_EQ(two.logic.occurrenceCapNotice(), "2 series were cut at 10,000 occurrences each");
    EXPECT_THAT(two.logic.ignoredRecurrenceRules(),
                ElementsAre("\"Bad\" (uid third): FREQ=DAILY;UNTIL=20123456T123456"));
    // The import report names them as well; the log tells the expansion's side.
    EXPECT_THAT(log.lines,
                ::testing::Contains(::testing::HasSubstr(
                    "the rule \"FREQ=DAILY;UNTIL=20123456T123456\" is not a valid recurrence rule")));
    // The valid rule of the same event still counts.
    EXPECT_EQ(two.shown().size(), 2 * RecurrenceExpander::kMaxOccurrences + 2);

    testing::change(two.logic, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = false; });
    two.shown();
    EXPECT_EQ(two.logic.occurrenceCapNotice(), "");
}

// A grid of even minutes never meets 01:05: after a million steps without an occurrence the series ends
// with the cap's notice instead of walking two centuries of days.
TEST(Expansion, ARuleThatHasGoneAMillionStepsWithoutAnOccurrenceIsCut) {
    LocalZone zone("Europe/Berlin");
    SeriesWorkspace workspace(
        calendar(event("DTSTART:19000101T000000\r\nRRULE:FREQ=MINUTELY;INTERVAL=2;BYHOUR=1;BYMINUTE=5\r\n")));
    workspace.window(local(1900, 1, 1), local(2100, 1, 1));
    EXPECT_EQ(workspace.shown().size(), 1u);
    EXPECT_EQ(workspace.logic.occurrenceCapNotice(), "1 series was cut at 10,000 occurrences");
}

TEST(Expansion, ASnapshotKeepsItsOccurrencesWhenTheRangeChanges) {
    LocalZone zone("Europe/Berlin");
    WorkSession screen;
    screen.workspace().addRecords(
        IcsParser().parse(calendar(event("DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"))));
    LogCapture quiet;
    screen.workspace().updateCalendarsFromEvents();
    screen.workspace().selectAllFields();
    testing::change(screen.workspace(), [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
    screen.rebuild();
    const std::shared_ptr<const ViewSnapshot> first = screen.snapshot();
    ASSERT_EQ(first->shownEvents->size(), 3u);
    screen.pickStartDate(2024, 1, 2);
    screen.pickEndDate(2024, 1, 2);
    EXPECT_EQ(screen.snapshot()->shownEvents->size(), 1u);
    // The first snapshot's occurrences are no longer the cache's, and still whole.
    EXPECT_EQ((*first->shownEvents)[2].find(keys::dtstart)->micros(), local(2024, 1, 3, 9));
    EXPECT_EQ(text((*first->shownEvents)[2], "recurrence-id"), "20240103T090000");
}

// The screen's way: the series are expanded on the worker behind a card with Cancel. Done, the table is the
// one rebuild() gives; cancelled, expansion is off again and the table is the unexpanded one.
class CancellingFeedback : public testing::RecordingFeedback {
public:
    bool cancelAtFirstProgress = false;
    void showCancellableProgress(std::string_view title, std::string_view body,
                                 std::function<void()> onCancel) override {
        seen.push_back("cancellable: " + std::string(title) + " / " + std::string(body));
        _cancel = std::move(onCancel);
    }
    void setProgressBody(std::string_view body) override {
        RecordingFeedback::setProgressBody(body);
        if (cancelAtFirstProgress && _cancel) _cancel();
    }

private:
    std::function<void()> _cancel;
};

TEST(ExpansionInBackground, RunsBehindACardAndCancelReturnsToTheUnexpandedTable) {
    LocalZone zone("Europe/Berlin");
    std::string events;
    for (int i = 0; i < 3; ++i) {
        events +=
            "BEGIN:VEVENT\r\nUID:s" + std::to_string(i) +
            "\r\nSUMMARY:Sync\r\nDTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEND:VEVENT\r\n";
    }
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "done");
        WorkSession view;
        view.workspace().addRecords(IcsParser().parse(calendar(events)));
        view.workspace().updateCalendarsFromEvents();
        view.rebuild();
        ASSERT_EQ(view.snapshot()->rows->rowCount(), 3u);
        InlineWorker worker;
        CancellingFeedback feedback;
        feedback.cancelAtFirstProgress = cancel;
        testing::change(view.workspace(), [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
        view.rebuildInBackground(worker, feedback);
        EXPECT_FALSE(view.isExpanding());
        ASSERT_GE(feedback.seen.size(), 2u);
        EXPECT_EQ(feedback.seen.front(),
                  "cancellable: Recurring Events / Expanding recurring events\u2026 0 so far");
        EXPECT_EQ(feedback.seen.back(), "close");
        EXPECT_EQ(view.workspace().choices().rows.expandRecurringEvents, !cancel);
        EXPECT_EQ(view.snapshot()->rows->rowCount(), cancel ? 3u : 15u);
        // Expanded once, a second rebuild finds every series done and needs no card.
        feedback.seen.clear();
        view.rebuildInBackground(worker, feedback);
        EXPECT_TRUE(feedback.seen.empty());
    }
}

// A block fills the cells of a run of occurrences from the row above but for their times: every cell must be
// what a look at that one row gives, for columns named twice too.
TEST(ExpansionRows, ABlockOfOccurrencesHasTheCellsOfEachRowAlone) {
    LocalZone zone("Europe/Berlin");
    WorkSession view;
    view.workspace().addRecords(IcsParser().parse(calendar(
        event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nDTEND;TZID=Europe/Berlin:20240101T100000\r\n"
              "RRULE:FREQ=DAILY;COUNT=6\r\nLOCATION:Room 1\r\n") +
        "BEGIN:VEVENT\r\nUID:single\r\nSUMMARY:Lunch\r\nDTSTART:20240102T120000Z\r\nEND:VEVENT\r\n" +
        event("DTSTART;VALUE=DATE:20240105\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"))));
    view.workspace().updateCalendarsFromEvents();
    testing::change(view.workspace(), [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
    view.rebuild();
    const auto shown = view.snapshot()->shownEvents;
    const std::vector<FieldKey> columns{keys::summary,  keys::dtstart, kRecurrenceId, keys::duration,
                                        keys::location, keys::dtstart, keys::dtend,   kRecurrenceId};
    for (const bool formatted : {true, false}) {
        const GridRows rows(shown, columns, formatted,
                            {view.snapshot()->recordOwners.begin(), view.snapshot()->recordOwners.end()});
        ASSERT_EQ(rows.rowCount(), 10u);
        const GridRows::Block block = rows.block(0, rows.rowCount());
        for (size_t r = 0; r < rows.rowCount(); ++r) {
            for (size_t c = 0; c < columns.size(); ++c)
                EXPECT_EQ(std::string(block.cell(r, c)), rows.cellText(r, c))
                    << "row " << r << ", column " << c;
        }
        EXPECT_EQ(std::string(block.cell(1, 1)), formatted ? "2024-01-02 09:00" : "2024-01-02 09:00:00.000");
    }
}

}  // namespace
}  // namespace zentrova
