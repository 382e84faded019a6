/*
 * Checks the calendar and field lists a workspace keeps, without a view or any real file. Each
 * test starts from a new Workspace, seeds it and compares the lists after the operations a user
 * would trigger. The calendar tests add records and then call updateCalendarsFromEvents before
 * they read the lists, since that call registers the names found in the records. The field tests
 * skip records and hand keys to updateAllFields or set the known and selected lists directly.
 * Known and selected are separate lists throughout, so something can stay known while it is
 * unticked.
 */
#include "zentrova/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "workspace_test_support.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::names;
using testing::RecordBuilder;

// Stores the calendar name exactly as given, so tests can pass padded or blank names and see the
// workspace trim them. The default summary serves tests that look only at calendar names.
EventRecord inCalendar(std::string_view name, std::string_view summary = "e") {
    return RecordBuilder().text("x-wr-calname", name).text("summary", summary);
}

// Keeps the order of the arguments, so a test can pass keys out of order and show that the
// workspace sorts them itself.
std::vector<FieldKey> fieldKeys(std::initializer_list<std::string_view> texts) {
    std::vector<FieldKey> out;
    for (auto t : texts) out.push_back(FieldKey::intern(t));
    return out;
}

TEST(Workspace, StartsWithTheInitialValues) {
    Workspace logic;
    EXPECT_TRUE(logic.allCalendars().empty());
    EXPECT_TRUE(logic.choices().rows.includeAllDayEvents);
    EXPECT_FALSE(logic.choices().rows.onlyEventsWithParticipants);
    EXPECT_TRUE(logic.choices().formatOutput);
    // The export settings as the drop-downs first show them.
    const ExportSettings& settings = logic.exportSettings();
    // choiceFor turns the stored value back into its drop-down entry, so each of these checks
    // covers both the default and the label shown for it.
    EXPECT_EQ(choiceFor(kFormatChoices, settings.format).label, "CSV");
    EXPECT_EQ(choiceFor(kDelimiterChoices, settings.csv.delimiter).label, "Comma (,)");
    EXPECT_EQ(choiceFor(kLineTerminatorChoices, settings.csv.lineTerminator).label, "Unix (LF)");
    EXPECT_EQ(choiceFor(kEncodingChoices, settings.csv.encoding).label, "Unicode UTF-8");
    EXPECT_TRUE(settings.csv.alwaysQuote);
    EXPECT_TRUE(settings.csv.stripLinebreaks);
    EXPECT_TRUE(settings.csv.protectFormulas);
    EXPECT_EQ(choiceFor(kDateRepresentationChoices, settings.excel.dateRepresentation).label,
              "Serial Numeric");
    EXPECT_EQ(choiceFor(kJsonStyleChoices, settings.json.style).label, "Pretty-print");
    EXPECT_EQ(choiceFor(kJsonEmptyValueChoices, settings.json.emptyValues).label, "Include");
    // Both ends are unset at the start; the OR makes the check fail if either one has a value.
    EXPECT_FALSE(logic.choices().rows.startDate || logic.choices().rows.endDate);
    // The text is there before any import has run. A progress card opened by the first import
    // shows it until the first file is announced.
    EXPECT_EQ(logic.importProgressMessage().value(), "Preparing to import...");
}

TEST(Calendars, RegisterTrimmedNamesAndKeepTicks) {
    Workspace logic;
    // Four records give two calendars: " Home " is trimmed to "Home", while the blank name and the
    // record with no calendar key register nothing.
    logic.addRecords(
        {inCalendar("Work"), inCalendar(" Home "), inCalendar("   "), RecordBuilder().text("summary", "x")});
    logic.updateCalendarsFromEvents();
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work", "Home"));
    EXPECT_THAT(logic.selectedCalendars().items(), ElementsAre("Work", "Home"));
    // A second import of a known but unticked calendar keeps it unticked; new names arrive ticked.
    logic.toggleCalendarSelection("Work", false);
    // The trailing tab is trimmed, so this is the known "Work" again: it adds no second entry and
    // does not tick the calendar back on.
    logic.addRecord(inCalendar("Work\t"));
    logic.addRecord(inCalendar("Travel"));
    logic.updateCalendarsFromEvents();
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work", "Home", "Travel"));
    EXPECT_THAT(logic.selectedCalendars().items(), ElementsAre("Home", "Travel"));
}

TEST(Calendars, ToggleAndDelete) {
    Workspace logic;
    // "Work " counts as Work once trimmed, and the blank name belongs to no calendar, so the four
    // records form only two calendars.
    logic.addRecords({inCalendar("Work", "w1"), inCalendar("Home", "h1"), inCalendar(" ", "none"),
                      inCalendar("Work ", "w2")});
    logic.updateCalendarsFromEvents();
    // One known and selected field is enough to tell later whether a deletion left the field lists
    // alone or emptied them.
    testing::setFields(logic, fieldKeys({"summary"}), fieldKeys({"summary"}));

    logic.toggleCalendarSelection("Elsewhere", true);  // not a known calendar: selected all the same
    EXPECT_THAT(logic.selectedCalendars().items(), ElementsAre("Work", "Home", "Elsewhere"));
    logic.toggleCalendarSelection("Home", false);
    // Deletion acts on the selection, so both names are unticked first to leave Work as the only
    // target.
    logic.toggleCalendarSelection("Elsewhere", false);

    logic.deleteSelectedCalendars();  // removes Work and both of its records, trimmed name included
    // Of w1, h1, none and w2, the first and last go and the other two keep their order. The
    // assertion stops the test before the lines below index a shorter list.
    ASSERT_EQ(logic.importedEvents().size(), 2u);
    EXPECT_EQ(logic.importedEvents()[0].find(keys::summary)->asText(), "h1");
    EXPECT_EQ(logic.importedEvents()[1].find(keys::summary)->asText(), "none");
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Home"));
    EXPECT_TRUE(logic.selectedCalendars().empty());
    EXPECT_EQ(logic.allFields().size(), 1u);  // fields stay while calendars remain

    logic.deleteSelectedCalendars();  // nothing selected: no change
    EXPECT_EQ(logic.importedEvents().size(), 2u);

    // Home has been unticked since before the first deletion and must be ticked again, or this
    // call would change nothing either.
    logic.toggleCalendarSelection("Home", true);
    logic.deleteSelectedCalendars();  // the last calendar: the field lists empty too; the blank record stays
    EXPECT_TRUE(logic.allCalendars().empty());
    EXPECT_TRUE(logic.allFields().empty());
    EXPECT_TRUE(logic.selectedFields().empty());
    EXPECT_EQ(logic.importedEvents().size(), 1u);
}

TEST(Fields, UpdateAllFieldsSelectsNewKeysAndKeepsDeselections) {
    Workspace logic;
    // The keys arrive as uid, summary, location and come back in column order, in both lists.
    logic.updateAllFields(fieldKeys({"uid", "summary", "location"}));
    EXPECT_THAT(names(logic.allFields()), ElementsAre("summary", "location", "uid"));
    EXPECT_THAT(names(logic.selectedFields()), ElementsAre("summary", "location", "uid"));
    logic.toggleFieldSelection("location", false);
    // Updating merges rather than replaces: uid is absent from this call yet stays known and
    // selected, duration is new and arrives selected, and location is already known, so its
    // deselection stands.
    logic.updateAllFields(fieldKeys({"summary", "location", "duration"}));
    EXPECT_THAT(names(logic.allFields()), ElementsAre("summary", "duration", "location", "uid"));
    EXPECT_THAT(names(logic.selectedFields()), ElementsAre("summary", "duration", "uid"));
    // The result is the argument filtered by the selection: location drops out as deselected, and
    // duration, though selected, does not appear because it was not passed in.
    EXPECT_THAT(names(logic.getActiveFields(fieldKeys({"summary", "location", "uid"}))),
                ElementsAre("summary", "uid"));
    // This replaces the selection instead of adding to it: uid is not a common field and leaves,
    // while location returns although it was deselected by hand.
    logic.setOnlyCommonFields();
    EXPECT_THAT(names(logic.selectedFields()), ElementsAre("summary", "duration", "location"));
}

// One row of the table below: known and selected describe the workspace before the action,
// expected is the selection after it, and name becomes part of the test's name.
struct ToggleCase {
    const char* name;
    std::vector<std::string_view> known;
    std::vector<std::string_view> selected;
    // Receives the workspace once it is seeded and may call several operations, which is how a
    // double press is tested.
    std::function<void(Workspace&)> action;
    std::vector<std::string> expected;
};

class FieldToggleTest : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(FieldToggleTest, ChangesTheSelection) {
    const auto& c = GetParam();
    Workspace logic;
    std::vector<FieldKey> known, selected;
    for (auto k : c.known) known.push_back(FieldKey::intern(k));
    for (auto k : c.selected) selected.push_back(FieldKey::intern(k));
    testing::setFields(logic, known, selected);
    c.action(logic);
    // Only membership of the selection matters to its readers.
    EXPECT_THAT(names(logic.selectedFields()), ::testing::UnorderedElementsAreArray(c.expected));
}

// The mix gives each toggle something to match and something to leave alone: "raw" after an
// underscore and after a hyphen, several keys containing "id", one with "microsoft" and none with
// "google". The views point at string literals, so copies in the cases stay valid.
const std::vector<std::string_view> kKnown = {"summary",
                                              "dtstart",
                                              "dtstart_raw",
                                              "location",
                                              "uid",
                                              "tzid",
                                              "x-wr-timezone-raw",
                                              "x-wr-timezone-identifier",
                                              "prodid",
                                              "recurrence-id",
                                              "x-microsoft-cdo-busystatus"};

// Each case runs as its own test on its own workspace, so no selection carries over. The last
// argument builds the test names, which must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Operations, FieldToggleTest,
    ::testing::Values(
        ToggleCase{"select_all",
                   kKnown,
                   {},
                   [](Workspace& l) { l.selectAllFields(); },
                   {kKnown.begin(), kKnown.end()}},
        ToggleCase{"deselect_all", kKnown, kKnown, [](Workspace& l) { l.deselectAllFields(); }, {}},
        ToggleCase{"single_on_appends",
                   kKnown,
                   {"uid"},
                   [](Workspace& l) { l.toggleFieldSelection("summary", true); },
                   {"uid", "summary"}},
        ToggleCase{"single_off",
                   kKnown,
                   {"uid", "summary"},
                   [](Workspace& l) { l.toggleFieldSelection("uid", false); },
                   {"summary"}},
        // Some common keys are unknown (e.g. "rrule"), so "Common" only ever selects.
        ToggleCase{"common_selects_known_ones",
                   kKnown,
                   {"uid"},
                   [](Workspace& l) { l.toggleCommonFields(); },
                   {"uid", "summary", "dtstart", "location"}},
        ToggleCase{"common_never_deselects_while_one_is_unknown",
                   kKnown,
                   {"summary", "dtstart", "location"},
                   [](Workspace& l) { l.toggleCommonFields(); },
                   {"summary", "dtstart", "location"}},
        ToggleCase{"raw_matches_both_spellings",
                   kKnown,
                   {"summary"},
                   [](Workspace& l) { l.toggleFieldsContaining("raw"); },
                   {"summary", "dtstart_raw", "x-wr-timezone-raw"}},
        ToggleCase{"raw_second_press_deselects",
                   kKnown,
                   {"summary", "dtstart_raw", "x-wr-timezone-raw"},
                   [](Workspace& l) { l.toggleFieldsContaining("Raw"); },
                   {"summary"}},
        ToggleCase{"microsoft_twice",
                   kKnown,
                   {},
                   [](Workspace& l) {
                       // The first press finds its one match unselected and selects it; the second
                       // finds every match selected and deselects it, which leads back to the
                       // empty selection.
                       l.toggleFieldsContaining("microsoft");
                       l.toggleFieldsContaining("microsoft");
                   },
                   {}},
        ToggleCase{"no_match_changes_nothing",
                   kKnown,
                   {"summary"},
                   [](Workspace& l) { l.toggleFieldsContaining("google"); },
                   {"summary"}},
        ToggleCase{"ids",
                   kKnown,
                   {"summary"},
                   [](Workspace& l) { l.toggleFieldsId(); },
                   {"summary", "uid", "tzid", "x-wr-timezone-identifier", "prodid", "recurrence-id"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fields, CommonDeselectsAllSixteenWhenAllAreSelected) {
    Workspace logic;
    std::vector<FieldKey> common;
    for (auto k : {"x-wr-calname", "summary", "description", "dtstart", "dtend", "duration", "attendee",
                   "location", "status", "transp", "has_reminder", "created", "last-modified", "allday",
                   "rrule", "x-wr-timezone"}) {
        common.push_back(FieldKey::intern(k));
    }
    // A seventeenth key that is not a common one; it shows that the toggle leaves other selected
    // fields untouched.
    common.push_back(FieldKey::intern("uid"));
    testing::setFields(logic, common, common);
    // All sixteen common keys are known and selected here, which is the condition for this press
    // to deselect them.
    logic.toggleCommonFields();
    EXPECT_THAT(names(logic.selectedFields()), ElementsAre("uid"));
    // With none of the sixteen selected, the second press selects them all again: 16 plus uid
    // makes 17.
    logic.toggleCommonFields();
    EXPECT_EQ(logic.selectedFields().size(), 17u);
}

}  // namespace
}  // namespace zentrova
