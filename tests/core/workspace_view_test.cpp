/*
 * Checks how the view turns a workspace into what the screen shows, and how time ranges, imports
 * and exports act on it. Records go into importedEvents, updateCalendarsFromEvents registers their
 * calendars, and rebuild then publishes a snapshot with the columns, rows and shown events; tests
 * that add records by hand call these in that order, while an import ends with its own rebuild.
 * Snapshots are held through shared pointers, so an older one stays readable after later rebuilds.
 * Imports run on an inline worker and finish within the call, whereas the export test uses a real
 * thread to change the workspace while work is pending.
 */
#include "zentrova/workspace_view.h"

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
    WorkspaceView state;
    state.workspace().importedEvents.push_back(RecordBuilder()
                                                   .text("x-wr-calname", "Work")
                                                   .text("summary", "s")
                                                   .dateTime("dtstart", 0)
                                                   .text("uid", "1")
                                                   .text("action", "AUDIO")
                                                   .text("x-apple-travel-advisory-behavior", "AUTOMATIC"));
    state.workspace().importedEvents.push_back(
        RecordBuilder().text("x-wr-calname", "Home").text("location", "far"));
    state.workspace().updateCalendarsFromEvents();
    // Home is hidden before the rebuild, so its record's location key must not turn up as a
    // column.
    state.workspace().toggleCalendarSelection("Home", false);
    state.rebuild();
    // A start brings the zone columns, which become known but are not selected until asked for.
    EXPECT_THAT(names(state.snapshot()->rawColumns),
                ElementsAre("x-wr-calname", "summary", "dtstart", "duration", "duration_hours", "dtstart_utc",
                            "dtend_utc", "start_zone", "resolved_zone", "zone_source", "utc_offset", "action",
                            "uid", "x-apple-travel-advisory-behavior"));
    // New keys of shown records become known and selected; the duration in hours and the zone columns are
    // only offered.
    EXPECT_EQ(state.workspace().allFields, state.snapshot()->rawColumns);
    // Of the fourteen known columns seven are selected. Left out are duration_hours and the six
    // zone columns: dtstart_utc, dtend_utc, start_zone, resolved_zone, zone_source and utc_offset.
    EXPECT_THAT(names(state.workspace().selectedFields),
                ElementsAre("x-wr-calname", "summary", "dtstart", "duration", "action", "uid",
                            "x-apple-travel-advisory-behavior"));
}

// Two keys that differ only in case meet in a single record. There is no start, so the zone
// columns are absent, yet duration and duration_hours are still offered.
TEST(Rebuild, MixedCaseKeysAreLoweredIntoOneColumn) {
    WorkspaceView state;
    state.workspace().importedEvents.push_back(
        RecordBuilder().text("x-wr-calname", "Work").text("X-Custom", "a").text("x-custom", "b"));
    state.workspace().updateCalendarsFromEvents();
    state.rebuild();
    EXPECT_THAT(names(state.snapshot()->rawColumns),
                ElementsAre("x-wr-calname", "duration", "duration_hours", "x-custom"));
}

TEST(Rebuild, RefusesATableBeyondTheBudget) {
    WorkspaceView state;
    for (const char* uid : {"1", "2", "3"}) {
        state.workspace().importedEvents.push_back(
            RecordBuilder().text("x-wr-calname", "Work").text("summary", "s").text("uid", uid));
    }
    state.workspace().updateCalendarsFromEvents();
    state.workspace().maxTableRows = 3;  // three rows fit exactly
    state.rebuild();
    EXPECT_EQ(state.tableRefusal, "");
    EXPECT_EQ(state.snapshot()->rows->rowCount(), 3u);

    // The limit is inclusive and is read on each rebuild: three rows passed with a limit of 3, and
    // the same three are refused with a limit of 2.
    state.workspace().maxTableRows = 2;
    state.rebuild();
    EXPECT_EQ(state.tableRefusal,
              "The table would have 3 rows, more than the 2 rows it can hold; choose fewer calendars or a "
              "shorter time frame.");
    // A refusal still publishes a snapshot: its table is empty, but its shown events are complete,
    // so the records behind it can still be reached.
    EXPECT_TRUE(state.snapshot()->rows->empty());
    EXPECT_EQ(state.snapshot()->shownEvents->size(), 3u);  // the workspace is untouched
}

// One preset, with both times given as wall-clock times in the named zone. A date written without
// a time means midnight.
struct RangeCase {
    const char* name;
    const char* zone;
    std::string label;
    CivilDateTime now;
    CivilDateTime expectedStart;  // local
};

class QuickRangeTest : public ::testing::TestWithParam<RangeCase> {};

// The start is counted in seconds, not calendar days. On 3 April, seven days are 604,800 seconds
// back from 00:00 summer time, which is 27 March 00:00 summer time or 26 March 23:00 on the winter
// clock then in force. For 30 days back from 10 November the extra hour works the other way and
// gives 01:00.
TEST_P(QuickRangeTest, StartIsExactlyNDaysOfSecondsBeforeMidnight) {
    const auto& c = GetParam();
    // The zone has to be in place before the clock is built, because fromLocalCivil converts the
    // case's wall-clock time through the local zone.
    LocalZone zone(c.zone);
    const testing::FixedClock clock(fromLocalCivil(c.now));
    WorkspaceView state(clock);
    state.applyQuickRange(c.label);
    // Both ends are dereferenced below, so the test stops here if either is unset.
    ASSERT_TRUE(state.workspace().startDate && state.workspace().endDate);
    EXPECT_EQ(toLocalCivil(*state.workspace().startDate), c.expectedStart);
    CivilDateTime end = c.now;
    // The end is the last whole second of today by the wall clock, so unlike the start it does not
    // shift when the clocks change.
    end.hour = 23, end.minute = 59, end.second = 59, end.microsecond = 0;
    EXPECT_EQ(toLocalCivil(*state.workspace().endDate), end);
}

// The 365-day case also crosses 29 February 2024, so the start lands on 4 April 2023 and not on
// the 3rd.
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
    WorkspaceView state;
    state.pickStartDate(2024, 3, 5);
    state.pickEndDate(2024, 3, 6);
    EXPECT_EQ(state.startDateLabel(), "Mar 05, 2024");
    EXPECT_EQ(state.endDateLabel(), "Mar 06, 2024");
    EXPECT_EQ(state.selectedTimeframe(), "All Time");  // pickers leave the drop-down alone
    // Selecting from the drop-down stores the label and applies its range in one step.
    state.selectTimeframe("Last 30 Days");
    EXPECT_EQ(state.selectedTimeframe(), "Last 30 Days");
    EXPECT_TRUE(state.workspace().startDate.has_value());
    // A label that names no preset counts as no limit, so both ends are cleared instead of keeping
    // the earlier range.
    state.applyQuickRange("Yesterday");
    EXPECT_FALSE(state.workspace().startDate || state.workspace().endDate);
    // With no date set, the labels fall back to the prompts of the two pickers.
    EXPECT_EQ(state.startDateLabel(), "Start Date");
    EXPECT_EQ(state.endDateLabel(), "End Date");
}

TEST(DatePickers, StartAtMidnightEndAtLastSecond) {
    LocalZone zone("Europe/Berlin");
    WorkspaceView state;
    state.pickEndDate(2024, 3, 31);  // a DST day: 23:59:59 is still a plain wall-clock time
    // This day has only 23 hours in Berlin. Adding 86,399 seconds to midnight would give 00:59:59
    // on 1 April, so the end must be built from wall-clock fields.
    EXPECT_EQ(*state.workspace().endDate, local(2024, 3, 31, 23, 59, 59));
    // Each picker sets its own end only; the other stays unset until it is picked.
    EXPECT_FALSE(state.workspace().startDate.has_value());
    state.pickStartDate(2024, 3, 31);
    EXPECT_EQ(*state.workspace().startDate, local(2024, 3, 31));
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

TEST(ImportFromIcsFiles, ShowsEachFilesProgressThenRebuilds) {
    WorkspaceView state;
    std::vector<PickedFile> picked;
    testing::FakeReader reader;
    // The fake reader reports this text for any path that has no entry in texts; the first import
    // finds all three of its files, the later cases do not.
    reader.failure = "No such file or directory";
    const std::string event = "BEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\n";
    picked = {{"a.ics", "/a.ics"}, {"b.ics", "/b.ics"}, {"c.ics", "/c.ics"}};
    const std::string begin = "BEGIN:VCALENDAR\nX-WR-CALNAME:";
    // The calendars stop without an END:VCALENDAR line, and their complete events still count: two
    // in a.ics, none in b.ics and one in c.ics.
    reader.texts = {{"/a.ics", begin + "A\n" + event + event},
                    {"/b.ics", begin + "B\n"},
                    {"/c.ics", begin + "C\n" + event}};
    std::vector<std::string> shown;
    // The observer sees changes only, not the text already present, so the first entry in shown is
    // the announcement of the first file.
    state.workspace().importProgressMessage.observe([&](const std::string& text) { shown.push_back(text); });
    InlineWorker worker;
    testing::RecordingFeedback feedback;
    IcsImportResult result;
    bool done = false;
    state.importFromIcsFiles(picked, reader, worker, feedback, [&](IcsImportResult r) {
        result = std::move(r);
        done = true;
    });
    // The inline worker completes everything during the call, so the result can be checked at once
    // without waiting.
    EXPECT_TRUE(done);
    EXPECT_TRUE(result.failures.empty());
    // Three messages per file, nine in all. A file without events still reports its count of 0 and
    // is not a failure.
    EXPECT_THAT(shown, ElementsAre("Importing file 1 of 3:\na.ics", "Reading file 1/3:\na.ics",
                                   "2 events imported from:\na.ics", "Importing file 2 of 3:\nb.ics",
                                   "Reading file 2/3:\nb.ics", "0 events imported from:\nb.ics",
                                   "Importing file 3 of 3:\nc.ics", "Reading file 3/3:\nc.ics",
                                   "1 events imported from:\nc.ics"));
    // The progress card opened with the text left from before and followed every change, then closed.
    ASSERT_EQ(feedback.seen.size(), shown.size() + 2);
    // Eleven entries in all: the opening card, nine body changes and the close. That is why index
    // 1 holds the first file's announcement.
    EXPECT_EQ(feedback.seen.front(), "progress: Importing Calendar... / Preparing to import...");
    EXPECT_EQ(feedback.seen[1], "body: Importing file 1 of 3:\na.ics");
    EXPECT_EQ(feedback.seen.back(), "close");
    // The rebuild ran: the grid has the three events and "duration" is a known column.
    EXPECT_EQ(state.snapshot()->rows->rowCount(), 3u);
    // B had no events, and calendars are registered from records, so it does not appear.
    EXPECT_THAT(state.workspace().allCalendars.items(), ElementsAre("A", "C"));

    // Files that could not be read are named in one dialog after the card has closed; a screen that has gone
    // is left alone.
    struct FailureCase {
        std::vector<PickedFile> files;
        bool shown;
        // The expected end of the feedback log; the progress entries before it are not compared.
        std::vector<std::string> last;
    };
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
    // The byte E9 followed by a line break is not valid UTF-8, so the file is read as
    // Windows-1252. The entry is added before the loop runs, in time for the cases that name
    // l.ics.
    reader.texts["/l.ics"] = begin + "Caf\xE9\n" + event;
    // The view and its records carry over from case to case, so only the feedback log, the shown
    // flag and done are reset. The checks must therefore not depend on how many records exist.
    for (const FailureCase& c : cases) {
        picked = c.files;
        feedback.seen.clear();
        feedback.shown = c.shown;
        done = false;
        state.importFromIcsFiles(picked, reader, worker, feedback, [&](IcsImportResult) { done = true; });
        EXPECT_TRUE(done);
        // Guards the iterator arithmetic below: stepping back further than the log is long would
        // be undefined behaviour.
        ASSERT_GE(feedback.seen.size(), c.last.size());
        EXPECT_EQ(std::vector<std::string>(feedback.seen.end() - c.last.size(), feedback.seen.end()), c.last);
    }
}

// An export on a worker keeps the rows it started with: the user removes the calendar, imports another file
// and rebuilds while the file is being written, and the records and texts behind the old rows stay alive.
class WorkerExportContext : public testing::FakeExportContext {
public:
    // Starts a thread that waits at a gate before doing the work, so the caller regains control
    // while the export is still pending. The completion callback is stored, not run on the worker;
    // finishWork calls it later on the test's own thread.
    void run(std::function<void()> work, std::function<void()> done) override {
        steps.push_back("work");
        _done = std::move(done);
        _worker = std::thread([this, work = std::move(work)] {
            std::unique_lock lock(_mutex);
            // The predicate covers both orders: if the gate was opened before the worker got here
            // it does not wait at all, and a spurious wake-up sends it back to waiting.
            _released.wait(lock, [this] { return _go; });
            // The mutex guards only the flag, so it is released before the work, which may take
            // long.
            lock.unlock();
            work();
        });
    }
    // Opens the gate, waits for the work to end and only then reports completion, so the callback
    // sees everything the worker wrote. It needs an earlier call to run, because joining a thread
    // that was never started throws.
    void finishWork() {
        {
            // Setting the flag under the mutex keeps the worker from testing it and going to sleep
            // in between, which would lose the notification.
            std::lock_guard lock(_mutex);
            _go = true;
        }
        _released.notify_one();
        _worker.join();
        _done();
    }

private:
    // Must be joined before the context is destroyed, since destroying a joinable thread ends the
    // program; a test that calls run has to call finishWork as well.
    std::thread _worker;
    std::function<void()> _done;
    std::mutex _mutex;
    std::condition_variable _released;
    // Stays true once set, so the gate holds back one export per context.
    bool _go = false;
};

// A snapshot keeps every record it may show alive, whether it came in a whole import (records that share
// one owner) or on its own, and lets go of them once it is gone itself.
// Links go through the file import behind a card with Cancel: a link that fails is named as a link, and an
// import the user cancelled ends without an error to read.
TEST(ImportFromLinks, NamesFailedLinksAndKeepsQuietWhenCancelled) {
    // Both passes import one link that works and one that fails. The flag is set before the import
    // starts, and what the checks expect to differ is whether an error dialog follows the closing
    // of the card.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failed");
        WorkspaceView state;
        testing::FakeReader reader;
        reader.failure = "The server answered 404 Not Found: check the address.";
        reader.texts = {
            {"https://e.org/a.ics", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\nEND:VCALENDAR\n"}};
        InlineWorker worker;
        testing::RecordingFeedback feedback;
        auto cancel = std::make_shared<std::atomic<bool>>(cancelled);
        IcsImportResult result;
        state.importFromLinks({{"a.ics", "https://e.org/a.ics"}, {"gone.ics", "https://e.org/gone.ics"}},
                              reader, worker, feedback, cancel,
                              [&](IcsImportResult r) { result = std::move(r); });
        // For links the card opens with the first download, not with the text left over from
        // before as it does for files.
        EXPECT_EQ(feedback.seen.front(), "progress: Importing Calendar... / Downloading a.ics...");
        // Named after the link's segment, as a file is after its name.
        EXPECT_THAT(state.workspace().allCalendars.items(), ElementsAre("a"));
        ASSERT_EQ(result.failures.size(), 1u);
        if (cancelled) {
            EXPECT_EQ(feedback.seen.back(), "close");
        } else {
            EXPECT_EQ(feedback.seen.back(),
                      "error: Error / This link could not be imported:\ngone.ics (The server "
                      "answered 404 Not Found: check the address.)");
        }
    }
    // Sizes are in decimal megabytes with one digit: 1,500,000 bytes give 1.5 and 91,945,276 give
    // 91.9.
    EXPECT_EQ(WorkspaceView::downloadProgressText("big.ics", 1'500'000, 91'945'276),
              "Downloading:\nbig.ics\n1.5 MB of 91.9 MB received");
    // A total of 0 means the size is not known, so the "of" part is left out.
    EXPECT_EQ(WorkspaceView::downloadProgressText("big.ics", 0, 0), "Downloading:\nbig.ics\n0.0 MB received");
}

// Records enter in three ways here: a parsed pair, a single one and a second parsed pair. All five
// share the calendar Work so that one tick shows them all.
TEST(Snapshot, HoldsTheRecordsOfEveryImportUntilItIsDropped) {
    const auto calendar = [](std::string_view first, std::string_view second) {
        return "BEGIN:VCALENDAR\nX-WR-CALNAME:Work\nBEGIN:VEVENT\nSUMMARY:" + std::string(first) +
               "\nEND:VEVENT\nBEGIN:VEVENT\nSUMMARY:" + std::string(second) + "\nEND:VEVENT\nEND:VCALENDAR\n";
    };
    WorkspaceView state;
    RecordList& records = state.workspace().importedEvents;
    records.append(IcsParser().parse(calendar("a1", "a2")));
    records.push_back(RecordBuilder().text("x-wr-calname", "Work").text("summary", "single"));
    records.append(IcsParser().parse(calendar("b1", "b2")));
    state.workspace().updateCalendarsFromEvents();
    state.rebuild();
    std::shared_ptr<const ViewSnapshot> before = state.snapshot();
    ASSERT_EQ(before->shownEvents->size(), 5u);
    // Weak pointers watch the records without keeping them alive, so they report what the snapshot
    // alone does.
    std::vector<std::weak_ptr<EventRecord>> watched(records.shared().begin(), records.shared().end());

    records.clear();
    // Clearing drops the list's references and rebuilding replaces the view's current snapshot,
    // which leaves before as the holder of the five records.
    state.rebuild();
    for (const auto& record : watched) EXPECT_FALSE(record.expired());
    std::vector<std::string> summaries;
    for (const GridRow& row : *before->shownEvents) summaries.emplace_back(row.find(keys::summary)->asText());
    EXPECT_THAT(summaries, ElementsAre("a1", "a2", "single", "b1", "b2"));

    // With the last holder gone every record must be freed; one still alive would mean something
    // else had kept a reference.
    before.reset();
    for (const auto& record : watched) EXPECT_TRUE(record.expired());
}

TEST(Snapshot, ExportOnAWorkerOutlivesRemovalImportAndRebuild) {
    const auto calendar = [](std::string_view name, std::string_view summary) {
        // The location is derived from the summary, so two fields of the exported file can be
        // traced to the same record.
        return "BEGIN:VCALENDAR\nX-WR-CALNAME:" + std::string(name) +
               "\nBEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nLOCATION:Room " + std::string(summary) +
               "\nEND:VEVENT\nEND:VCALENDAR\n";
    };
    WorkspaceView state;
    state.workspace().importedEvents.append(IcsParser().parse(calendar("Work", "Standup")));
    state.workspace().updateCalendarsFromEvents();
    // Sets the selection to the common fields, among them summary and location, before the rebuild
    // whose rows are exported.
    state.workspace().setOnlyCommonFields();
    state.rebuild();
    const std::shared_ptr<const ViewSnapshot> before = state.snapshot();
    ASSERT_EQ(before->rows->rowCount(), 1u);

    testing::TempDir dir;
    WorkerExportContext context;
    context.savePath = dir.file("out.json");
    ExportSettings settings;
    settings.format = ExportFormat::Json;
    // Minified output has no space after the colon, which the exact searches in the file below
    // rely on.
    settings.json.style = JsonStyle::Minify;
    state.workspace().setExportSettings(settings);
    bool finished = false;
    // The context plays three roles in this call. The rows are those of the old snapshot, fixed
    // now and not looked up again when the work runs.
    state.workspace().exportToFile(context, context, context, before->rows, [&] { finished = true; });
    EXPECT_FALSE(finished);  // the work waits on the worker

    // Work was ticked when it was registered, so this removes it with its only record while the
    // export still waits at the gate.
    state.workspace().deleteSelectedCalendars();
    state.workspace().importedEvents.append(IcsParser().parse(calendar("Home", "Dentist")));
    state.workspace().updateCalendarsFromEvents();
    state.rebuild();
    ASSERT_EQ(state.snapshot()->rows->rowCount(), 1u);
    // The current view shows only the new import, so old and new rows exist side by side. The cast
    // relies on summary being a column, which the imported event ensures.
    EXPECT_EQ(state.snapshot()->rows->cellText(
                  0, static_cast<size_t>(state.snapshot()->rows->columnIndex(FieldKey::intern("summary")))),
              "Dentist");

    // The file is written only now, after the removal and the rebuild. The call joins the worker,
    // so the file is complete before it is read back.
    context.finishWork();
    EXPECT_TRUE(finished);
    ASSERT_FALSE(context.dialogs.empty());
    EXPECT_EQ(context.dialogs.back().title, "Export Successful");
    const std::string json = testing::readBytes(dir.file("out.json"));
    // A failed search prints the whole file, which shows what was written instead.
    EXPECT_NE(json.find("\"summary\":\"Standup\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"location\":\"Room Standup\""), std::string::npos) << json;
    // The old snapshot still reads its own records.
    ASSERT_EQ(before->shownEvents->size(), 1u);
    EXPECT_EQ(before->shownEvents->at(0).find(keys::summary)->asText(), "Standup");
}

}  // namespace
}  // namespace zentrova
