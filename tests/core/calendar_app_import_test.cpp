/*
 * Follows a desktop calendar import from the channel's reply up to the screen, with a scripted
 * channel standing in for the host. PlatformCalendarImporter turns the reply into a list of maps
 * or a failure; HomeLogic turns those maps into records and brings calendars and fields up to
 * date; HomeScreenState puts a progress dialog around the whole. The result travels through
 * callbacks, which run inside the call when the channel answers at once, or from deliver() when
 * the reply is deferred. The same channel and workspace often serve several imports in one test,
 * so state carries over between the steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"
#include "zentrova/home_logic.h"
#include "zentrova/home_screen_state.h"
#include "zentrova/in_process_calendar_channel.h"
#include "zentrova/platform_calendar_importer.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;

// A host that answers with a scripted reply, at once or when the test says so.
class FakeChannel : public CalendarChannel {
public:
    // A test that scripts nothing gets a successful reply with no maps.
    ChannelReply reply = ChannelReply::success(ChannelValue::list());
    bool deferred = false;
    bool throws = false;
    std::vector<std::string> methods;
    // Holds the callback between a deferred invoke() and deliver(); it is empty at other times.
    std::function<void(ChannelReply)> pending;

    // The name is recorded before the throw or the deferral, so methods also lists calls that
    // failed. A throw comes first: with both flags set, nothing is left pending.
    void invoke(const std::string& method, const ChannelValue& args,
                std::function<void(ChannelReply)> onReply) override {
        methods.push_back(method);
        EXPECT_TRUE(args.isNone());
        if (throws) throw std::runtime_error("channel is closed");
        if (deferred) {
            pending = std::move(onReply);
            return;
        }
        onReply(reply);
    }
    // The callback is taken out before it runs, so it may start another deferred call without its
    // new callback being wiped. reply is read now, not at invoke(), so a test may still change it
    // in between. Needs a pending call: invoking an empty std::function throws.
    void deliver() { std::exchange(pending, nullptr)(reply); }
};

ChannelValue event(std::string calendar, std::string summary) {
    ChannelValue map;
    map.set("x-wr-calname", ChannelValue::text(std::move(calendar)));
    map.set("summary", ChannelValue::text(std::move(summary)));
    return map;
}

// Needs a channel that answers before the import call returns: the callback writes to locals of
// this function, and the count is checked straight afterwards. Do not use it with deferred set.
CalendarStoreEvents ask(FakeChannel& channel) {
    CalendarStoreEvents result;
    int calls = 0;
    PlatformCalendarImporter::importEventsFromCalendar(channel, [&](CalendarStoreEvents r) {
        result = std::move(r);
        ++calls;
    });
    // One call exactly: this catches a lost answer as well as a failure reported on top of a
    // result.
    EXPECT_EQ(calls, 1);
    return result;
}

struct ReplyCase {
    const char* name;
    ChannelReply reply;
    size_t maps;
    std::string log;  // the one line expected, or empty for none
    // True when the failure must reach the caller; false when it is logged or there is none.
    bool passedOn;
};

class ReplyShape : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyShape, GivesTheMapsOrAnEmptyListOrPassesTheFailureOn) {
    const ReplyCase& c = GetParam();
    FakeChannel channel;
    channel.reply = c.reply;
    // Capturing has to start before ask(), since the lines are written during the call.
    LogCapture log;
    const CalendarStoreEvents result = ask(channel);
    EXPECT_THAT(channel.methods, ElementsAre("importFromCalendarApp"));
    EXPECT_EQ(result.maps.size(), c.maps);
    EXPECT_EQ(result.failure.has_value(), c.passedOn);
    if (c.log.empty()) {
        EXPECT_TRUE(log.lines.empty());
    } else {
        EXPECT_THAT(log.lines, ElementsAre(c.log));
    }
}

// Conversion is all or nothing: one bad element among two gives 0 maps, not 1, and the log counts
// elements from 0, so "element 1" is the second. An error reply is logged and looks like an empty
// result to the caller, while a method that is not implemented is passed on without a log line.
INSTANTIATE_TEST_SUITE_P(
    CalendarChannelClient, ReplyShape,
    ::testing::Values(
        ReplyCase{"list_of_maps",
                  ChannelReply::success(ChannelValue::list({event("A", "a"), event("B", "b")})), 2, "",
                  false},
        ReplyCase{"nothing", ChannelReply::success(ChannelValue()), 0, "", false},
        ReplyCase{"a_map_not_a_list", ChannelReply::success(event("A", "a")), 0, "", false},
        ReplyCase{"one_element_not_a_map",
                  ChannelReply::success(ChannelValue::list({event("A", "a"), ChannelValue::number(3)})), 0,
                  "Type conversion error: element 1 of the reply is a number, not a map with text keys",
                  false},
        ReplyCase{"error_reply", ChannelReply::error("EDS", "no bus"), 0,
                  "PlatformException in importEventsFromCalendar: PlatformException(EDS, no bus, null, null)",
                  false},
        ReplyCase{"not_implemented", ChannelReply::notImplemented(), 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// An exception thrown by invoke() must not escape the importer; its what() text becomes the
// failure.
TEST(CalendarChannelClient, PassesOnAFailureOfTheChannelItself) {
    FakeChannel channel;
    channel.throws = true;
    EXPECT_EQ(ask(channel).failure, "channel is closed");

    // A channel nobody answers behaves like a host without the method.
    InProcessCalendarChannel unanswered;
    // The expectation sits inside the callback and would pass unnoticed if that never ran, so the
    // flag proves that it did.
    bool done = false;
    PlatformCalendarImporter::importEventsFromCalendar(unanswered, [&](CalendarStoreEvents r) {
        EXPECT_THAT(r.failure.value_or(""), HasSubstr("importFromCalendarApp"));
        done = true;
    });
    EXPECT_TRUE(done);
}

class CalendarAppImport : public ::testing::Test {
protected:
    HomeLogic logic;
    FakeChannel channel;
    std::optional<std::string> failure;
    // Counted separately because failure is empty both before any completion and after a
    // successful one.
    int completions = 0;

    void import() {
        logic.importFromCalendarApp(channel, [this](std::optional<std::string> f) {
            failure = std::move(f);
            ++completions;
        });
    }
    // Sets what the channel will answer; nothing is sent until import() or deliver().
    void reply(std::vector<ChannelValue> maps) {
        channel.reply = ChannelReply::success(ChannelValue::list(maps));
    }
};

TEST_F(CalendarAppImport, TurnsEpochSecondsIntoDateTimesRoundingHalvesAwayFromZero) {
    ChannelValue m = event("Work", "a");
    m.set("dtstart", ChannelValue::number(2.5));
    // Seconds are rounded to whole milliseconds and stored as microseconds: 0.0005 s is half a
    // millisecond, so it becomes 1 ms, or 1'000, and its negative becomes -1'000 rather than 0.
    m.set("created", ChannelValue::number(0.0005));
    m.set("last-modified", ChannelValue::number(-0.0005));
    m.set("allday", ChannelValue::flag(false));
    m.set("attendee", ChannelValue::textList({"Bob", "(No Name)"}));
    ChannelValue textStart = event("Work", "b");
    // A date key holding text is kept as that text; it is neither parsed nor dropped.
    textStart.set("dtstart", ChannelValue::text("tomorrow"));
    textStart.set("sequence", ChannelValue::number(3));
    reply({m, textStart});
    import();

    ASSERT_EQ(logic.importedEvents.size(), 2u);
    const EventRecord& first = logic.importedEvents[0];
    EXPECT_EQ(*first.find("dtstart"), Value::dateTime(2'500'000));
    EXPECT_EQ(*first.find("created"), Value::dateTime(1'000));
    EXPECT_EQ(*first.find("last-modified"), Value::dateTime(-1'000));
    EXPECT_EQ(*first.find("allday"), Value::flag(false));
    EXPECT_EQ(textForm(*first.find("attendee")), "[Bob, (No Name)]");
    EXPECT_EQ(first.find("dtend"), nullptr);
    const EventRecord& second = logic.importedEvents[1];
    EXPECT_EQ(second.find("dtstart")->asText(), "tomorrow");
    // Records hold no numbers: one outside the date keys keeps its text form.
    EXPECT_EQ(second.find("sequence")->asText(), "3.0");
}

TEST_F(CalendarAppImport, AddsRecordsCalendarsAndFieldsAndLogsEachStep) {
    logic.importedEvents = {testing::RecordBuilder().text("x-wr-calname", "Old").text("x-custom", "1")};
    // The record was assigned directly, so calendars and fields have to be derived by hand before
    // the import can add to them.
    logic._updateCalendarsFromEvents();
    logic.updateAllFields({FieldKey::intern("x-wr-calname"), FieldKey::intern("x-custom")});
    logic.selectAllFields();
    ChannelValue m = event("Work", "a");
    m.set("X-Mixed", ChannelValue::text("v"));
    m.set("dtstart", ChannelValue::number(60));
    reply({m, event("Home", "b")});
    // Starts after the setup, whose own call to _updateCalendarsFromEvents() would otherwise add
    // lines.
    LogCapture log;
    import();

    // The calendar update must come after the records are added: it reports 1 + 2 = 3 events. New
    // calendars follow the old one in order of arrival and are selected at once.
    EXPECT_THAT(log.lines,
                ElementsAre("importFromCalendarApp() called... requesting desktop calendar events.",
                            "PlatformCalendarImporter returned 2 events.",
                            "importedEvents length was 1, now 3 after adding new events.",
                            "_updateCalendarsFromEvents() called. current importedEvents length: 3",
                            "Updated allCalendars={Old, Work, Home}, selectedCalendars={Old, Work, Home}"));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(failure);
    auto has = [&](std::string_view key) {
        return std::find(logic.allFields.begin(), logic.allFields.end(), FieldKey::intern(key)) !=
               logic.allFields.end();
    };
    EXPECT_TRUE(has("x-mixed"));  // keys are learnt lower-cased
    EXPECT_TRUE(has("dtstart"));
    // Whatever was shown before, an import shows the common fields that are present.
    EXPECT_FALSE(logic.isFieldSelected(FieldKey::intern("x-custom")));
    EXPECT_TRUE(logic.isFieldSelected(FieldKey::intern("summary")));
    // One of the two new events has a start, which is enough for the field to be shown.
    EXPECT_TRUE(logic.isFieldSelected(FieldKey::intern("dtstart")));
}

// Events are not compared with those already there, so 2 + 2 gives 4, while calendar names stay
// unique.
TEST_F(CalendarAppImport, ImportingTwiceAddsEveryEventTwice) {
    reply({event("Work", "a"), event("Work", "b")});
    import();
    import();
    EXPECT_EQ(logic.importedEvents.size(), 4u);
    EXPECT_THAT(logic.allCalendars.items(), ElementsAre("Work"));
}

TEST_F(CalendarAppImport, NothingReturnedOrAFailureLeavesTheWorkspaceUnchanged) {
    channel.reply = ChannelReply::error("EDS", "down");
    {
        LogCapture log;
        import();
        EXPECT_EQ(log.lines.back(), "No events returned from the desktop calendar. Nothing to import.");
    }
    // An error reply ends as a completed import without failure; the log is its sole trace here.
    EXPECT_FALSE(failure);
    channel.reply = ChannelReply::notImplemented();
    import();
    EXPECT_TRUE(failure);
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(logic.importedEvents.empty());
    EXPECT_TRUE(logic.allFields.empty());
}

TEST_F(CalendarAppImport, ReturnsBeforeTheReplyAndMergesWhenItArrives) {
    channel.deferred = true;
    reply({event("Work", "a")});
    import();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(logic.importedEvents.empty());
    channel.deliver();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(logic.importedEvents.size(), 1u);
}

// The screen's dialogs as a list of what happened.
class RecordingDialogs : public CalendarImportDialogs {
public:
    // One list for all the dialog calls, so that their order can be checked too.
    std::vector<std::string> seen;
    bool shown = true;
    void showProgress(std::string_view title, std::string_view body) override {
        seen.push_back("progress: " + std::string(title) + " / " + std::string(body));
    }
    void closeTopDialog() override { seen.push_back("close"); }
    void showError(std::string_view title, std::string_view message) override {
        seen.push_back("error: " + std::string(title) + " / " + std::string(message));
    }
    bool isScreenShown() const override { return shown; }
};

TEST(CalendarAppImportScreen, TheProgressDialogAlwaysClosesAndAFailureIsExplained) {
    HomeScreenState state;
    int rebuilds = 0;
    state.onRebuilt = [&] { ++rebuilds; };
    FakeChannel channel;
    channel.reply = ChannelReply::success(ChannelValue::list({event("Work", "a")}));
    RecordingDialogs dialogs;
    bool done = false;
    state._importFromCalendarApp(channel, dialogs, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_THAT(dialogs.seen,
                ElementsAre("progress: Importing from Calendar App... / Fetching events from the "
                            "desktop calendar...",
                            "close"));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(state.snapshot()->shownEvents.size(), 1u);

    dialogs.seen.clear();
    channel.reply = ChannelReply::notImplemented();
    state._importFromCalendarApp(channel, dialogs);
    // Progress, close, error: the progress dialog must go first, or closing the top dialog would
    // take the error away.
    ASSERT_EQ(dialogs.seen.size(), 3u);
    EXPECT_EQ(dialogs.seen[1], "close");
    EXPECT_THAT(dialogs.seen[2], HasSubstr("error: Error / Could not import from the desktop calendar:\n"));

    // A screen that has gone is left alone.
    dialogs.seen.clear();
    // The reply is still the failing one, which gave three entries above. With the screen gone
    // there is one, as neither the close nor the error may follow.
    dialogs.shown = false;
    channel.deferred = true;
    state._importFromCalendarApp(channel, dialogs);
    channel.deliver();
    EXPECT_EQ(dialogs.seen.size(), 1u);
}

}  // namespace
}  // namespace zentrova
