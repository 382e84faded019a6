/*
 * Runs the importer against an in-memory store whose shared Contents holds the calendars and
 * answers a test sets up, and records the queries, refreshes and openings it then checks. The
 * first tests cover permission, the cutting of a range into one-year slices and the log lines; the
 * next call the mapping helpers directly for key order, absent values, alarms, recurrence rules
 * and colours. The last two go through CalendarChannelHandler, first with replies collected at
 * once, then with worker reads posted back to PostedTasks, which the test pumps before looking at
 * HomeLogic.
 */
#include "zentrova/calendar_importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "test_support.h"
#include "zentrova/calendar_channel_handler.h"
#include "zentrova/home_logic.h"
#include "zentrova/in_memory_calendar_store.h"
#include "zentrova/in_process_calendar_channel.h"

namespace zentrova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::utc;

using Contents = InMemoryCalendarStore::Contents;

StoreCalendar calendar(std::string id, std::string title) {
    StoreCalendar c;
    c.id = id;
    c.title = std::move(title);
    c.source = StoreAccount{"On This Computer", 0};
    return c;
}

// Times are microseconds since the epoch, as utc, local and nowMicros give them. Without a uid the
// map has no uid key.
StoreEvent occurrence(int64_t start, int64_t end, std::optional<std::string> uid = std::nullopt) {
    StoreEvent e;
    e.title = "Meeting";
    e.startDate = start;
    e.endDate = end;
    e.eventIdentifier = std::move(uid);
    return e;
}

std::vector<std::string> keysOf(const ChannelValue& map) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : map.asMap()) keys.push_back(k);
    return keys;
}

// The marker keeps a missing key apart from one that holds an empty text, which the mapping tests
// treat as different results.
std::string textAt(const ChannelValue& map, std::string_view key) {
    const ChannelValue* v = map.find(key);
    return v ? v->asText() : "<absent>";
}

TEST(CalendarImporter, RefusedPermissionReadsNothing) {
    struct Case {
        bool granted;
        std::optional<std::string> error;
        bool otherThread;
        std::string line;
    };
    // The second case grants access yet carries an error, so an error alone is enough to refuse.
    // It also answers from another thread, so the importer has to wait for the answer.
    for (const Case& c :
         {Case{false, std::nullopt, false, "Calendar permission request completed. accessGranted=false"},
          Case{true, "no bus", true, "Error requesting Calendar permission: no bus"}}) {
        auto contents = std::make_shared<Contents>();
        contents->granted = c.granted;
        contents->permissionError = c.error;
        contents->answersOnAnotherThread = c.otherThread;
        // A calendar is present, so the empty result comes from the refusal and not from an empty
        // store.
        contents->calendars = {calendar("w", "Work")};
        LogCapture log;
        EXPECT_TRUE(CalendarImporter::importEvents(InMemoryCalendarStore::opener(contents)).empty());
        EXPECT_THAT(
            log.lines,
            ElementsAre("CalendarImporter.importEvents() called. Attempting to request Access to "
                        "Calendar...",
                        c.line,
                        "Not granted Calendar permission or error occurred => returning empty list."));
        // The store is refreshed even when access is refused, but no events are queried.
        EXPECT_EQ(contents->refreshed, 1);
        EXPECT_TRUE(contents->queries.empty());
    }
}

TEST(CalendarImporter, DefaultRangeIsThirtyOneYearSlicesEndingOneYearFromNow) {
    // Slices step by calendar years in local time, so the zone is pinned.
    testing::LocalZone zone("Europe/Berlin");
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("a", "A"), calendar("b", "B")};
    // The importer reads the clock itself, so the test brackets that reading: the range's ends
    // must lie between those worked out from before and after.
    const int64_t before = nowMicros();
    CalendarImporter::importEvents(InMemoryCalendarStore::opener(contents));
    const int64_t after = nowMicros();
    // 30 years back plus 1 ahead makes 31 slices, run for each of 2 calendars: 62.
    ASSERT_EQ(contents->queries.size(), 62u);
    const auto& q = contents->queries;
    for (size_t i = 1; i < 31; ++i) EXPECT_EQ(q[i].start, q[i - 1].end);
    EXPECT_EQ(q[31].start, q[0].start);  // every calendar gets the same slices
    EXPECT_EQ(q[30].end, q[61].end);
    EXPECT_EQ(q[0].calendarId, "a");
    EXPECT_EQ(q[31].calendarId, "b");
    EXPECT_GE(q[0].start, *CalendarImporter::_addYears(before, -30));
    EXPECT_LE(q[0].start, *CalendarImporter::_addYears(after, -30));
    EXPECT_GE(q[30].end, *CalendarImporter::_addYears(before, 1));
    EXPECT_LE(q[30].end, *CalendarImporter::_addYears(after, 1));
}

TEST(CalendarImporter, SlicesAreCalendarYearsAndTheLastEndsAtTheEnd) {
    testing::LocalZone zone("Europe/Berlin");
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("w", "Work")};
    const int64_t from = testing::local(2022, 1, 1);
    const int64_t to = testing::local(2024, 7, 1);
    LogCapture log;
    CalendarImporter::importEvents(InMemoryCalendarStore::opener(contents), from, to);
    const auto& q = contents->queries;
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].start, testing::local(2023, 1, 1));
    EXPECT_EQ(q[2].start, testing::local(2024, 1, 1));
    EXPECT_EQ(q[2].end, to);
    // The log is in UTC: midnight in Berlin is 23:00 the day before in winter (+1) and 22:00 in
    // summer (+2).
    EXPECT_THAT(log.lines,
                Contains("  Predicate chunk: 2023-12-31 23:00:00 +0000 to 2024-06-30 22:00:00 +0000"));
    EXPECT_THAT(log.lines,
                Contains("Importing events in range [2021-12-31 23:00:00 +0000, 2024-06-30 22:00:00 +0000]"));

    // 29 February moves to 28 February; a range that is empty runs no query but still lists the calendar.
    EXPECT_EQ(CalendarImporter::_addYears(testing::local(2024, 2, 29, 9), 1), testing::local(2025, 2, 28, 9));
    contents->queries.clear();
    log.lines.clear();
    // The ends are swapped, so the start lies after the end and no slice is cut.
    CalendarImporter::importEvents(InMemoryCalendarStore::opener(contents), to, from);
    EXPECT_TRUE(contents->queries.empty());
    EXPECT_THAT(log.lines, Contains("Fetched 0 events from 'Work'"));
}

TEST(CalendarImporter, LogsEachCalendarAndTheTotals) {
    auto contents = std::make_shared<Contents>();
    StoreCalendar work = calendar("w", "Work");
    work.type = 1;
    work.allowsContentModifications = false;
    work.isSubscribed = true;
    // Type 2 belongs to the account and type 1 to the calendar; different numbers show that the
    // log does not mix them up.
    work.source = StoreAccount{"Company", 2};
    contents->calendars = {work};
    contents->occurrences["w"] = {occurrence(utc(2024, 3, 5, 14), utc(2024, 3, 5, 15), "u1")};
    LogCapture log;
    const auto maps = CalendarImporter::importEvents(InMemoryCalendarStore::opener(contents), utc(2024, 1, 1),
                                                     utc(2024, 6, 1));
    EXPECT_EQ(maps.size(), 1u);
    EXPECT_THAT(
        std::vector<std::string>(log.lines.begin() + 2, log.lines.end()),
        ElementsAre("Importing events in range [2024-01-01 00:00:00 +0000, 2024-06-01 00:00:00 +0000]",
                    "Found 1 calendars. Now building predicate & fetching events for each...",
                    "Fetching events from calendar named: Work", "Calendar name: Work",
                    "  source: Company  type: 1", "  allowsModifications: false", "  isSubscribed: true",
                    "  isImmutable: false", "  source type: 2",
                    "  Predicate chunk: 2024-01-01 00:00:00 +0000 to 2024-06-01 00:00:00 +0000",
                    "  => Found 1 events in that 1-year chunk.", "Event start raw epoch: 1709647200.0",
                    "Fetched 1 events from 'Work'",
                    "CalendarImporter.importEvents() => returning 1 total event(s)."));
}

TEST(CalendarImporter, AnOccurrenceSpanningASliceBoundaryIsKeptOnce) {
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("w", "Work")};
    // Runs from 22:00 to 02:00 across 2025-01-01, so it overlaps both slices and would be returned
    // twice if duplicates were not removed.
    contents->occurrences["w"] = {occurrence(utc(2024, 12, 31, 22), utc(2025, 1, 1, 2), "party")};
    const auto maps = CalendarImporter::importEvents(InMemoryCalendarStore::opener(contents), utc(2024, 1, 1),
                                                     utc(2026, 1, 1));
    EXPECT_EQ(contents->queries.size(), 2u);
    EXPECT_EQ(maps.size(), 1u);
}

TEST(CalendarImporter, TheMapOfAFullOccurrenceInKeyOrder) {
    StoreCalendar cal = calendar("w", "Work");
    cal.color = StoreColor{{0.2, 0.4, 0.8}};
    StoreEvent e = occurrence(utc(2024, 3, 5, 14), utc(2024, 3, 5, 15, 30), "uid-1");
    e.isAllDay = false;
    e.location = "Room 1";
    e.notes = "Notes";
    e.status = 1;
    e.creationDate = utc(2024, 1, 1);
    // Half a second, to show that fractions survive: 500,000 microseconds become the .5 in
    // 1706745600.5.
    e.lastModifiedDate = utc(2024, 2, 1, 0, 0, 0, 500'000);
    e.organizer = StoreParticipant{"Alice"};
    // An attendee without a name still takes a place in the list, as "(No Name)", whereas an
    // organizer without one becomes an empty text.
    e.attendees = std::vector<StoreParticipant>{{"Bob"}, {std::nullopt}};
    e.url = "https://example.com/m";
    e.availability = 1;
    // Frequency 1 is weekly and weekdays count from Sunday as 1, so 2 and 4 are MO and WE. A week
    // number of 0 adds no prefix.
    e.recurrenceRules = std::vector<StoreRecurrenceRule>{
        {1, 2, std::vector<StoreRecurrenceDay>{{2, 0}, {4, 0}}}, {0, 1, std::nullopt}};
    e.alarms = std::vector<StoreAlarm>{{-900, std::nullopt}, {-300, std::nullopt}};
    const ChannelValue map = CalendarImporter::_mapOfOccurrence(e, cal);
    EXPECT_THAT(keysOf(map),
                ElementsAre("x-wr-calname", "summary", "dtstart", "dtend", "allday", "location",
                            "description", "status", "created", "last-modified", "uid", "organizer",
                            "attendee", "url", "calendar-color", "transp", "rrule", "trigger", "action"));
    EXPECT_EQ(*map.find("dtstart"), ChannelValue::number(1709647200.0));
    EXPECT_EQ(*map.find("last-modified"), ChannelValue::number(1706745600.5));
    EXPECT_EQ(*map.find("allday"), ChannelValue::flag(false));
    EXPECT_EQ(*map.find("attendee"), ChannelValue::textList({"Bob", "(No Name)"}));
    EXPECT_EQ(textAt(map, "status"), "CONFIRMED");
    EXPECT_EQ(textAt(map, "organizer"), "Alice");
    // Alpha comes first and is FF when the colour has three components; 0.2, 0.4 and 0.8 times 255
    // are 51, 102 and 204, or 33, 66 and CC.
    EXPECT_EQ(textAt(map, "calendar-color"), "#FF3366CC");
    EXPECT_EQ(textAt(map, "transp"), "TRANSPARENT");
    EXPECT_EQ(textAt(map, "rrule"), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE");  // only the first rule
    EXPECT_EQ(textAt(map, "trigger"), "TRIGGER:-PT300S");                   // the last alarm
    EXPECT_EQ(textAt(map, "action"), "ACTION:DISPLAY");
}

TEST(CalendarImporter, AbsentValuesGiveEmptyTextsOrNoKey) {
    StoreEvent bare;
    bare.status = 3;
    bare.availability = 2;  // tentative counts as not free
    // Present but nameless, so the organizer key stays with an empty text; the empty lists below
    // drop attendee and rrule altogether.
    bare.organizer = StoreParticipant{};
    bare.attendees = std::vector<StoreParticipant>{};
    bare.recurrenceRules = std::vector<StoreRecurrenceRule>{};
    const ChannelValue map = CalendarImporter::_mapOfOccurrence(bare, calendar("w", "Work"));
    EXPECT_THAT(keysOf(map), ElementsAre("x-wr-calname", "summary", "allday", "location", "description",
                                         "status", "organizer", "transp"));
    EXPECT_EQ(textAt(map, "summary"), "");
    EXPECT_EQ(textAt(map, "location"), "");
    EXPECT_EQ(textAt(map, "description"), "");
    EXPECT_EQ(textAt(map, "organizer"), "");
    EXPECT_EQ(textAt(map, "status"), "CANCELLED");
    EXPECT_EQ(textAt(map, "transp"), "OPAQUE");
    bare.status = 7;
    EXPECT_EQ(textAt(CalendarImporter::_mapOfOccurrence(bare, calendar("w", "Work")), "status"), "UNKNOWN");
}

TEST(CalendarImporter, AlarmTriggersKeepTheSignAndDropTheFraction) {
    struct Case {
        std::vector<StoreAlarm> alarms;
        std::string trigger;
    };
    // The offset is cut towards zero, so -90.7 gives 90 and not 91. An alarm with a date is
    // written as that date in UTC instead of its offset, and in the final case the later relative
    // alarm wins over the earlier dated one.
    for (const Case& c : std::vector<Case>{
             {{{-90.7, std::nullopt}}, "TRIGGER:-PT90S"},
             {{{600, std::nullopt}}, "TRIGGER:PT600S"},
             {{{0, std::nullopt}}, "TRIGGER:PT0S"},
             {{{0, utc(2024, 3, 5, 14)}}, "TRIGGER;VALUE=DATE-TIME:2024-03-05 14:00:00 +0000"},
             {{{0, utc(2024, 3, 5, 14)}, {-60, std::nullopt}}, "TRIGGER:-PT60S"},
         }) {
        StoreEvent e;
        e.alarms = c.alarms;
        EXPECT_EQ(textAt(CalendarImporter::_mapOfOccurrence(e, calendar("w", "W")), "trigger"), c.trigger);
    }
}

TEST(CalendarImporter, RecurrenceRuleTexts) {
    using Days = std::vector<StoreRecurrenceDay>;
    auto text = [](int frequency, int64_t interval, std::optional<Days> days) {
        StoreRecurrenceRule rule;
        rule.frequency = frequency;
        rule.interval = interval;
        rule.daysOfTheWeek = std::move(days);
        return CalendarImporter::buildRruleString(rule);
    };
    // An interval of 1 is the default in a rule and is left out; the case with 0 below is treated
    // the same.
    EXPECT_EQ(text(0, 1, std::nullopt), "FREQ=DAILY");
    EXPECT_EQ(text(3, 3, std::nullopt), "FREQ=YEARLY;INTERVAL=3");
    EXPECT_EQ(text(1, 2, Days{{2, 0}, {4, 0}}), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE");
    // Day 6 with week number -1 is the last Friday; the number goes in front of the day.
    EXPECT_EQ(text(2, 1, Days{{6, -1}}), "FREQ=MONTHLY;BYDAY=-1FR");
    EXPECT_EQ(text(2, 0, Days{{3, 2}, {1, 0}, {7, 0}}), "FREQ=MONTHLY;BYDAY=2TU,SU,SA");
    // Numbers out of range do not fail: frequency 9 gives UNKNOWN, and days 0 and 8 both fall back
    // to MO, with the week number kept.
    EXPECT_EQ(text(9, 1, Days{{0, 0}, {8, 1}}), "FREQ=UNKNOWN;BYDAY=MO,1MO");
    EXPECT_EQ(text(1, 1, Days{}), "FREQ=WEEKLY");
}

TEST(CalendarImporter, ColourTexts) {
    const double nan = std::nan("");
    struct Case {
        std::vector<double> components;
        std::string text;
    };
    // Components are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 7F. A fourth
    // component is alpha and moves to the front; two or none fall back to a plain listing. NaN
    // ends up as 00.
    for (const Case& c : std::vector<Case>{
             {{0.2, 0.4, 0.8}, "#FF3366CC"},
             {{0.5, 0.5, 0.5}, "#FF7F7F7F"},
             {{1.0, 0.0, 0.0, 0.5}, "#7FFF0000"},
             {{0.5, 1.0}, "CGColor([0.5, 1.0])"},
             {{}, "CGColor([])"},
             {{2.0, -1.0, nan}, "#FFFF0000"},  // out of range clamps rather than overflowing
         }) {
        EXPECT_EQ(CalendarImporter::colorStringFromCGColor({c.components}), c.text);
    }
}

// ---- The host's side of the channel ----

std::shared_ptr<Contents> oneEvent() {
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("w", "Work")};
    // Starting the event now puts it inside the default range, which ends one year ahead.
    const int64_t now = nowMicros();
    contents->occurrences["w"] = {occurrence(now, now + 3'600 * kMicrosPerSecond, "e1")};
    return contents;
}

TEST(CalendarChannelHandler, AnswersOnlyTheImportAndIgnoresItsArguments) {
    auto contents = oneEvent();
    // There is no posting hook here, so the replies are expected by the time handle returns and
    // are counted without waiting.
    CalendarChannelHandler handler(InMemoryCalendarStore::opener(contents));
    std::vector<ChannelReply> replies;
    auto collect = [&](ChannelReply r) { replies.push_back(std::move(r)); };
    handler.handle("somethingElse", ChannelValue(), collect);
    EXPECT_EQ(contents->opened, 0);
    ChannelValue args;
    // A range from 1970 would need more slices than the default range, so the query count below
    // shows whether the argument was used.
    args.set("fromDate", ChannelValue::number(0));
    handler.handle("importFromCalendarApp", args, collect);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].kind, ChannelReply::Kind::NotImplemented);
    EXPECT_EQ(replies[1].kind, ChannelReply::Kind::Success);
    EXPECT_EQ(replies[1].value.asList().size(), 1u);
    EXPECT_EQ(contents->queries.size(), 31u);  // the default range, whatever the arguments said
}

// A stand-in for the desktop host's event loop: posted tasks run when the test pumps them.
class PostedTasks {
public:
    // Called from the handler's worker threads, so the queue is locked; notifying wakes a runUntil
    // that is already waiting.
    void post(std::function<void()> task) {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
        _ready.notify_all();
    }
    // Runs count tasks in posting order on the calling thread. If none arrives within 10 seconds,
    // the assertion leaves this function and the test goes on to its own checks.
    void runUntil(size_t count) {
        for (size_t ran = 0; ran < count; ++ran) {
            std::function<void()> task;
            {
                std::unique_lock lock(_mutex);
                // The predicate is tested before waiting, so a task posted earlier is not missed.
                ASSERT_TRUE(_ready.wait_for(lock, std::chrono::seconds(10), [&] { return !_tasks.empty(); }));
                task = std::move(_tasks.front());
                _tasks.erase(_tasks.begin());
            }
            // Run outside the lock, so a task may itself post without deadlocking on the mutex.
            task();
        }
    }

private:
    std::mutex _mutex;
    std::condition_variable _ready;
    std::vector<std::function<void()>> _tasks;
};

TEST(CalendarChannelHandler, ReadsOnAWorkerAndRepliesThroughThePostingHook) {
    auto contents = oneEvent();
    PostedTasks loop;
    // The hook holds loop by reference, so loop is declared first and outlives the handler.
    CalendarChannelHandler handler(InMemoryCalendarStore::opener(contents),
                                   [&loop](std::function<void()> task) { loop.post(std::move(task)); });
    InProcessCalendarChannel channel;
    handler.attachTo(channel);
    HomeLogic logic;
    // Needs no lock: the callbacks run inside runUntil, on the test's own thread.
    std::vector<int> done;
    logic.importFromCalendarApp(channel, [&](std::optional<std::string> f) {
        EXPECT_FALSE(f);
        done.push_back(1);
    });
    logic.importFromCalendarApp(channel, [&](std::optional<std::string>) { done.push_back(2); });
    EXPECT_TRUE(done.empty());  // neither import blocked the caller
    loop.runUntil(2);
    EXPECT_THAT(done, ElementsAre(1, 2));
    EXPECT_EQ(contents->opened, 2);  // each import opens its own store
    // Importing the same event twice appends it twice, while the calendar name is listed once.
    ASSERT_EQ(logic.importedEvents.size(), 2u);
    // The importer's map holds dtstart as a number of seconds; by the time it is in importedEvents
    // it has become a date-time.
    EXPECT_TRUE(logic.importedEvents[0].find("dtstart")->isDateTime());
    EXPECT_THAT(logic.allCalendars.items(), ElementsAre("Work"));
}

}  // namespace
}  // namespace zentrova
