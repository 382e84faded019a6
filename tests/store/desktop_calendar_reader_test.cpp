/*
 * Follows calendar data from a store to records, and on to the imports built on them. An in-memory
 * store takes its calendars, events and permission answer from a shared Contents object and notes
 * there how it was used, so a test fills it, reads, then inspects it. Conversion of single events
 * is tested without a store, through recordOf and the text functions. The last tests add
 * StoreCalendarSource, Workspace and WorkSession, with a worker that has finished when the call
 * returns or with LoopWorker, whose completions wait until the test runs them.
 */
#include "zentrova/desktop_calendar_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "recording_feedback.h"
#include "test_support.h"
#include "zentrova/grid_rows.h"
#include "zentrova/in_memory_calendar_store.h"
#include "zentrova/store_calendar_source.h"
#include "zentrova/text_arena.h"
#include "zentrova/unavailable_calendar_store.h"
#include "zentrova/work_session.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::keysOf;
using testing::LogCapture;
using testing::textAt;
using testing::utc;

using Contents = InMemoryCalendarStore::Contents;

// Has an account, as the usual case; a test for a calendar without one resets it.
StoreCalendar calendar(std::string id, std::string title) {
    StoreCalendar c;
    c.id = id;
    c.title = std::move(title);
    c.account = StoreAccount{"On This Computer", AccountKind::Local};
    return c;
}

// Without a uid the event has no identifier, which decides whether the reader can recognise it
// when it is returned twice.
StoreEvent occurrence(int64_t start, int64_t end, std::optional<std::string> uid = std::nullopt) {
    StoreEvent e;
    e.title = "Meeting";
    e.startDate = start;
    e.endDate = end;
    e.eventIdentifier = std::move(uid);
    return e;
}

// The store works on the caller's Contents, so queries and counters can be checked after the read.
std::vector<EventRecord> read(const std::shared_ptr<Contents>& contents, int64_t start, int64_t end) {
    return DesktopCalendarReader::readEvents(InMemoryCalendarStore::opener(contents), start, end);
}

// Each call gets an arena of its own, and nothing here holds on to it afterwards: the record has
// to keep what it needs of it.
EventRecord recordOf(const StoreEvent& event, const StoreCalendar& calendar) {
    return DesktopCalendarReader::recordOf(event, calendar, std::make_shared<TextArena>());
}

// A refusal reads nothing; a store that answers with an error cannot be reached, and the read fails with it.
TEST(DesktopCalendarReader, RefusedPermissionReadsNothingAndSaysWhy) {
    struct Case {
        bool granted;
        std::optional<std::string> error;
        bool otherThread;
        std::string line;
    };
    // The second case is granted and has an error too: the error wins. Its answer comes from
    // another thread, so the read has to wait for it before going on.
    for (const Case& c :
         {Case{false, std::nullopt, false, "Calendar permission request completed. accessGranted=false"},
          Case{true, "no bus", true, "Error requesting Calendar permission: no bus"}}) {
        auto contents = std::make_shared<Contents>();
        contents->granted = c.granted;
        contents->permissionError = c.error;
        contents->answersOnAnotherThread = c.otherThread;
        contents->calendars = {calendar("w", "Work")};
        // Lies inside the range that is read, so an empty result comes from the refusal and not
        // from an empty calendar.
        contents->occurrences["w"] = {occurrence(utc(2024, 3, 5, 14), utc(2024, 3, 5, 15))};
        LogCapture log;
        if (c.error) {
            try {
                read(contents, utc(2024, 1, 1), utc(2025, 1, 1));
                // Reached only when the read returns normally, which would hide the error from the
                // caller.
                ADD_FAILURE() << "no failure";
            } catch (const CalendarStoreUnavailable& e) {
                EXPECT_STREQ(e.what(), c.error->c_str());
            }
        } else {
            EXPECT_TRUE(read(contents, utc(2024, 1, 1), utc(2025, 1, 1)).empty());
        }
        EXPECT_THAT(log.lines, Contains(c.line));
        // The store is refreshed once in both cases, even though no query follows.
        EXPECT_EQ(contents->refreshed, 1);
        EXPECT_TRUE(contents->queries.empty());
    }
}

TEST(DesktopCalendarReader, SlicesAreCalendarYearsAndTheLastEndsAtTheEnd) {
    // Slices are cut at local New Year, so the zone has to be fixed for the expected instants to
    // hold.
    testing::LocalZone zone("Europe/Berlin");
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("a", "A"), calendar("b", "B")};
    const int64_t from = testing::local(2022, 1, 1);
    const int64_t to = testing::local(2024, 7, 1);
    read(contents, from, to);
    const auto& q = contents->queries;
    // Two calendars times three slices: 2022, 2023 and the first half of 2024. All slices of one
    // calendar are queried before the next calendar begins.
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0].start, from);
    EXPECT_EQ(q[1].start, testing::local(2023, 1, 1));
    EXPECT_EQ(q[2].start, testing::local(2024, 1, 1));
    EXPECT_EQ(q[2].end, to);
    // Each slice begins exactly where the one before ended, so no instant falls between two of
    // them.
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(q[i].start, q[i - 1].end);
    EXPECT_EQ(q[3].start, q[0].start);  // every calendar gets the same slices
    EXPECT_EQ(q[0].calendarId, "a");
    EXPECT_EQ(q[3].calendarId, "b");

    // A range that is empty runs no query but still lists the calendar (in the log, where the calendars'
    // details go).
    contents->queries.clear();
    LogCapture log;
    // The ends are swapped: a start after the end counts as an empty range, not as an error.
    read(contents, to, from);
    EXPECT_TRUE(contents->queries.empty());
    EXPECT_THAT(log.lines, Contains("Fetched 0 events from 'A'"));
}

// The calendars' details reach the user through the log only.
TEST(DesktopCalendarReader, LogsEachCalendarAndTheTotals) {
    auto contents = std::make_shared<Contents>();
    StoreCalendar work = calendar("w", "Work");
    // Calendar kinds and account kinds are numbered separately: in the log below, Server is type 1
    // for the calendar and source type 2 for its account.
    work.kind = CalendarKind::Server;
    work.allowsContentModifications = false;
    work.isSubscribed = true;
    work.account = StoreAccount{"Company", AccountKind::Server};
    StoreCalendar loose = calendar("l", "Loose");
    // With no account, the log shows an empty source name and -1 as the source type.
    loose.account.reset();
    contents->calendars = {work, loose};
    contents->occurrences["w"] = {occurrence(utc(2024, 3, 5, 14), utc(2024, 3, 5, 15), "u1")};
    LogCapture log;
    EXPECT_EQ(read(contents, utc(2024, 1, 1), utc(2024, 6, 1)).size(), 1u);
    // The first two lines are skipped; from the range on, text and order must match exactly. The
    // range ends in June, so each calendar has a single shortened slice, which the log still calls
    // a 1-year chunk. Times are printed in UTC.
    EXPECT_THAT(
        std::vector<std::string>(log.lines.begin() + 2, log.lines.end()),
        ElementsAre(
            "Importing events in range [2024-01-01 00:00:00 +0000, 2024-06-01 00:00:00 +0000]",
            "Found 2 calendars. Now building predicate & fetching events for each...",
            "Fetching events from calendar named: Work", "Calendar name: Work", "  source: Company  type: 1",
            "  allowsModifications: false", "  isSubscribed: true", "  isImmutable: false",
            "  source type: 2", "  Predicate chunk: 2024-01-01 00:00:00 +0000 to 2024-06-01 00:00:00 +0000",
            "  => Found 1 events in that 1-year chunk.", "Fetched 1 events from 'Work'",
            "Fetching events from calendar named: Loose", "Calendar name: Loose", "  source:   type: 0",
            "  allowsModifications: true", "  isSubscribed: false", "  isImmutable: false",
            "  source type: -1", "  Predicate chunk: 2024-01-01 00:00:00 +0000 to 2024-06-01 00:00:00 +0000",
            "  => Found 0 events in that 1-year chunk.", "Fetched 0 events from 'Loose'",
            "Read 1 event(s) from the desktop calendar."));
}

TEST(DesktopCalendarReader, AnOccurrenceSpanningASliceBoundaryIsKeptOnce) {
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("w", "Work")};
    // Runs from 22:00 on New Year's Eve to 02:00, so it overlaps both years and the query for each
    // slice returns it.
    contents->occurrences["w"] = {occurrence(utc(2024, 12, 31, 22), utc(2025, 1, 1, 2), "party"),
                                  occurrence(utc(2024, 12, 31, 22), utc(2025, 1, 1, 2))};  // no identifier
    const auto records = read(contents, utc(2024, 1, 1), utc(2026, 1, 1));
    EXPECT_EQ(contents->queries.size(), 2u);
    // The identifier lets the reader drop the second copy. With no identifier it cannot tell a
    // repeat from another event, so it keeps both: 1 + 2 = 3.
    ASSERT_EQ(records.size(), 3u);  // one for the identified occurrence, both slices' for the other
    EXPECT_EQ(textAt(records[0], "uid"), "party");
}

TEST(DesktopCalendarReader, TheRecordOfAFullOccurrenceInKeyOrder) {
    StoreCalendar cal = calendar("w", "Work");
    cal.color = StoreColor{0.2, 0.4, 0.8};
    StoreEvent e = occurrence(utc(2024, 3, 5, 14), utc(2024, 3, 5, 15, 30), "uid-1");
    e.isAllDay = false;
    e.location = "Room 1";
    e.notes = "Notes";
    e.status = EventStatus::Confirmed;
    e.creationDate = utc(2024, 1, 1);
    e.lastModifiedDate = utc(2024, 2, 1, 0, 0, 0, 500'000);
    e.organizer = StoreParticipant{"Alice"};
    // The second attendee has no name; the list still gives it a place, as "(No Name)".
    e.attendees = std::vector<StoreParticipant>{{"Bob"}, {std::nullopt}};
    e.url = "https://example.com/m";
    e.isFree = true;
    e.recurrenceRules = std::vector<StoreRecurrenceRule>{
        {RecurrenceFrequency::Weekly, 2,
         std::vector<StoreRecurrenceDay>{{Weekday::Monday, 0}, {Weekday::Wednesday, 0}}},
        {RecurrenceFrequency::Daily, 1, std::nullopt}};
    e.alarms = std::vector<StoreAlarm>{{-900, std::nullopt}, {-300, std::nullopt}};
    const EventRecord record = recordOf(e, cal);
    // ElementsAre also checks the order, so a key that is written earlier or later fails here even
    // when its value is right.
    EXPECT_THAT(keysOf(record),
                ElementsAre("x-wr-calname", "summary", "dtstart", "dtend", "allday", "location",
                            "description", "status", "created", "last-modified", "uid", "organizer",
                            "attendee", "url", "calendar-color", "transp", "rrule", "trigger", "action"));
    EXPECT_EQ(*record.find("dtstart"), Value::dateTime(utc(2024, 3, 5, 14)));
    // The half second is kept: times are carried in microseconds, not cut to seconds.
    EXPECT_EQ(*record.find("last-modified"), Value::dateTime(utc(2024, 2, 1, 0, 0, 0, 500'000)));
    // An event that is not all-day still gets the key, with the value false.
    EXPECT_EQ(*record.find("allday"), Value::flag(false));
    EXPECT_EQ(textAt(record, "attendee"), "[Bob, (No Name)]");
    EXPECT_EQ(textAt(record, "x-wr-calname"), "Work");
    EXPECT_EQ(textAt(record, "summary"), "Meeting");
    EXPECT_EQ(textAt(record, "status"), "CONFIRMED");
    EXPECT_EQ(textAt(record, "organizer"), "Alice");
    // Alpha comes first and is FF when the store gives none; 0.2, 0.4 and 0.8 times 255 are 51,
    // 102 and 204, or 33, 66 and CC.
    EXPECT_EQ(textAt(record, "calendar-color"), "#FF3366CC");
    EXPECT_EQ(textAt(record, "transp"), "TRANSPARENT");
    EXPECT_EQ(textAt(record, "rrule"), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE");  // only the first rule
    EXPECT_EQ(textAt(record, "trigger"), "TRIGGER:-PT300S");                   // the last alarm
    EXPECT_EQ(textAt(record, "action"), "ACTION:DISPLAY");
}

TEST(DesktopCalendarReader, AttendeeRowsShowWhatTheStoreSaysOfEachAttendee) {
    StoreEvent e = occurrence(utc(2024, 3, 5, 14), utc(2024, 3, 5, 15), "uid-1");
    // The comma is part of the name: the attendee must stay one row and not be split in two.
    StoreParticipant chair("Doe, Jane");
    chair.address = "mailto:jane@example.org";
    chair.role = "CHAIR";
    chair.status = "ACCEPTED";
    // No name, role or status, so the formatted view has gaps to fill.
    StoreParticipant room(std::nullopt);
    room.address = "mailto:room@example.org";
    room.type = "ROOM";
    room.rsvp = "FALSE";
    e.attendees = std::vector<StoreParticipant>{chair, room};
    auto records = std::make_shared<std::vector<EventRecord>>();
    records->push_back(recordOf(e, calendar("w", "Work")));
    // The list reads as before: the names.
    EXPECT_EQ(textAt(records->front(), "attendee"), "[Doe, Jane, (No Name)]");
    // One row for each attendee: the event's row plus the attendee's index in its list. The grid
    // rows below point into this vector, so it is built in full first and not changed afterwards.
    std::vector<AttendeeRow> attendees = {{GridRow(&records->front()), 0}, {GridRow(&records->front()), 1}};
    auto shown = std::make_shared<std::vector<GridRow>>(
        std::vector<GridRow>{GridRow(&attendees[0]), GridRow(&attendees[1])});
    const std::vector<FieldKey> columns = computedColumnsOf(CellKind::Attendee);
    for (const bool formatted : {true, false}) {
        const GridRows rows(shown, columns, formatted, {records});
        std::vector<std::string> lines;
        for (size_t r = 0; r < 2; ++r) {
            std::string line;
            // The bar keeps empty cells visible and does not clash with the comma in the name.
            for (size_t c = 0; c < columns.size(); ++c) line += (c ? "|" : "") + rows.cellText(r, c);
            lines.push_back(line);
        }
        if (formatted) {
            // Formatting drops "mailto:", spells the codes out and fills gaps with defaults:
            // "Required" and "Needs action" for the room, "No" and "Individual" for Jane. A
            // missing name stays empty here, unlike in the event's attendee list.
            EXPECT_THAT(lines, ElementsAre("Doe, Jane|jane@example.org|Chair|Accepted|No|Individual",
                                           "|room@example.org|Required|Needs action|No|Room"));
        } else {
            // Unformatted cells show the stored text and leave missing values empty. Jane has
            // neither rsvp nor type, so her line ends in two bars.
            EXPECT_THAT(lines, ElementsAre("Doe, Jane|mailto:jane@example.org|CHAIR|ACCEPTED||",
                                           "|mailto:room@example.org|||FALSE|ROOM"));
        }
    }
}

TEST(DesktopCalendarReader, AbsentValuesGiveEmptyTextsOrNoKey) {
    StoreEvent bare;
    bare.status = EventStatus::Cancelled;
    bare.organizer = StoreParticipant{};
    bare.attendees = std::vector<StoreParticipant>{};
    bare.recurrenceRules = std::vector<StoreRecurrenceRule>{};
    bare.alarms = std::vector<StoreAlarm>{};
    const EventRecord record = recordOf(bare, calendar("w", "Work"));
    // Missing dates and empty lists leave their keys out. Title, location, description and an
    // organizer without a name give empty texts instead, so those keys can be relied on here.
    EXPECT_THAT(keysOf(record), ElementsAre("x-wr-calname", "summary", "allday", "location", "description",
                                            "status", "organizer", "transp"));
    EXPECT_EQ(textAt(record, "summary"), "");
    EXPECT_EQ(textAt(record, "location"), "");
    EXPECT_EQ(textAt(record, "description"), "");
    EXPECT_EQ(textAt(record, "organizer"), "");
    EXPECT_EQ(textAt(record, "status"), "CANCELLED");
    EXPECT_EQ(textAt(record, "transp"), "OPAQUE");
    // A status outside the known ones still gives a text, not a missing key.
    bare.status = EventStatus::Other;
    EXPECT_EQ(textAt(recordOf(bare, calendar("w", "Work")), "status"), "UNKNOWN");
}

TEST(DesktopCalendarReader, AlarmTriggersKeepTheSignAndDropTheFraction) {
    struct Case {
        std::vector<StoreAlarm> alarms;
        std::string trigger;
    };
    // The fraction is cut off towards zero, so -90.7 gives 90 and not 91, and the minus goes
    // before PT. NaN counts as 0. A fixed date wins over the offset in the same alarm. With
    // several alarms the last one counts, which the final two cases show by swapping the order.
    for (const Case& c : std::vector<Case>{
             {{{-90.7, std::nullopt}}, "TRIGGER:-PT90S"},
             {{{600, std::nullopt}}, "TRIGGER:PT600S"},
             {{{0, std::nullopt}}, "TRIGGER:PT0S"},
             {{{std::nan(""), std::nullopt}}, "TRIGGER:PT0S"},
             {{{0, utc(2024, 3, 5, 14)}}, "TRIGGER;VALUE=DATE-TIME:2024-03-05 14:00:00 +0000"},
             {{{0, utc(2024, 3, 5, 14)}, {-60, std::nullopt}}, "TRIGGER:-PT60S"},
             {{{-60, std::nullopt}, {0, utc(2024, 3, 5, 14)}},
              "TRIGGER;VALUE=DATE-TIME:2024-03-05 14:00:00 +0000"},
         }) {
        StoreEvent e;
        e.alarms = c.alarms;
        EXPECT_EQ(textAt(recordOf(e, calendar("w", "W")), "trigger"), c.trigger);
    }
}

TEST(DesktopCalendarReader, RecurrenceRuleTexts) {
    using Days = std::vector<StoreRecurrenceDay>;
    using F = RecurrenceFrequency;
    auto text = [](F frequency, int64_t interval, std::optional<Days> days) {
        return DesktopCalendarReader::recurrenceRuleText({frequency, interval, std::move(days)});
    };
    EXPECT_EQ(text(F::Daily, 1, std::nullopt), "FREQ=DAILY");
    // The interval is written only when it is above 1; the intervals 1 and 0 in the other cases
    // leave it out.
    EXPECT_EQ(text(F::Yearly, 3, std::nullopt), "FREQ=YEARLY;INTERVAL=3");
    EXPECT_EQ(text(F::Weekly, 2, Days{{Weekday::Monday, 0}, {Weekday::Wednesday, 0}}),
              "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE");
    // A position goes in front of the day, so -1 with Friday is the last Friday of the month.
    // Position 0 means every such day and is not written.
    EXPECT_EQ(text(F::Monthly, 1, Days{{Weekday::Friday, -1}}), "FREQ=MONTHLY;BYDAY=-1FR");
    EXPECT_EQ(text(F::Monthly, 0, Days{{Weekday::Tuesday, 2}, {Weekday::Sunday, 0}, {Weekday::Saturday, 0}}),
              "FREQ=MONTHLY;BYDAY=2TU,SU,SA");
    // A weekday value outside the enumeration must not index past the day names; it falls back to
    // MO. An unknown frequency is written as UNKNOWN.
    EXPECT_EQ(text(F::Other, 1, Days{{static_cast<Weekday>(9), 1}}), "FREQ=UNKNOWN;BYDAY=1MO");
    // An empty list of days is treated like none: no BYDAY with nothing behind it.
    EXPECT_EQ(text(F::Weekly, 1, Days{}), "FREQ=WEEKLY");
}

TEST(DesktopCalendarReader, ColourTexts) {
    const double nan = std::nan("");
    struct Case {
        StoreColor color;
        std::string text;
    };
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 127, or 7F. The fourth number is
    // alpha and moves to the front of the text. In the last case 2.0 becomes FF, while -1.0 and
    // NaN become 00.
    for (const Case& c : std::vector<Case>{
             {{0.2, 0.4, 0.8}, "#FF3366CC"},
             {{0.5, 0.5, 0.5}, "#FF7F7F7F"},
             {{1.0, 0.0, 0.0, 0.5}, "#7FFF0000"},
             {{2.0, -1.0, nan}, "#FFFF0000"},  // out of range clamps rather than overflowing
         }) {
        EXPECT_EQ(DesktopCalendarReader::colorText(c.color), c.text);
    }
}

// ---- The calendar source over a store ----

std::shared_ptr<Contents> oneEvent() {
    auto contents = std::make_shared<Contents>();
    contents->calendars = {calendar("w", "Work")};
    // Starts now and lasts an hour, because an import reads a range around the current time; a
    // fixed date would drop out of it some day.
    const int64_t now = nowMicros();
    contents->occurrences["w"] = {occurrence(now, now + 3'600 * kMicrosPerSecond, "e1")};
    return contents;
}

TEST(StoreCalendarSource, ReadsTheRangeItIsGivenAndReportsAStoreThatFails) {
    auto contents = oneEvent();
    InlineWorker inlineWorker;
    StoreCalendarSource source(InMemoryCalendarStore::opener(contents), inlineWorker);
    std::vector<CalendarSourceResult> results;
    auto collect = [&](CalendarSourceResult r) { results.push_back(std::move(r)); };
    const int64_t now = nowMicros();
    // From an hour before to two hours after now, which leaves room around the one-hour event
    // created a moment earlier.
    source.readEvents(now - 3'600 * kMicrosPerSecond, now + 7'200 * kMicrosPerSecond, collect);
    ASSERT_EQ(results.size(), 1u);  // answered before returning
    EXPECT_FALSE(results[0].failure);
    ASSERT_EQ(results[0].records.size(), 1u);
    EXPECT_EQ(textAt(results[0].records[0], "uid"), "e1");
    ASSERT_EQ(contents->queries.size(), 1u);
    // The start reaches the store unchanged, not moved back to the beginning of a year.
    EXPECT_EQ(contents->queries[0].start, now - 3'600 * kMicrosPerSecond);

    // A store that fails outright is a failure with its reason, not an empty calendar.
    StoreCalendarSource broken(
        []() -> std::unique_ptr<CalendarStore> { throw std::runtime_error("the calendar service stopped"); },
        inlineWorker);
    // The opener throws before there is a store to ask, so the range does not matter. The
    // exception must not leave this call; its text becomes the failure.
    broken.readEvents(0, 1, collect);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].failure, "the calendar service stopped");
}

// A stand-in for the desktop program's worker: each job on a thread of its own, and an event loop whose
// posted tasks (the completions) run when the test pumps them.
class LoopWorker : public Worker {
public:
    // Changed without the lock, so run() has to be called on the test's own thread, directly or
    // from a completion that runUntil() runs.
    int started = 0;
    ~LoopWorker() override {
        // A job may still be posting its completion, which uses the mutex and the list, so the
        // threads must end before the members go. Destroying a thread that was not joined would
        // also end the program.
        for (std::thread& thread : _threads) thread.join();
    }
    void run(std::function<void()> job, std::function<void()> done) override {
        ++started;
        // The job runs on the new thread, but its completion is only queued there. The lambda is
        // mutable so that `done` can be moved out of it.
        _threads.emplace_back([this, job = std::move(job), done = std::move(done)]() mutable {
            job();
            post(std::move(done));
        });
    }
    void post(std::function<void()> task) override {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
        _ready.notify_all();
    }
    // Runs exactly `count` tasks, waiting up to ten seconds for each. A timeout leaves only this
    // function, so the test goes on to its own checks.
    void runUntil(size_t count) {
        for (size_t ran = 0; ran < count; ++ran) {
            std::function<void()> task;
            {
                std::unique_lock lock(_mutex);
                ASSERT_TRUE(_ready.wait_for(lock, std::chrono::seconds(10), [&] { return !_tasks.empty(); }));
                task = std::move(_tasks.front());
                _tasks.erase(_tasks.begin());
            }
            // Runs after the lock is released: a completion may start the next read or post a
            // task, and post() takes the same mutex.
            task();
        }
    }

private:
    std::vector<std::thread> _threads;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::vector<std::function<void()>> _tasks;
};

TEST(StoreCalendarSource, ReadsOnAWorkerOneReadAtATime) {
    auto contents = oneEvent();
    LoopWorker loop;
    StoreCalendarSource source(InMemoryCalendarStore::opener(contents), loop);
    Workspace logic;
    std::vector<int> done;
    logic.importFromCalendarStore(source, [&](std::optional<std::string> f, bool) {
        EXPECT_FALSE(f);
        done.push_back(1);
    });
    logic.importFromCalendarStore(source, [&](std::optional<std::string>, bool) { done.push_back(2); });
    EXPECT_TRUE(done.empty());   // neither import blocked the caller
    EXPECT_EQ(loop.started, 1);  // the second read waits for the first
    // The first completion starts the waiting read, whose own completion is the second task.
    // Asking for one task would leave the second import unfinished.
    loop.runUntil(2);
    EXPECT_THAT(done, ElementsAre(1, 2));
    EXPECT_EQ(contents->opened, 2);  // each import opens its own store
    // The import's range in one-year slices: 30 years back, 1 ahead.
    EXPECT_EQ(contents->queries.size(), 62u);
    // Both imports read the same event, and the second adds its record to the first one's. The
    // calendar name, though, is listed once.
    ASSERT_EQ(logic.importedEvents().size(), 2u);
    EXPECT_TRUE(logic.importedEvents()[0].find("dtstart")->isDateTime());
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work"));
}

// A store that cannot be reached ends the import with an error card that says what to do, with the store's
// own reason under it; a store that only refuses reads nothing and shows nothing, as before.
TEST(StoreCalendarSource, AnUnreachableStoreIsAnErrorCard) {
    auto refusing = oneEvent();
    refusing->granted = false;
    // Each case pairs a way to open a store with the last messages the import must show.
    const std::pair<CalendarStore::Opener, std::vector<std::string>> cases[] = {
        {[] { return std::make_unique<UnavailableCalendarStore>("no store here"); },
         {"close", "error: Error / " + std::string(kCalendarStoreUnavailableText) + "\nno store here"}},
        {InMemoryCalendarStore::opener(refusing), {"close"}},
    };
    for (const auto& [opener, last] : cases) {
        InlineWorker worker;
        StoreCalendarSource source(opener, worker);
        WorkSession session;
        testing::RecordingFeedback feedback;
        bool done = false;
        session.importFromCalendarStore(source, feedback, [&] { done = true; });
        EXPECT_TRUE(done);
        // Has to stop the test here: the next line steps back from the end by this many entries.
        ASSERT_GE(feedback.seen.size(), last.size());
        // Only the end of the list is compared, so messages shown while reading may vary.
        EXPECT_EQ(std::vector<std::string>(feedback.seen.end() - last.size(), feedback.seen.end()), last);
        EXPECT_TRUE(session.workspace().importedEvents().empty());
    }
}

// The screen that asked may close while the store is read: the answer is dropped, and so is a read still
// waiting.
TEST(StoreCalendarSource, AGoneSourceAnswersNothing) {
    auto contents = oneEvent();
    LoopWorker loop;
    int answers = 0;
    {
        StoreCalendarSource source(InMemoryCalendarStore::opener(contents), loop);
        source.readEvents(0, 1, [&](CalendarSourceResult) { ++answers; });
        // Waits behind the first read, so the source goes away before this one has been given to
        // the worker.
        source.readEvents(0, 1, [&](CalendarSourceResult) { ++answers; });
    }
    // The first job still posts its completion although the source is gone. Running it must not
    // reach into the destroyed source or call the answer. `loop` and `answers` are declared
    // outside the block because they are still needed here.
    loop.runUntil(1);
    EXPECT_EQ(answers, 0);
    // Still 1: finishing the first read did not start the one that was waiting.
    EXPECT_EQ(loop.started, 1);
}

}  // namespace
}  // namespace zentrova
