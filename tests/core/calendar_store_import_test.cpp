/*
 * Drives the import of desktop-calendar events into a Workspace and, one level up, the WorkSession
 * call that wraps it in a progress dialog. A scripted source records the time range it is asked
 * for and answers through a callback, either inside that call or when the test delivers. The
 * fixture keeps the outcome of the latest import and counts callbacks, so a test can tell a
 * finished import from one still waiting. The last test works without the fixture and judges the
 * session by the dialog calls it makes, in order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixed_clock.h"
#include "recording_feedback.h"
#include "test_support.h"
#include "zentrova/calendar_source.h"
#include "zentrova/date_time.h"
#include "zentrova/work_session.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A desktop calendar that answers with scripted records or a failure, at once or when the test says so.
class FakeSource : public CalendarSource {
public:
    // Read when the answer is sent, not when the request arrives, and copied each time, so one
    // script can serve several imports.
    CalendarSourceResult result;
    bool deferred = false;
    std::vector<InstantRange> asked;
    // Holds one callback only: a second deferred request overwrites the first if that has not been
    // delivered.
    std::function<void(CalendarSourceResult)> pending;

    void readEvents(int64_t start, int64_t end, std::function<void(CalendarSourceResult)> done) override {
        // Recorded before the branch, so the range can be checked even while the answer is still
        // held back.
        asked.push_back({start, end});
        if (deferred) {
            pending = std::move(done);
            return;
        }
        done(result);
    }
    // Empties the slot before running the callback, so each request is answered once and a
    // callback that asks again can store its successor. With nothing pending, the call throws
    // std::bad_function_call.
    void deliver() { std::exchange(pending, nullptr)(result); }
};

EventRecord event(std::string_view calendar, std::string_view summary) {
    return testing::RecordBuilder().text("x-wr-calname", calendar).text("summary", summary);
}

class CalendarStoreImport : public ::testing::Test {
protected:
    // Must stay declared before the workspace, which is constructed from it.
    testing::FixedClock clock;
    Workspace logic{clock};
    FakeSource source;
    // Also empty before the first import, so an empty value means success only together with the
    // completion count.
    std::optional<std::string> failure;
    bool storeUnavailable = false;
    int completions = 0;

    // The callback captures the fixture, so a deferred answer has to be delivered while the test
    // is still running.
    void import() {
        logic.importFromCalendarStore(source, [this](std::optional<std::string> f, bool unavailable) {
            failure = std::move(f);
            storeUnavailable = unavailable;
            ++completions;
        });
    }
};

TEST_F(CalendarStoreImport, AsksForThirtyYearsBackToOneYearAhead) {
    // Fixes the zone, so the expected wall-clock times do not depend on the machine.
    testing::LocalZone zone("Europe/Berlin");
    // Today by the workspace's clock is a leap day: neither end of the range has one.
    clock.micros = testing::local(2024, 2, 29, 9, 30);
    import();
    ASSERT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(source.asked[0].start, testing::local(1994, 2, 28, 9, 30));
    EXPECT_EQ(source.asked[0].end, testing::local(2025, 2, 28, 9, 30));

    // Calendar years of the local zone: 29 February moves to the 28th, the wall-clock time stays.
    EXPECT_EQ(addLocalYears(testing::local(2024, 2, 29, 9), 1), testing::local(2025, 2, 28, 9));
    EXPECT_EQ(addLocalYears(testing::local(2024, 7, 1, 12), -30), testing::local(1994, 7, 1, 12));
    // 300,000 years are about 9.5e18 microseconds, more than a signed 64-bit count can hold, so
    // there is no result.
    EXPECT_EQ(addLocalYears(0, 300'000), std::nullopt);
}

TEST_F(CalendarStoreImport, AddsRecordsCalendarsAndFields) {
    logic.addRecord(testing::RecordBuilder().text("x-wr-calname", "Old").text("x-custom", "1"));
    logic.updateCalendarsFromEvents();
    logic.updateAllFields({FieldKey::intern("x-wr-calname"), FieldKey::intern("x-custom")});
    // Selects x-custom along with the rest, so that the import has a selection to take away.
    logic.selectAllFields();
    EventRecord first = testing::RecordBuilder()
                            .text("x-wr-calname", "Work")
                            .text("summary", "a")
                            .text("X-Mixed", "v")
                            .dateTime("dtstart", 60'000'000)
                            .list("attendee", {"Bob", "(No Name)"});
    source.result.records = {first, event("Home", "b")};
    import();

    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(failure);
    // Index 0 is the record added by hand; the imported ones follow in the order the source sent
    // them.
    ASSERT_EQ(logic.importedEvents().size(), 3u);
    EXPECT_EQ(*logic.importedEvents()[1].find("dtstart"), Value::dateTime(60'000'000));
    EXPECT_EQ(textForm(*logic.importedEvents()[1].find("attendee")), "[Bob, (No Name)]");
    // New names are appended as they arrive, not sorted: Work comes before Home.
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Old", "Work", "Home"));
    auto has = [&](std::string_view key) {
        return std::find(logic.allFields().begin(), logic.allFields().end(), FieldKey::intern(key)) !=
               logic.allFields().end();
    };
    EXPECT_TRUE(has("x-mixed"));  // keys are learnt lower-cased
    EXPECT_TRUE(has("dtstart"));
    // Whatever was shown before, an import shows the common fields that are present.
    EXPECT_FALSE(logic.isFieldSelected(FieldKey::intern("x-custom")));
    EXPECT_TRUE(logic.isFieldSelected(FieldKey::intern("summary")));
    EXPECT_TRUE(logic.isFieldSelected(FieldKey::intern("dtstart")));
}

TEST_F(CalendarStoreImport, ImportingTwiceAddsEveryEventTwice) {
    source.result.records = {event("Work", "a"), event("Work", "b")};
    import();
    import();
    // Nothing is matched against earlier events, so two runs of two records give four, while a
    // calendar name is listed once.
    EXPECT_EQ(logic.importedEvents().size(), 4u);
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work"));
}

TEST_F(CalendarStoreImport, NothingReturnedOrAFailureLeavesTheWorkspaceUnchanged) {
    import();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(failure);
    EXPECT_TRUE(logic.importedEvents().empty());
    EXPECT_TRUE(logic.allCalendars().empty());
    // A failure is passed on even when the source also sent records.
    source.result = {{event("Work", "a")}, "the calendar service stopped", true};
    import();
    EXPECT_EQ(failure, "the calendar service stopped");
    EXPECT_TRUE(storeUnavailable);
    // One callback per import, for the empty answer as well as for the failure.
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(logic.importedEvents().empty());
    // Not even the field keys of the rejected record are learnt.
    EXPECT_TRUE(logic.allFields().empty());
}

TEST_F(CalendarStoreImport, ReturnsBeforeTheSourceAnswersAndMergesWhenItDoes) {
    source.deferred = true;
    source.result.records = {event("Work", "a")};
    import();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(logic.importedEvents().empty());
    source.deliver();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(logic.importedEvents().size(), 1u);
}

TEST(CalendarStoreImportScreen, TheProgressDialogAlwaysClosesAndAFailureIsExplained) {
    WorkSession session;
    int rebuilds = 0;
    session.onRebuilt = [&] { ++rebuilds; };
    FakeSource source;
    source.result.records = {event("Work", "a")};
    testing::RecordingFeedback dialogs;
    bool done = false;
    session.importFromCalendarStore(source, dialogs, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_THAT(dialogs.seen,
                ElementsAre("progress: Importing from Calendar App... / Fetching events from the "
                            "desktop calendar...",
                            "close"));
    // The whole import causes one rebuild, and the new event is in the snapshot without a further
    // call.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(session.snapshot()->shownEvents->size(), 1u);

    dialogs.seen.clear();
    source.result = {{}, "no bus"};
    session.importFromCalendarStore(source, dialogs);
    // The progress dialog closes before the error appears, so the two do not overlap.
    EXPECT_THAT(dialogs.seen,
                ElementsAre(HasSubstr("progress: "), "close",
                            "error: Error / Could not import from the desktop calendar:\nno bus"));

    // A store that cannot be reached says what to do first, its reason after.
    dialogs.seen.clear();
    source.result = {{}, "the desktop calendar (Evolution Data Server) cannot be reached: no bus", true};
    session.importFromCalendarStore(source, dialogs);
    EXPECT_THAT(
        dialogs.seen,
        ElementsAre(HasSubstr("progress: "), "close",
                    "error: Error / The desktop calendar is not running or not installed (Evolution Data "
                    "Server). Install or start GNOME Calendar or Evolution, then try again.\nthe desktop "
                    "calendar (Evolution Data Server) cannot be reached: no bus"));

    // A screen that has gone is left alone.
    dialogs.seen.clear();
    dialogs.shown = false;
    source.deferred = true;
    session.importFromCalendarStore(source, dialogs);
    source.deliver();
    // With the screen present, an import leaves at least two entries, the progress and its close;
    // here the late answer must not bring the count past one.
    EXPECT_EQ(dialogs.seen.size(), 1u);
}

}  // namespace
}  // namespace zentrova
