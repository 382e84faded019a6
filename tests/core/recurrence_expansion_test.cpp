// Recurring events of a file expanded into one row per occurrence by the workspace's filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "test_support.h"
#include "zentrova/home_logic.h"
#include "zentrova/home_screen_state.h"
#include "zentrova/ics_parser.h"
#include "zentrova/recurrence_expander.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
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
class Workspace {
public:
    // The records go in before the calendars are gathered, since the calendars are derived from
    // them. Expansion is switched on last and applies from the next filter run.
    explicit Workspace(std::string_view ics) {
        logic.importedEvents.append(IcsParser().parse(ics));
        LogCapture quiet;
        logic._updateCalendarsFromEvents();
        logic.expandRecurringEvents = true;
    }
    // Both bounds are instants in microseconds. The end is inclusive: a window that closes at
    // 09:00 on 15 January still shows the occurrence starting at that moment.
    void window(int64_t from, int64_t to) {
        logic.startDate = from;
        logic.endDate = to;
    }
    // Runs the filter anew on each call, so it sees changes made to the logic since the last one.
    // The pointers are borrowed; for a record shown unexpanded, the pointer is to the element of
    // importedEvents itself.
    std::vector<EventRecord*> shown() {
        LogCapture quiet;
        return logic.getFilteredEvents();
    }
    std::vector<std::string> recurrenceIds() {
        std::vector<std::string> out;
        for (const EventRecord* r : shown()) {
            const Value* id = r->find(kRecurrenceId);
            // A record without a recurrence id gives "-", so a master shown in place of its
            // occurrences stands out in the compared list instead of shortening it.
            out.emplace_back(id ? id->asText() : "-");
        }
        return out;
    }
    HomeLogic logic;
};

// The key must be present in the record, as the result of find is dereferenced without a check.
std::string text(const EventRecord& record, std::string_view key) {
    return textForm(*record.find(key));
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
    // The zone is set before the file is parsed: starts without a TZID or a Z are read as local
    // time, and local() below has to use the same zone.
    LocalZone zone("Europe/Berlin");
    const RuleCase& c = GetParam();
    Workspace workspace(calendar(event(c.lines)));
    // A case without a window expects the whole series, so its rule has to end by COUNT or UNTIL,
    // have no RRULE, or yield nothing beyond the start.
    if (c.windowFrom[0]) {
        workspace.window(local(c.windowFrom[0], c.windowFrom[1], c.windowFrom[2], c.windowFrom[3]),
                         local(c.windowTo[0], c.windowTo[1], c.windowTo[2], c.windowTo[3]));
    }
    EXPECT_THAT(workspace.recurrenceIds(), ElementsAreArray(c.ids));
}

// Every other week on MO,TH from Monday 1 January gives 1 and 4 January, skips the week of the
// 8th, then gives 15, 18 and 29 January and 1 February, which makes six. Berlin is one hour ahead
// of UTC in winter, so EXDATE 08:00Z removes the 09:00 occurrence of 5 January, and UNTIL 08:00Z
// on 3 January still admits 09:00 that day. The leap day counts only years that have one: COUNT=3
// reaches 2028, not 2022.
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
                 {2024, 12, 31, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The day-arithmetic iteration of common rules must give what libical gives. A BYSECOND equal to the start's
// second changes no occurrence but sends the rule to libical.
class SimpleRulesAgreeWithLibical : public ::testing::TestWithParam<const char*> {};

// Two of the starts lie before the window, so COUNT has to run from the start and not from the
// window's edge. FREQ=DAILY;COUNT=40 from 31 January 2023 is over on 11 March 2023, long before
// the window opens, whereas from 29 February 2024 it runs until 8 April 2024, inside it.
TEST_P(SimpleRulesAgreeWithLibical, OverFiveYears) {
    LocalZone zone("Europe/Berlin");
    // The 31st is missing from short months and 29 February from common years, which is where
    // stepping by month or year can go astray. The third start is exactly midnight. A start added
    // here needs second 0, or BYSECOND=0 would select other occurrences.
    for (const char* start : {"DTSTART;TZID=Europe/Berlin:20230131T093000", "DTSTART;VALUE=DATE:20240229",
                              "DTSTART:20230827T000000"}) {
        const std::string rule = GetParam();
        Workspace simple(calendar(event(std::string(start) + "\r\nRRULE:" + rule + "\r\n")));
        Workspace general(calendar(event(std::string(start) + "\r\nRRULE:" + rule + ";BYSECOND=0\r\n")));
        simple.window(local(2024, 3, 1), local(2029, 3, 1));
        general.window(local(2024, 3, 1), local(2029, 3, 1));
        EXPECT_EQ(simple.recurrenceIds(), general.recurrenceIds()) << rule << " from " << start;
    }
}

// UNTIL appears once as a UTC time and once as a plain date, and each form meets both timed and
// all-day starts.
INSTANTIATE_TEST_SUITE_P(Expansion, SimpleRulesAgreeWithLibical,
                         ::testing::Values("FREQ=DAILY;INTERVAL=3", "FREQ=WEEKLY", "FREQ=WEEKLY;INTERVAL=2",
                                           "FREQ=MONTHLY", "FREQ=MONTHLY;INTERVAL=5", "FREQ=YEARLY",
                                           "FREQ=DAILY;COUNT=40", "FREQ=MONTHLY;COUNT=30",
                                           "FREQ=WEEKLY;UNTIL=20260101T000000Z",
                                           "FREQ=YEARLY;UNTIL=20280229"));

TEST(SimpleRulesAgreeWithLibical, WeekdaysAndPositions) {
    LocalZone zone("Europe/Berlin");
    struct Case {
        const char* start;
        const char* rule;
    };
    // With WKST=SU the week of Monday 1 January began on 31 December, so the first case gives 1
    // and 3 January and then Sunday the 14th; weeks starting on Monday would give Sunday the 7th
    // instead. With INTERVAL=2 and BYDAY=5MO, March and May 2024 have no fifth Monday, so 29
    // January is followed by 29 July.
    for (const Case& c : {Case{"20240101T090000", "FREQ=WEEKLY;WKST=SU;INTERVAL=2;BYDAY=MO,WE,SU"},
                          Case{"20240104T090000", "FREQ=WEEKLY;WKST=MO;INTERVAL=3;BYDAY=TH,SA"},
                          Case{"20240109T090000", "FREQ=MONTHLY;BYDAY=2TU"},
                          Case{"20240129T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=5MO"},
                          Case{"20240126T090000", "FREQ=MONTHLY;BYDAY=-1FR;COUNT=20"},
                          // Starts that are no occurrence of their rule.
                          Case{"20240103T090000", "FREQ=WEEKLY;BYDAY=MO"},
                          Case{"20240103T090000", "FREQ=WEEKLY;WKST=MO;INTERVAL=2;BYDAY=TH,FR"},
                          Case{"20240103T090000", "FREQ=MONTHLY;BYDAY=2TU"},
                          Case{"20240103T090000", "FREQ=MONTHLY;INTERVAL=3;BYDAY=-1SU"}}) {
        Workspace simple(calendar(event("DTSTART:" + std::string(c.start) + "\r\nRRULE:" + c.rule + "\r\n")));
        Workspace general(
            calendar(event("DTSTART:" + std::string(c.start) + "\r\nRRULE:" + c.rule + ";BYSECOND=0\r\n")));
        simple.window(local(2024, 1, 1), local(2027, 1, 1));
        general.window(local(2024, 1, 1), local(2027, 1, 1));
        EXPECT_EQ(simple.recurrenceIds(), general.recurrenceIds()) << c.rule;
        // Two empty lists would also be equal, so the comparison counts only when there are enough
        // occurrences.
        EXPECT_GT(simple.recurrenceIds().size(), 5u) << c.rule;
    }
}

// ---- What an occurrence holds
// ------------------------------------------------------------------------------

TEST(Expansion, WallClockTimeStaysAcrossADaylightSavingChangeInNamedAndFileDefinedZones) {
    // The machine's zone differs from the events' zone and has no daylight saving, so an expansion
    // stepping in local time would miss the one-hour shift expected in March.
    LocalZone zone("Asia/Kolkata");
    const char* kFileZone =
        "BEGIN:VTIMEZONE\r\nTZID:Eastern (own)\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
        "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    // The names are an IANA zone, a Windows zone name and the one the file defines. The VTIMEZONE
    // block is present each time, but its TZID matches only the last.
    for (const char* tzid : {"America/New_York", "Eastern Standard Time", "Eastern (own)"}) {
        Workspace workspace(calendar(std::string(kFileZone) +
                                     event("DTSTART;TZID=\"" + std::string(tzid) + "\":20240301T090000\r\n" +
                                           "DTEND;TZID=\"" + std::string(tzid) + "\":20240301T103000\r\n" +
                                           "RRULE:FREQ=WEEKLY;COUNT=3\r\n")));
        const std::vector<EventRecord*> shown = workspace.shown();
        ASSERT_EQ(shown.size(), 3u) << tzid;
        // 09:00 EST is 14:00 UTC; after 10 March, 09:00 EDT is 13:00 UTC.
        const int64_t starts[] = {utc(2024, 3, 1, 14), utc(2024, 3, 8, 14), utc(2024, 3, 15, 13)};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(shown[i]->find(keys::dtstart)->micros(), starts[i]) << tzid << " " << i;
            // The end keeps its wall-clock time too: 10:30 is 90 minutes after the start on both
            // sides of the change.
            EXPECT_EQ(shown[i]->find(keys::dtend)->micros(), starts[i] + 90 * 60 * kMicrosPerSecond) << tzid;
            EXPECT_EQ(text(*shown[i], "duration"), "1:30:00.000000");
        }
        // The id is written in the series' own zone. The same instant, 13:00 UTC, would read 18:30
        // in the local zone.
        EXPECT_EQ(text(*shown[2], "recurrence-id"), "20240315T090000") << tzid;
    }
}

TEST(Expansion, OccurrencesKeepTheMastersFieldsInOrderAndLeaveTheMasterAlone) {
    LocalZone zone("Europe/Berlin");
    Workspace workspace(calendar(
        event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nDTEND;TZID=Europe/Berlin:20240101T100000\r\n"
              "RRULE:FREQ=DAILY;COUNT=2\r\nLOCATION:Room 1\r\n")));
    // A reference to the stored record, while the next line takes a copy before the filter runs.
    // Comparing the two afterwards shows whether expansion wrote into the master.
    const EventRecord& master = workspace.logic.importedEvents[0];
    const EventRecord before = master;
    const std::vector<EventRecord*> shown = workspace.shown();
    ASSERT_EQ(shown.size(), 2u);
    const EventRecord& second = *shown[1];
    std::vector<std::string> masterKeys, occurrenceKeys;
    for (const auto& e : before) masterKeys.emplace_back(e.key().text());
    for (const auto& e : second) occurrenceKeys.emplace_back(e.key().text());
    // An occurrence adds two entries after the master's own, and the order counts: recurrence-id
    // first, then duration.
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
    // The master runs from 30 March to 1 April, and the night to the 31st loses an hour, so it
    // lasts 47 hours. Adding those 47 hours to 6 April would end the second occurrence at 23:00 on
    // 7 April. The length therefore has to be carried over as two days, which gives midnight on
    // the 8th.
    Workspace workspace(calendar(
        event("DTSTART;VALUE=DATE:20240330\r\nDTEND;VALUE=DATE:20240401\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")));
    const std::vector<EventRecord*> shown = workspace.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->find(keys::dtend)->micros(), local(2024, 4, 1));
    EXPECT_EQ(shown[1]->find(keys::dtstart)->micros(), local(2024, 4, 6));
    EXPECT_EQ(shown[1]->find(keys::dtend)->micros(), local(2024, 4, 8));
    EXPECT_TRUE(shown[1]->find(keys::allday)->flagValue());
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
        Workspace workspace(calendar(event(lines)));
        // INTERVAL=6976 puts the second occurrence in 2024 + 6976 = 9000. The third would fall in
        // 15976, beyond the window, which leaves two.
        workspace.window(utc(2000, 1, 1), utc(9999, 1, 1));
        const std::vector<EventRecord*> shown = workspace.shown();
        ASSERT_EQ(shown.size(), 2u);
        const EventRecord& master = workspace.logic.importedEvents[0];
        EXPECT_EQ(shown[0]->find(keys::dtend)->micros(), master.find(keys::dtend)->micros());
        EXPECT_EQ(text(*shown[0], "duration"), "2524345776:00:00.000000");  // 105,181,074 days
        EXPECT_EQ(toLocalCivil(shown[1]->find(keys::dtstart)->micros()).year, 9000);
        // The master lasts 287,976 years, so this end would fall in 296976, while signed 64-bit
        // microseconds counted from 1970 run out in 294247. The entry stays in the record with no
        // value, and the duration that depends on it is empty.
        EXPECT_TRUE(shown[1]->find(keys::dtend)->isNone());
        EXPECT_EQ(text(*shown[1], "duration"), "");
    }
}

TEST(Expansion, AChangedInstanceReplacesTheOccurrenceItNames) {
    LocalZone zone("Europe/Berlin");
    // The instance of 8 January was moved to the 9th at 15:00 and is matched by its RECURRENCE-ID,
    // not by its new start. The other event's id, 08:00Z on 15 January, is the same instant as the
    // series' third occurrence at 09:00 in Berlin, so only the UID tells them apart.
    Workspace workspace(calendar(
        event("DTSTART;TZID=Europe/Berlin:20240101T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n") +
        "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:Moved\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240108T090000\r\n"
        "DTSTART;TZID=Europe/Berlin:20240109T150000\r\nEND:VEVENT\r\n"
        // Same start under another UID: not this series' instance.
        "BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:Other\r\nRECURRENCE-ID:20240115T080000Z\r\n"
        "DTSTART:20240115T120000Z\r\nEND:VEVENT\r\n"));
    std::vector<std::string> rows;
    for (const EventRecord* r : workspace.shown())
        rows.push_back(text(*r, "summary") + " " + text(*r, "recurrence-id"));
    // Rows follow the order of the file, not time: the moved instance of 9 January comes after the
    // occurrence of the 15th, as its own record stands after the series.
    EXPECT_THAT(rows, ElementsAre("Sync 20240101T090000", "Sync 20240115T090000", "Moved 20240108T090000",
                                  "Other 20240115T080000Z"));
}

TEST(Expansion, StoreRecordsAndUntickingShowTheRecordsThemselves) {
    LocalZone zone("Europe/Berlin");
    Workspace workspace(calendar(event("DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")));
    // An occurrence from the desktop calendar carries its series' rule but is one event already.
    workspace.logic.importedEvents.push_back(RecordBuilder()
                                                 .text("x-wr-calname", "Cal")
                                                 .text("rrule", "FREQ=DAILY")
                                                 .dateTime("dtstart", local(2024, 2, 1, 9)));
    // Three occurrences of the parsed series and the one record added by hand, whose rule is not
    // expanded.
    EXPECT_EQ(workspace.shown().size(), 4u);
    workspace.logic.expandRecurringEvents = false;
    const std::vector<EventRecord*> masters = workspace.shown();
    ASSERT_EQ(masters.size(), 2u);
    // Addresses are compared, so a copy with equal contents would fail: without expansion the
    // filter hands out the imported records themselves.
    EXPECT_EQ(masters[0], &workspace.logic.importedEvents[0]);
    EXPECT_EQ(masters[1], &workspace.logic.importedEvents[1]);
}

TEST(Expansion, EndlessAndRunawayRulesStopAtTheCapAndAreLoggedOnce) {
    LocalZone zone("Europe/Berlin");
    // The rule has no end and no window is set, so only the cap can stop it.
    Workspace workspace(calendar(event("DTSTART:20240101T000000\r\nRRULE:FREQ=SECONDLY\r\n")));
    const auto started = std::chrono::steady_clock::now();
    // Set up after the workspace is built, so that only messages of the two filter runs are
    // counted. Those call _applyFilters directly because shown() puts up a capture of its own.
    LogCapture log;
    EXPECT_EQ(workspace.logic._applyFilters(workspace.logic.importedEvents).size(),
              RecurrenceExpander::kMaxOccurrences);
    // Repeats the run on unchanged records; the warning must not appear a second time.
    workspace.logic._applyFilters(workspace.logic.importedEvents);
    // The limit covers both runs together and is wall-clock time, generous enough for slow
    // machines but not for a rule followed without end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0], ::testing::HasSubstr("has more than 10000 occurrences"));
}

TEST(Expansion, ASnapshotKeepsItsOccurrencesWhenTheRangeChanges) {
    LocalZone zone("Europe/Berlin");
    HomeScreenState screen;
    screen.logic().importedEvents.append(
        IcsParser().parse(calendar(event("DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"))));
    LogCapture quiet;
    screen.logic()._updateCalendarsFromEvents();
    screen.logic().selectAllFields();
    screen.logic().expandRecurringEvents = true;
    // The logic was changed directly above, so the rebuild is requested by hand. The two picks
    // further down are followed by snapshot() alone.
    screen.rebuild();
    // Holding the shared pointer is what the case is about: the events in shownEvents are plain
    // pointers to read later, after another range has replaced the occurrences on screen.
    const std::shared_ptr<const ScreenSnapshot> first = screen.snapshot();
    ASSERT_EQ(first->shownEvents.size(), 3u);
    screen.pickStartDate(2024, 1, 2);
    screen.pickEndDate(2024, 1, 2);
    // The same day as start and end leaves the occurrence at 09:00 in, so the picked end covers
    // the day and does not stop at its first instant.
    EXPECT_EQ(screen.snapshot()->shownEvents.size(), 1u);
    // The first snapshot's occurrences are no longer the cache's, and still whole.
    EXPECT_EQ(first->shownEvents[2]->find(keys::dtstart)->micros(), local(2024, 1, 3, 9));
    EXPECT_EQ(text(*first->shownEvents[2], "recurrence-id"), "20240103T090000");
}

}  // namespace
}  // namespace zentrova
