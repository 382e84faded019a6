/*
 * Drives a WorkSession the way the window would: records enter its workspace, choices narrow them,
 * and rebuild() publishes a ViewSnapshot that the checks read for columns, rows and shown events.
 * Tests that add records by hand call updateCalendarsFromEvents() before rebuilding, while the
 * file and link imports are left to do that themselves. Date tests pin the local zone, and where
 * needed the clock, before any time is computed. Imports run against a fake reader and a feedback
 * recorder whose ordered entries are compared. The last tests hold an old snapshot while the
 * workspace changes under it, once with an export waiting on another thread.
 */
#include "zentrova/work_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "export_test_support.h"
#include "fixed_clock.h"
#include "import_test_support.h"
#include "recording_feedback.h"
#include "test_support.h"
#include "zentrova/ics_parser.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::local;
using testing::LocalZone;
using testing::names;
using testing::RecordBuilder;

TEST(Rebuild, ColumnsAreTheShownKeysInColumnOrder) {
    WorkSession session;
    // The record gives uid before action, yet the expected columns have action before uid, so the
    // order cannot simply be the record's own. The start of 0 still counts as a start: the zone
    // columns appear because of it.
    session.workspace().addRecord(RecordBuilder()
                                      .text("x-wr-calname", "Work")
                                      .text("summary", "s")
                                      .dateTime("dtstart", 0)
                                      .text("uid", "1")
                                      .text("action", "AUDIO")
                                      .text("x-apple-travel-advisory-behavior", "AUTOMATIC"));
    // Only this record has a location. Its calendar is switched off below, so a "location" column
    // would mean that hidden records still contribute keys.
    session.workspace().addRecord(RecordBuilder().text("x-wr-calname", "Home").text("location", "far"));
    // The calendar list is made from the records added so far, so this follows the last
    // addRecord() and precedes the toggle, which needs "Home" to be in the list.
    session.workspace().updateCalendarsFromEvents();
    session.workspace().toggleCalendarSelection("Home", false);
    session.rebuild();
    // A start brings the zone columns, which become known but are not selected until asked for.
    EXPECT_THAT(names(session.snapshot()->rawColumns),
                ElementsAre("x-wr-calname", "summary", "dtstart", "duration", "duration_hours", "dtstart_utc",
                            "dtend_utc", "start_zone", "resolved_zone", "zone_source", "utc_offset", "action",
                            "uid", "x-apple-travel-advisory-behavior"));
    // New keys of shown records become known and selected; the duration in hours and the zone columns are
    // only offered.
    EXPECT_EQ(session.workspace().allFields(), session.snapshot()->rawColumns);
    EXPECT_THAT(names(session.workspace().selectedFields()),
                ElementsAre("x-wr-calname", "summary", "dtstart", "duration", "action", "uid",
                            "x-apple-travel-advisory-behavior"));
}

// Two spellings of one key within a single record must not give two columns. Which of the values
// "a" and "b" ends up in the cell is left open here. The expected list also shows that duration
// and duration_hours are offered without a start, while the zone columns are not.
TEST(Rebuild, MixedCaseKeysAreLoweredIntoOneColumn) {
    WorkSession session;
    session.workspace().addRecord(
        RecordBuilder().text("x-wr-calname", "Work").text("X-Custom", "a").text("x-custom", "b"));
    session.workspace().updateCalendarsFromEvents();
    session.rebuild();
    EXPECT_THAT(names(session.snapshot()->rawColumns),
                ElementsAre("x-wr-calname", "duration", "duration_hours", "x-custom"));
}

// The limit is inclusive: three rows pass with a limit of 3 and are refused with a limit of 2. A
// refusal is all or nothing, giving an empty table and a message with both numbers instead of the
// first two rows.
TEST(Rebuild, RefusesATableBeyondTheBudget) {
    WorkSession session;
    for (const char* uid : {"1", "2", "3"}) {
        session.workspace().addRecord(
            RecordBuilder().text("x-wr-calname", "Work").text("summary", "s").text("uid", uid));
    }
    session.workspace().updateCalendarsFromEvents();
    session.workspace().setMaxTableRows(3);  // three rows fit exactly
    session.rebuild();
    EXPECT_EQ(session.tableRefusal, "");
    EXPECT_EQ(session.snapshot()->rows->rowCount(), 3u);

    // Nothing is removed between the two rebuilds, so the lower limit alone causes the refusal.
    session.workspace().setMaxTableRows(2);
    session.rebuild();
    EXPECT_EQ(session.tableRefusal,
              "The table would have 3 rows, more than the 2 rows it can hold; choose fewer calendars or a "
              "shorter time frame.");
    EXPECT_TRUE(session.snapshot()->rows->empty());
    EXPECT_EQ(session.snapshot()->shownEvents->size(), 3u);  // the workspace is untouched
}

// Everything the user chose arrives at once: one rebuild shows the rows of all of it, and the choices read
// back as given.
TEST(Apply, TakesEveryChoiceInAndRebuildsOnce) {
    // The zone has to be set before the first local() or dayStart() call, because both turn
    // wall-clock dates into instants using it.
    LocalZone zone{"Europe/Berlin"};
    WorkSession session;
    Workspace& logic = session.workspace();
    // Each of the four records tests one condition. "in" meets them all; "all day" lies within
    // March but is dropped by includeAllDayEvents; "later" starts on 1 May, after the end date;
    // "home" has the same start as "in" but belongs to the calendar that is erased. One row is
    // therefore the only right result.
    logic.addRecord(RecordBuilder()
                        .text("x-wr-calname", "Work")
                        .text("summary", "in")
                        .text("uid", "1")
                        .dateTime("dtstart", local(2024, 3, 5, 9)));
    logic.addRecord(RecordBuilder()
                        .text("x-wr-calname", "Work")
                        .text("summary", "all day")
                        .text("uid", "2")
                        .flag("allday", true)
                        .dateTime("dtstart", local(2024, 3, 6)));
    logic.addRecord(RecordBuilder()
                        .text("x-wr-calname", "Work")
                        .text("summary", "later")
                        .text("uid", "3")
                        .dateTime("dtstart", local(2024, 5, 1, 9)));
    logic.addRecord(RecordBuilder()
                        .text("x-wr-calname", "Home")
                        .text("summary", "home")
                        .text("uid", "4")
                        .dateTime("dtstart", local(2024, 3, 5, 9)));
    logic.updateCalendarsFromEvents();
    logic.updateAllFields({keys::xWrCalname, keys::summary, keys::uid, keys::dtstart, keys::allday,
                           keys::attendee, keys::duration});
    logic.setOnlyCommonFields();
    int rebuilds = 0;
    // Hooked up after the setup, so the count covers what apply() does and nothing before it.
    session.onRebuilt = [&rebuilds] { ++rebuilds; };

    // This is a local copy: the edits below have no effect on the session until apply() hands them
    // over together.
    WorkspaceChoices choices = logic.choices();
    choices.calendars.erase("Home");
    choices.rows.startDate = WorkSession::dayStart(2024, 3, 1);
    choices.rows.endDate = WorkSession::dayEnd(2024, 3, 31);
    choices.rows.includeAllDayEvents = false;
    choices.fields = {keys::summary, keys::uid};
    choices.formatOutput = false;
    session.apply(choices);

    EXPECT_EQ(rebuilds, 1);
    // The reference points into the snapshot the session holds now. A rebuild placed before its
    // last use could replace that snapshot and leave it dangling.
    const GridRows& rows = *session.snapshot()->rows;
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.row(0).find(keys::summary)->asText(), "in");
    EXPECT_THAT(names(rows.columns()), ElementsAre("summary", "uid"));
    EXPECT_THAT(logic.selectedCalendars().items(), ElementsAre("Work"));
    EXPECT_EQ(logic.choices().rows, choices.rows);
    EXPECT_FALSE(logic.choices().formatOutput);
    // The fields were the user's own: a switch to attendee rows leaves them as they are.
    const std::vector<FieldKey> chosen = logic.selectedFields();
    // The attendee field was made known above, so a selection that followed this switch would have
    // something to add. The comparison would catch that.
    logic.setOneRowPerAttendee(true);
    EXPECT_EQ(logic.selectedFields(), chosen);
}

// One preset at one moment. Both civil times are wall-clock times in the given zone, and a time
// written without an hour, such as {2024, 3, 13}, means midnight.
struct RangeCase {
    const char* name;
    const char* zone;
    std::string label;
    CivilDateTime now;
    CivilDateTime expectedStart;  // local
};

class QuickRangeTest : public ::testing::TestWithParam<RangeCase> {};

// The start is today's local midnight minus N times 86,400 seconds, not midnight N calendar days
// ago. For 3 April 2024 in Berlin, midnight is 22:00 UTC on 2 April; seven times 24 hours earlier
// is 22:00 UTC on 26 March, which is 23:00 there because summer time had not begun. The end is the
// last second of the current day, whatever the time is now.
TEST_P(QuickRangeTest, StartIsExactlyNDaysOfSecondsBeforeMidnight) {
    const auto& c = GetParam();
    // Set first, since fromLocalCivil() on the next line reads the clock time in this zone.
    LocalZone zone(c.zone);
    const testing::FixedClock clock(fromLocalCivil(c.now));
    // The session is given the clock, so the clock is declared first and is destroyed after it.
    WorkSession session(clock);
    session.applyQuickRange(c.label);
    ASSERT_TRUE(session.workspace().choices().rows.startDate && session.workspace().choices().rows.endDate);
    EXPECT_EQ(toLocalCivil(*session.workspace().choices().rows.startDate), c.expectedStart);
    CivilDateTime end = c.now;
    end.hour = 23, end.minute = 59, end.second = 59, end.microsecond = 0;
    EXPECT_EQ(toLocalCivil(*session.workspace().choices().rows.endDate), end);
}

// The 365-day case has no clock change but spans 29 February 2024, so counting back from 3 April
// 2024 lands on 4 April 2023 and not on the 3rd.
INSTANTIATE_TEST_SUITE_P(
    Presets, QuickRangeTest,
    ::testing::Values(
        RangeCase{"seven_days_plain", "Europe/Berlin", "Last 7 Days", {2024, 3, 20, 15, 0}, {2024, 3, 13}},
        // Clocks went forward on 31 March: the start falls at 23:00 on the day before.
        RangeCase{"across_spring_forward",
                  "Europe/Berlin",
                  "Last 7 Days",
                  {2024, 4, 3, 8, 0},
                  {2024, 3, 26, 23, 0}},
        // Clocks went back on 27 October: the start falls at 01:00.
        RangeCase{
            "across_fall_back", "Europe/Berlin", "Last 30 Days", {2024, 11, 10, 8, 0}, {2024, 10, 11, 1, 0}},
        RangeCase{"no_dst_zone", "Asia/Kolkata", "Last 365 Days", {2024, 4, 3, 8, 0}, {2023, 4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuickRange, AllTimeAndUnknownLabelsClearBothEnds) {
    WorkSession session;
    session.pickStartDate(2024, 3, 5);
    session.pickEndDate(2024, 3, 6);
    EXPECT_EQ(session.startDateLabel(), "Mar 05, 2024");
    EXPECT_EQ(session.endDateLabel(), "Mar 06, 2024");
    EXPECT_EQ(session.selectedTimeframe(), "All Time");  // pickers leave the drop-down alone
    // Unlike the pickers, this sets both the drop-down's text and the dates. It also gives the
    // unknown label below a range to clear.
    session.selectTimeframe("Last 30 Days");
    EXPECT_EQ(session.selectedTimeframe(), "Last 30 Days");
    EXPECT_TRUE(session.workspace().choices().rows.startDate.has_value());
    // A label that is no preset is not an error and does not keep the old range: both ends become
    // empty, and the date labels return to their placeholders.
    session.applyQuickRange("Yesterday");
    EXPECT_FALSE(session.workspace().choices().rows.startDate || session.workspace().choices().rows.endDate);
    EXPECT_EQ(session.startDateLabel(), "Start Date");
    EXPECT_EQ(session.endDateLabel(), "End Date");
}

// The end must be built from the wall-clock time and not by adding seconds to midnight. In Berlin
// 31 March 2024 has only 23 hours, so midnight plus 86,399 seconds would be 00:59:59 on 1 April.
TEST(DatePickers, StartAtMidnightEndAtLastSecond) {
    LocalZone zone("Europe/Berlin");
    WorkSession session;
    session.pickEndDate(2024, 3, 31);  // a DST day: 23:59:59 is still a plain wall-clock time
    EXPECT_EQ(*session.workspace().choices().rows.endDate, local(2024, 3, 31, 23, 59, 59));
    // Picking one end leaves the other unset, so a range may be open on either side.
    EXPECT_FALSE(session.workspace().choices().rows.startDate.has_value());
    session.pickStartDate(2024, 3, 31);
    EXPECT_EQ(*session.workspace().choices().rows.startDate, local(2024, 3, 31));
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

TEST(ImportFromIcsFiles, ShowsEachFilesProgressThenRebuilds) {
    WorkSession session;
    std::vector<PickedFile> picked;
    testing::FakeReader reader;
    // The reader reports this for a path that has no text. The first import finds all its files;
    // the failure cases further down rely on it.
    reader.failure = "No such file or directory";
    // The event has neither a UID nor a date. a.ics contains it twice and both copies count, which
    // gives the "2 events" message and, with c.ics, three rows.
    const std::string event = "BEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\n";
    picked = {{"a.ics", "/a.ics"}, {"b.ics", "/b.ics"}, {"c.ics", "/c.ics"}};
    const std::string begin = "BEGIN:VCALENDAR\nX-WR-CALNAME:";
    reader.texts = {{"/a.ics", begin + "A\n" + event + event},
                    {"/b.ics", begin + "B\n"},
                    {"/c.ics", begin + "C\n" + event}};
    std::vector<std::string> shown;
    session.workspace().observeImportProgress([&](const std::string& text) { shown.push_back(text); });
    // With this worker the whole import, its final callback included, is over when the call
    // returns. That is why the results can be checked right after it.
    InlineWorker worker;
    testing::RecordingFeedback feedback;
    IcsImportResult result;
    bool done = false;
    session.importFromIcsFiles(picked, reader, worker, feedback, [&](IcsImportResult r) {
        result = std::move(r);
        done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_THAT(shown, ElementsAre("Importing file 1 of 3:\na.ics", "Reading file 1/3:\na.ics",
                                   "2 events imported from:\na.ics", "Importing file 2 of 3:\nb.ics",
                                   "Reading file 2/3:\nb.ics", "0 events imported from:\nb.ics",
                                   "Importing file 3 of 3:\nc.ics", "Reading file 3/3:\nc.ics",
                                   "1 events imported from:\nc.ics"));
    // The progress card opened with the text left from before and followed every change, then closed.
    ASSERT_EQ(feedback.seen.size(), shown.size() + 2);
    EXPECT_EQ(feedback.seen.front(), "progress: Importing Calendar... / Preparing to import...");
    EXPECT_EQ(feedback.seen[1], "body: Importing file 1 of 3:\na.ics");
    EXPECT_EQ(feedback.seen.back(), "close");
    // The rebuild ran: the grid has the three events and "duration" is a known column.
    EXPECT_EQ(session.snapshot()->rows->rowCount(), 3u);
    // b.ics names a calendar but has no events, so "B" never becomes a calendar, although its
    // import is reported with 0 events.
    EXPECT_THAT(session.workspace().allCalendars().items(), ElementsAre("A", "C"));

    // Files that could not be read are named in one dialog after the card has closed; a screen that has gone
    // is left alone.
    struct FailureCase {
        std::vector<PickedFile> files;
        bool shown;
        std::vector<std::string> last;
    };
    // Each case lists the entries the feedback must end with. In the third the screen is gone, so
    // the list ends with the reading text: neither a close nor an error follows it.
    const FailureCase cases[] = {
        {{{"x.ics", "/x.ics"}},
         true,
         {"close", "error: Error / This file could not be imported:\nx.ics (No such file or directory)"}},
        {{{"x.ics", "/x.ics"}, {"a.ics", "/a.ics"}, {"y.ics", "/y.ics"}},
         true,
         {"close",
          "error: Error / These files could not be imported:\nx.ics (No such file or directory)\ny.ics (No "
          "such file or directory)"}},
        {{{"x.ics", "/x.ics"}}, false, {"body: Reading file 1/1:\nx.ics"}},
        // A file read in another encoding is named with how it was read in that dialog; alone, it is left
        // to the import report.
        {{{"l.ics", "/l.ics"}}, true, {"body: 1 events imported from:\nl.ics", "close"}},
        {{{"x.ics", "/x.ics"}, {"l.ics", "/l.ics"}},
         true,
         {"close",
          "error: Error / This file could not be imported:\nx.ics (No such file or directory)\n\nl.ics: read "
          "as "
          "Windows-1252 (not valid UTF-8)"}},
    };
    // The lone byte E9 followed by a line break is not valid UTF-8, so the file is read as
    // Windows-1252, where it stands for an accented e. The import still succeeds.
    reader.texts["/l.ics"] = begin + "Caf\xE9\n" + event;
    // Session, worker and reader carry over from case to case, so calendars pile up. Only the
    // recorded feedback and the done flag start afresh.
    for (const FailureCase& c : cases) {
        picked = c.files;
        feedback.seen.clear();
        feedback.shown = c.shown;
        done = false;
        session.importFromIcsFiles(picked, reader, worker, feedback, [&](IcsImportResult) { done = true; });
        EXPECT_TRUE(done);
        // Without this check, a list shorter than expected would make the subtraction below step
        // in front of its beginning.
        ASSERT_GE(feedback.seen.size(), c.last.size());
        EXPECT_EQ(std::vector<std::string>(feedback.seen.end() - c.last.size(), feedback.seen.end()), c.last);
    }
}

// An export on a worker keeps the rows it started with: the user removes the calendar, imports another file
// and rebuilds while the file is being written, and the records and texts behind the old rows stay alive.
class WorkerExportContext : public testing::FakeExportContext {
public:
    // Returns at once: the thread it starts waits until finishWork() opens the gate, and done is
    // stored for later. The thread uses this object's members, so finishWork() must run before the
    // object is destroyed; destroying a thread that was not joined ends the program. The gate
    // never closes again, so one object serves one held export.
    void run(std::function<void()> work, std::function<void()> done) override {
        steps.push_back("work");
        _done = std::move(done);
        _worker = std::thread([this, work = std::move(work)] {
            std::unique_lock lock(_mutex);
            // The condition is tested under the lock, so the thread goes on even if the gate was
            // opened before it began to wait.
            _released.wait(lock, [this] { return _go; });
            // The mutex guards only the gate, so it is released before the export runs.
            lock.unlock();
            work();
        });
    }
    // Opens the gate, waits for the work to end, then calls done on the caller's thread, as a user
    // interface would expect. Joining first means that the file is finished and the thread's
    // writes are visible when done runs. It needs an earlier run(), since joining a thread that
    // was never started throws.
    void finishWork() {
        {
            std::lock_guard lock(_mutex);
            _go = true;
        }
        _released.notify_one();
        _worker.join();
        _done();
    }

private:
    std::thread _worker;
    std::function<void()> _done;
    std::mutex _mutex;
    std::condition_variable _released;
    // Read and written only with _mutex held.
    bool _go = false;
};

// A snapshot keeps every record it may show alive, whether it came in a whole import (records that share
// one owner) or on its own, and lets go of them once it is gone itself.
// Links go through the file import behind a card with Cancel: a link that fails is named as a link, and an
// import the user cancelled ends without an error to read.
TEST(ImportFromLinks, NamesFailedLinksAndKeepsQuietWhenCancelled) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failed");
        WorkSession session;
        testing::FakeReader reader;
        reader.failure = "The server answered 404 Not Found: check the address.";
        reader.texts = {
            {"https://e.org/a.ics", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\nEND:VCALENDAR\n"}};
        InlineWorker worker;
        testing::RecordingFeedback feedback;
        // Already set when the import starts. Both passes still import the first link and count
        // the second as failed; the flag changes only the ending, a plain close instead of the
        // error dialog.
        auto cancel = std::make_shared<std::atomic<bool>>(cancelled);
        IcsImportResult result;
        session.importFromLinks({{"a.ics", "https://e.org/a.ics"}, {"gone.ics", "https://e.org/gone.ics"}},
                                reader, worker, feedback, cancel,
                                [&](IcsImportResult r) { result = std::move(r); });
        EXPECT_EQ(feedback.seen.front(), "progress: Importing Calendar... / Downloading a.ics...");
        // Named after the link's segment, as a file is after its name.
        EXPECT_THAT(session.workspace().allCalendars().items(), ElementsAre("a"));
        ASSERT_EQ(result.failures.size(), 1u);
        if (cancelled) {
            EXPECT_EQ(feedback.seen.back(), "close");
        } else {
            EXPECT_EQ(feedback.seen.back(),
                      "error: Error / This link could not be imported:\ngone.ics (The server "
                      "answered 404 Not Found: check the address.)");
        }
    }
    // Megabytes are millions of bytes, to one decimal: 91,945,276 gives 91.9, where units of
    // 1,048,576 bytes would give 87.7. A total of 0 stands for an unknown size and drops the "of"
    // part.
    EXPECT_EQ(WorkSession::downloadProgressText("big.ics", 1'500'000, 91'945'276),
              "Downloading:\nbig.ics\n1.5 MB of 91.9 MB received");
    EXPECT_EQ(WorkSession::downloadProgressText("big.ics", 0, 0), "Downloading:\nbig.ics\n0.0 MB received");
}

TEST(Snapshot, HoldsTheRecordsOfEveryImportUntilItIsDropped) {
    const auto calendar = [](std::string_view first, std::string_view second) {
        return "BEGIN:VCALENDAR\nX-WR-CALNAME:Work\nBEGIN:VEVENT\nSUMMARY:" + std::string(first) +
               "\nEND:VEVENT\nBEGIN:VEVENT\nSUMMARY:" + std::string(second) + "\nEND:VEVENT\nEND:VCALENDAR\n";
    };
    WorkSession session;
    Workspace& logic = session.workspace();
    // Records enter as a batch, singly and as a batch again, so both forms of ownership are
    // covered and the order across them can be checked.
    logic.addRecords(IcsParser().parse(calendar("a1", "a2")));
    logic.addRecord(RecordBuilder().text("x-wr-calname", "Work").text("summary", "single"));
    logic.addRecords(IcsParser().parse(calendar("b1", "b2")));
    session.workspace().updateCalendarsFromEvents();
    session.rebuild();
    std::shared_ptr<const ViewSnapshot> before = session.snapshot();
    ASSERT_EQ(before->shownEvents->size(), 5u);
    const auto& shared = logic.importedEvents().shared();
    // Weak pointers observe the records without keeping them alive; shared ones would make the
    // later expiry check fail.
    std::vector<std::weak_ptr<EventRecord>> watched(shared.begin(), shared.end());

    logic.deleteSelectedCalendars();
    // The rebuild replaces the session's own snapshot, which also held these records. From here
    // on, "before" is what keeps them alive.
    session.rebuild();
    for (const auto& record : watched) EXPECT_FALSE(record.expired());
    std::vector<std::string> summaries;
    for (const GridRow& row : *before->shownEvents) summaries.emplace_back(row.find(keys::summary)->asText());
    EXPECT_THAT(summaries, ElementsAre("a1", "a2", "single", "b1", "b2"));

    // Dropping the last holder must free every record. One that survives would mean that something
    // else still owns it.
    before.reset();
    for (const auto& record : watched) EXPECT_TRUE(record.expired());
}

TEST(Snapshot, ExportOnAWorkerOutlivesRemovalImportAndRebuild) {
    const auto calendar = [](std::string_view name, std::string_view summary) {
        return "BEGIN:VCALENDAR\nX-WR-CALNAME:" + std::string(name) +
               "\nBEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nLOCATION:Room " + std::string(summary) +
               "\nEND:VEVENT\nEND:VCALENDAR\n";
    };
    WorkSession session;
    session.workspace().addRecords(IcsParser().parse(calendar("Work", "Standup")));
    session.workspace().updateCalendarsFromEvents();
    session.workspace().setOnlyCommonFields();
    session.rebuild();
    const std::shared_ptr<const ViewSnapshot> before = session.snapshot();
    ASSERT_EQ(before->rows->rowCount(), 1u);

    testing::TempDir dir;
    WorkerExportContext context;
    context.savePath = dir.file("out.json");
    ExportSettings settings;
    settings.format = ExportFormat::Json;
    // Minified output has no space after the colon, which the text searches at the end depend on.
    settings.json.style = JsonStyle::Minify;
    session.workspace().setExportSettings(settings);
    bool finished = false;
    // The export is given the rows of the old snapshot, not the session, so what it writes is
    // settled here. One context object fills all three roles the call asks for.
    session.workspace().exportToFile(context, context, context, before->rows, [&] { finished = true; });
    EXPECT_FALSE(finished);  // the work waits on the worker

    // Everything that could free or replace the old rows happens while the worker is held:
    // removal, a new import and a rebuild. The check for "Dentist" confirms that the session has
    // really moved on.
    session.workspace().deleteSelectedCalendars();
    session.workspace().addRecords(IcsParser().parse(calendar("Home", "Dentist")));
    session.workspace().updateCalendarsFromEvents();
    session.rebuild();
    ASSERT_EQ(session.snapshot()->rows->rowCount(), 1u);
    EXPECT_EQ(session.snapshot()->rows->cellText(
                  0, static_cast<size_t>(session.snapshot()->rows->columnIndex(FieldKey::intern("summary")))),
              "Dentist");

    // Only now is the file written, after the old calendar has gone. The call joins the worker, so
    // the file can be read straight afterwards.
    context.finishWork();
    EXPECT_TRUE(finished);
    ASSERT_FALSE(context.dialogs.empty());
    EXPECT_EQ(context.dialogs.back().title, "Export Successful");
    const std::string json = testing::readBytes(dir.file("out.json"));
    EXPECT_NE(json.find("\"summary\":\"Standup\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"location\":\"Room Standup\""), std::string::npos) << json;
    // The old snapshot still reads its own records.
    ASSERT_EQ(before->shownEvents->size(), 1u);
    EXPECT_EQ(before->shownEvents->at(0).find(keys::summary)->asText(), "Standup");
}

}  // namespace
}  // namespace zentrova
