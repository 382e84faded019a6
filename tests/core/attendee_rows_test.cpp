// One row per attendee: the parser's attendee parameters, the rows the workspace builds from them, and the
// cells grid rows make of those, formatted and raw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/grid_rows.h"
#include "zentrova/ics_parser.h"
#include "zentrova/work_session.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::LocalZone;
using testing::LogCapture;

// Wraps event text in a calendar named Team. The closing line is appended directly, so `events`
// must end with a line break or END:VCALENDAR would run into its last line.
std::string calendar(std::string_view events) {
    return "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Team\r\n" + std::string(events) + "END:VCALENDAR\r\n";
}

// The table the view builds, one line per row: the cells of `columns` joined by '|'.
std::vector<std::string> table(std::string_view ics, const std::vector<std::string>& columns, bool formatted,
                               bool expand = false) {
    LogCapture quiet;
    WorkSession view;
    Workspace& w = view.workspace();
    w.addRecords(IcsParser().parse(ics));
    w.updateCalendarsFromEvents();
    testing::change(w, [&](WorkspaceChoices& choices) {
        choices.rows.oneRowPerAttendee = true;
        choices.rows.expandRecurringEvents = expand;
        choices.formatOutput = formatted;
        // Expansion gets a fixed window, the year 2024, so a recurring event in `ics` has to fall
        // inside that year for its occurrences to turn up in the result.
        if (expand) {
            choices.rows.startDate = testing::utc(2024, 1, 1);
            choices.rows.endDate = testing::utc(2024, 12, 31);
        }
        for (const auto& c : columns) choices.fixedColumns.push_back(FieldKey::intern(c));
    });
    view.rebuild();  // as the command line does: the keys are known, then the chosen ones selected
    // Clearing the selection first leaves the requested columns as the ones switched on, so the
    // cells of a line match `columns` and nothing else slips in between.
    w.deselectAllFields();
    for (const auto& c : columns) w.toggleFieldSelection(c, true);
    // The selection was changed after the first rebuild, so the snapshot read below has to be
    // built again to show it.
    view.rebuild();
    // A plain reference that owns nothing: `view` must stay alive and must not be rebuilt while
    // the loop below reads the rows.
    const GridRows& rows = *view.snapshot()->rows;
    std::vector<std::string> out;
    // Small blocks, so that runs of one event's rows also begin in the middle of a block's run.
    rows.forEachBlock(2, [&](const GridRows::Block& block) {
        // The row index starts at the block's own begin, not at zero, and is handed to cell()
        // unchanged.
        for (size_t r = block.begin(); r < block.end(); ++r) {
            std::string line;
            for (size_t c = 0; c < rows.columns().size(); ++c) {
                // The separator goes before every cell but the first, so empty cells still count:
                // a row of four columns with text in just the first reads "Alone|||".
                if (c) line += '|';
                line += block.cell(r, c);
            }
            out.push_back(line);
        }
    });
    return out;
}

// One attendee line and what a single column shows for it, once raw and once formatted. Raw is the
// text as written, and empty where the parameter is left out; formatted is the readable label,
// with the default filled in.
struct ParameterCase {
    const char* name;
    // Starts with its own semicolon, or is empty for an attendee line without parameters.
    const char* parameters;  // after "ATTENDEE"
    const char* field;
    const char* raw;
    const char* formatted;
};

class AttendeeParameters : public ::testing::TestWithParam<ParameterCase> {};

// Each case is parsed twice from the same text, with formatting as the one difference, so a
// failure tells whether reading or formatting went wrong.
TEST_P(AttendeeParameters, ReadRawAndFormatted) {
    const ParameterCase& c = GetParam();
    const std::string ics =
        calendar(std::string("BEGIN:VEVENT\r\nSUMMARY:Meeting\r\nDTSTART:20240311T090000Z\r\n") + "ATTENDEE" +
                 c.parameters + ":mailto:jane@example.org\r\nEND:VEVENT\r\n");
    // Matching a one-element list also checks that the single attendee gives exactly one row.
    EXPECT_THAT(table(ics, {c.field}, false), ElementsAre(c.raw));
    EXPECT_THAT(table(ics, {c.field}, true), ElementsAre(c.formatted));
}

// The cases cover known values, left-out parameters whose default appears in the formatted cell
// alone, a role with no label that passes through unchanged, and names and values in lower case.
// The name cases check that separators inside quotes do not end the value, and that the caret
// escape is undone in the formatted cell but kept in the raw one. The last argument turns the case
// name into the test name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttendeeParameters,
    ::testing::Values(
        ParameterCase{"role_required", ";ROLE=REQ-PARTICIPANT", "attendee_role", "REQ-PARTICIPANT",
                      "Required"},
        ParameterCase{"role_optional", ";ROLE=OPT-PARTICIPANT", "attendee_role", "OPT-PARTICIPANT",
                      "Optional"},
        ParameterCase{"role_chair", ";ROLE=CHAIR", "attendee_role", "CHAIR", "Chair"},
        ParameterCase{"role_for_information", ";ROLE=NON-PARTICIPANT", "attendee_role", "NON-PARTICIPANT",
                      "For information"},
        ParameterCase{"role_left_out_is_required", "", "attendee_role", "", "Required"},
        ParameterCase{"role_of_a_producer_as_written", ";ROLE=X-OBSERVER", "attendee_role", "X-OBSERVER",
                      "X-OBSERVER"},
        ParameterCase{"partstat_accepted", ";PARTSTAT=ACCEPTED", "attendee_response", "ACCEPTED", "Accepted"},
        ParameterCase{"partstat_declined", ";PARTSTAT=DECLINED", "attendee_response", "DECLINED", "Declined"},
        ParameterCase{"partstat_tentative", ";PARTSTAT=TENTATIVE", "attendee_response", "TENTATIVE",
                      "Tentative"},
        ParameterCase{"partstat_needs_action", ";PARTSTAT=NEEDS-ACTION", "attendee_response", "NEEDS-ACTION",
                      "Needs action"},
        ParameterCase{"partstat_delegated", ";PARTSTAT=DELEGATED", "attendee_response", "DELEGATED",
                      "Delegated"},
        ParameterCase{"partstat_left_out_needs_action", ";ROLE=CHAIR", "attendee_response", "",
                      "Needs action"},
        ParameterCase{"partstat_in_lower_case", ";partstat=accepted", "attendee_response", "accepted",
                      "Accepted"},
        ParameterCase{"cutype_individual", ";CUTYPE=INDIVIDUAL", "attendee_type", "INDIVIDUAL", "Individual"},
        ParameterCase{"cutype_group", ";CUTYPE=GROUP", "attendee_type", "GROUP", "Group"},
        ParameterCase{"cutype_resource", ";CUTYPE=RESOURCE", "attendee_type", "RESOURCE", "Resource"},
        ParameterCase{"cutype_room", ";CUTYPE=ROOM", "attendee_type", "ROOM", "Room"},
        ParameterCase{"cutype_left_out_individual", "", "attendee_type", "", "Individual"},
        ParameterCase{"rsvp_true", ";RSVP=TRUE", "attendee_rsvp", "TRUE", "Yes"},
        ParameterCase{"rsvp_left_out_no", "", "attendee_rsvp", "", "No"},
        ParameterCase{"email_without_the_scheme", "", "attendee_email", "mailto:jane@example.org",
                      "jane@example.org"},
        ParameterCase{"name_quoted_with_separators", ";CN=\"Doe, Jane; Dr.: PhD\";ROLE=CHAIR",
                      "attendee_name", "Doe, Jane; Dr.: PhD", "Doe, Jane; Dr.: PhD"},
        ParameterCase{"name_with_a_quote_written_caret", ";CN=\"Jane ^'JD^' Doe\"", "attendee_name",
                      "Jane ^'JD^' Doe", "Jane \"JD\" Doe"},
        ParameterCase{"name_after_a_quoted_colon", ";DELEGATED-FROM=\"mailto:a@x.org\";CN=Jane",
                      "attendee_name", "Jane", "Jane"},
        ParameterCase{"name_left_out_is_empty", ";ROLE=CHAIR", "attendee_name", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Two attendees and an event with none make three rows. The response of "Alone" stays empty even
// though formatting is on: the default "Needs action" belongs to an attendee who left PARTSTAT
// out, not to a missing attendee.
TEST(AttendeeRows, EveryAttendeeARowAndAnEventWithoutThemOneWithEmptyCells) {
    const std::string ics = calendar(
        "BEGIN:VEVENT\r\nSUMMARY:Planning\r\nDTSTART:20240311T090000Z\r\n"
        "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@x.org\r\n"
        "ATTENDEE;CN=Bo;PARTSTAT=DECLINED:mailto:bo@x.org\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:Alone\r\nDTSTART:20240312T090000Z\r\nEND:VEVENT\r\n");
    // Columns in column order: name, email, role, response.
    EXPECT_THAT(table(ics, {"summary", "attendee_name", "attendee_email", "attendee_response"}, true),
                ElementsAre("Planning|Ann|ann@x.org|Accepted", "Planning|Bo|bo@x.org|Declined", "Alone|||"));
}

TEST(AttendeeRows, AnExpandedSeriesGivesEachOccurrenceItsAttendees) {
    // Berlin is one hour ahead of UTC on all three dates, as summer time starts on 31 March in
    // 2024, so 09:00Z reads 10:00 throughout.
    const LocalZone zone("Europe/Berlin");
    const std::string ics = calendar(
        "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Sync\r\nDTSTART:20240304T090000Z\r\nDTEND:20240304T093000Z\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=3\r\n"
        "ATTENDEE;CN=Ann:mailto:ann@x.org\r\nATTENDEE;CN=Bo;ROLE=OPT-PARTICIPANT:mailto:bo@x.org\r\n"
        "END:VEVENT\r\n");
    // Three weekly occurrences from 4 March times two attendees give six rows, ordered by
    // occurrence and then by attendee as written. The half hour from 09:00 to 09:30 shows as 0.5,
    // and Ann, who has no ROLE, gets the default.
    EXPECT_THAT(
        table(ics, {"summary", "dtstart", "duration_hours", "attendee_name", "attendee_role"}, true, true),
        ElementsAre("Sync|2024-03-04 10:00|0.5|Ann|Required", "Sync|2024-03-04 10:00|0.5|Bo|Optional",
                    "Sync|2024-03-11 10:00|0.5|Ann|Required", "Sync|2024-03-11 10:00|0.5|Bo|Optional",
                    "Sync|2024-03-18 10:00|0.5|Ann|Required", "Sync|2024-03-18 10:00|0.5|Bo|Optional"));
}

TEST(AttendeeRows, RowsSayWhatTheyAre) {
    LogCapture quiet;
    Workspace w;
    w.addRecords(
        IcsParser().parse(calendar("BEGIN:VEVENT\r\nSUMMARY:A\r\nDTSTART:20240311T090000Z\r\nATTENDEE:mailto:"
                                   "a@x.org\r\nEND:VEVENT\r\n")));
    w.updateCalendarsFromEvents();
    EXPECT_EQ(w.getFilteredEvents().front().kind(), GridRow::Kind::Event);
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.oneRowPerAttendee = true; });
    const std::vector<GridRow> rows = w.getFilteredEvents();
    // One attendee means one row in either mode, so the kind is what tells the modes apart. The
    // assertion stops the test before front() is called on an empty list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().kind(), GridRow::Kind::Attendee);
    // An attendee row leads back to a row of kind Event for the event it came from.
    EXPECT_EQ(rows.front().event().kind(), GridRow::Kind::Event);
    // Compares addresses, not contents: the row refers to the imported record itself and not to a
    // copy.
    EXPECT_EQ(&rows.front().record(), &w.importedEvents()[0]);
}

// The common selection in attendee rows leaves out Participants (the attendee columns say it, one per row);
// a selection of the user's own stays as it is.
TEST(AttendeeRows, TheCommonSelectionLeavesParticipantsOut) {
    LogCapture quiet;
    WorkSession view;
    Workspace& w = view.workspace();
    w.addRecords(IcsParser().parse(
        calendar("BEGIN:VEVENT\r\nSUMMARY:A\r\nDTSTART:20240311T090000Z\r\nLOCATION:Room 1\r\n"
                 "ATTENDEE;CN=Ann:mailto:a@x.org\r\nATTENDEE;CN=Bo:mailto:b@x.org\r\nEND:VEVENT\r\n")));
    w.updateCalendarsFromEvents();
    view.rebuild();
    w.setOnlyCommonFields();  // as after an import
    // Rebuilds before looking, so each check sees the selection as the calls before it left it. A
    // negative index means the column is absent.
    const auto shows = [&](std::string_view key) {
        view.rebuild();
        return view.snapshot()->rows->columnIndex(FieldKey::intern(key)) >= 0;
    };
    // The starting point: in event rows the column is part of the common selection, without which
    // the later checks for its absence would prove nothing.
    ASSERT_TRUE(shows("attendee"));
    w.setOneRowPerAttendee(true);
    EXPECT_FALSE(shows("attendee"));
    EXPECT_TRUE(shows("attendee_name"));
    EXPECT_TRUE(shows("location"));
    // Switching back brings the column back, and the second switch drops it again, so the
    // adjustment works in both directions and more than once.
    w.setOneRowPerAttendee(false);
    EXPECT_TRUE(shows("attendee"));
    w.setOneRowPerAttendee(true);
    EXPECT_FALSE(shows("attendee"));
    EXPECT_TRUE(shows("attendee_email"));

    // An import in attendee rows selects the common fields of attendee rows.
    w.selectAllFields();
    // Everything was selected just before, the attendee column included, so its absence below
    // comes from this call and not from an earlier switch.
    w.setOnlyCommonFields();
    EXPECT_FALSE(shows("attendee"));
    EXPECT_TRUE(shows("attendee_role"));

    // Ticked by the user, it stays, in both kinds of rows.
    w.toggleFieldSelection("attendee", true);
    EXPECT_TRUE(shows("attendee"));
    w.setOneRowPerAttendee(false);
    // Going to event rows and back would drop the column from the common selection; here it has to
    // survive, because the tick made the selection the user's own.
    w.setOneRowPerAttendee(true);
    EXPECT_TRUE(shows("attendee"));
}

TEST(AttendeeRows, MergedDuplicatesKeepEveryAttendeeOfTheCopyKept) {
    // The same meeting in two calendars, the second copy newer: its two attendees, once each.
    const auto copy = [](std::string_view calendarName, std::string_view sequence, std::string_view who) {
        // Both copies share the UID and start, which makes them the same meeting. They differ in
        // calendar name, sequence number and the name of the second attendee, so the result shows
        // which copy was kept.
        return "BEGIN:VCALENDAR\r\nX-WR-CALNAME:" + std::string(calendarName) +
               "\r\nBEGIN:VEVENT\r\nUID:m1\r\nSEQUENCE:" + std::string(sequence) +
               "\r\nSUMMARY:Sync\r\nDTSTART:20240311T090000Z\r\nATTENDEE;CN=Ann:mailto:a@x.org\r\n"
               "ATTENDEE;CN=" +
               std::string(who) + ":mailto:b@x.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    LogCapture quiet;
    Workspace w;
    w.addRecords(IcsParser().parse(copy("Work", "1", "Bo")));
    w.addRecords(IcsParser().parse(copy("Team", "2", "Bob")));
    w.updateCalendarsFromEvents();
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.oneRowPerAttendee = true; });
    // Merging is switched on while attendee rows are already in effect, so both choices apply
    // together when the rows are fetched.
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.mergeDuplicates = true; });
    const std::vector<GridRow> rows = w.getFilteredEvents();
    // Counts events, not attendee rows: one copy was dropped, although it had two attendees.
    EXPECT_EQ(w.mergedDuplicateCount(), 1u);
    std::vector<std::string> names;
    // A row without a name would add "-" to the list, so it shows up as a mismatch below.
    for (const GridRow& row : rows)
        names.emplace_back(row.attendeeValue(AttendeeField::Name).value_or(Value::text("-")).asText());
    // "Bob" comes from the copy with sequence 2. Pooling the attendees of both copies would also
    // list "Bo" and repeat "Ann".
    EXPECT_THAT(names, ElementsAre("Ann", "Bob"));
}

// A duration in seconds, negative when the end lies before the start, and the hours text expected
// for it.
struct HoursCase {
    const char* name;
    int64_t seconds;
    const char* text;
};

class DurationHours : public ::testing::TestWithParam<HoursCase> {};

TEST_P(DurationHours, IsADecimalNumber) {
    const Value start = Value::dateTime(0);
    // Date-times count in microseconds, hence the factor. As the start is zero, the end equals the
    // duration: 5400 seconds become 5,400,000,000.
    const Value end = Value::dateTime(GetParam().seconds * 1'000'000);
    EXPECT_EQ(durationHoursText(&start, &end), GetParam().text);
}

// Seconds are divided by 3600 and rounded to six decimals, without trailing zeros: 7200 gives "2",
// 1200 gives "0.333333", 1 gives 0.00027777…, rounded to "0.000278", and -900 keeps its sign as
// "-0.25".
INSTANTIATE_TEST_SUITE_P(Cases, DurationHours,
                         ::testing::Values(HoursCase{"whole", 7200, "2"}, HoursCase{"half", 5400, "1.5"},
                                           HoursCase{"a third", 1200, "0.333333"},
                                           HoursCase{"a second rounds", 1, "0.000278"},
                                           HoursCase{"none", 0, "0"}, HoursCase{"negative", -900, "-0.25"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Test names may not contain spaces, so "a second rounds" becomes
                             // "a_second_rounds".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace zentrova
