// The zone columns: the instants in UTC, the zone a start was written in and how it was read, and the offset
// at the start, for plain events, expanded occurrences and the store's events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_test_support.h"
#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/cell_dates.h"
#include "zentrova/computed_columns.h"
#include "zentrova/ics_parser.h"
#include "zentrova/work_session.h"

namespace zentrova {
namespace {

// Its one STANDARD part goes from +0500 to +0500, so the offset is five hours all year and 09:00
// in this zone is 04:00Z. The name is no IANA zone, so only this definition can give it an offset.
const std::string kOfficeTime =
    "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// The zone columns of every shown row, a line each: start, end, zone, resolved, source, offset.
std::vector<std::string> zoneLines(WorkSession& session) {
    // Selects only the summary and the zone columns and joins each row's cells. The selection is
    // set here from scratch, so what a test selected before has no effect on the lines.
    Workspace& w = session.workspace();
    session.rebuild();  // the fields become known
    w.deselectAllFields();
    w.toggleFieldSelection(keys::summary, true);
    for (const FieldKey key : computedColumnsOf(CellKind::Zone)) w.toggleFieldSelection(key, true);
    // The first rebuild came before the selection was changed; the rows read below have to come
    // from a snapshot built after it.
    session.rebuild();
    const GridRows& rows = *session.snapshot()->rows;
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        std::string line;
        // An empty cell still gets its separator, so a missing value shows as a gap and the later
        // cells keep their places: the date case ends in "date |  |  | ", three empty cells after
        // the kind.
        for (size_t c = 0; c < rows.columns().size(); ++c) line += (c ? " | " : "") + rows.cellText(r, c);
        out.push_back(line);
    }
    return out;
}

// Each call has a session of its own, so no case sees the records of another. The zone definition
// goes into every calendar, also where the events don't name it.
std::vector<std::string> zoneLinesOf(const std::string& events, bool expand = false) {
    WorkSession session;
    Workspace& w = session.workspace();
    w.addRecords(IcsParser().parse("BEGIN:VCALENDAR\r\nX-WR-CALNAME:Work\r\n" + kOfficeTime + events +
                                   "END:VCALENDAR\r\n"));
    w.updateCalendarsFromEvents();
    if (expand) {
        // Occurrences are wanted only inside a range, so both ends are set as well: 1 March to 30
        // April 2024 holds the change to summer time on 31 March.
        testing::change(w, [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
        testing::change(w, [&](WorkspaceChoices& c) { c.rows.startDate = testing::utc(2024, 3, 1); });
        testing::change(w, [&](WorkspaceChoices& c) { c.rows.endDate = testing::utc(2024, 4, 30); });
    }
    return zoneLines(session);
}

// The start and end are all that follows the property name, with the leading semicolon or colon:
// ";VALUE=DATE:20240331" becomes "DTSTART;VALUE=DATE:20240331", ":20240331T090000Z" a plain UTC
// time.
std::string event(const std::string& summary, const std::string& start, const std::string& end) {
    return "BEGIN:VEVENT\r\nSUMMARY:" + summary + "\r\nDTSTART" + start + "\r\nDTEND" + end +
           "\r\nEND:VEVENT\r\n";
}

TEST(ZoneColumns, UtcTimesZonesAndOffsetsOfEachKindOfStart) {
    // The floating start and the unknown zone are read in the local zone, so their expected lines
    // hold only while it is Berlin.
    const testing::LocalZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        std::string start;
        std::string end;
        std::string line;
    };
    // Berlin goes from +01:00 to +02:00 at 01:00Z on 31 March 2024: 09:00 is 08:00Z the day before
    // and 07:00Z on the day itself. The offset column belongs to the start, so 01:30 on the 31st
    // still shows +01:00 although the event ends after the change. Los Angeles changed early on 10
    // March, so 09:00 there is already -07:00, or 16:00Z.
    const Case cases[] = {
        {"before the change to summer time", ";TZID=Europe/Berlin:20240330T090000",
         ";TZID=Europe/Berlin:20240330T100000",
         "e | 2024-03-30T08:00:00Z | 2024-03-30T09:00:00Z | Europe/Berlin | Europe/Berlin | IANA | +01:00"},
        {"after the change", ";TZID=Europe/Berlin:20240331T090000", ";TZID=Europe/Berlin:20240331T100000",
         "e | 2024-03-31T07:00:00Z | 2024-03-31T08:00:00Z | Europe/Berlin | Europe/Berlin | IANA | +02:00"},
        // Ends in another zone than it starts: each instant is its own.
        {"across the change, ending in New York", ";TZID=Europe/Berlin:20240331T013000",
         ";TZID=America/New_York:20240331T000000",
         "e | 2024-03-31T00:30:00Z | 2024-03-31T04:00:00Z | Europe/Berlin | Europe/Berlin | IANA | +01:00"},
        {"a Windows name", ";TZID=Pacific Standard Time:20240310T090000",
         ";TZID=Pacific Standard Time:20240310T100000",
         "e | 2024-03-10T16:00:00Z | 2024-03-10T17:00:00Z | Pacific Standard Time | America/Los_Angeles | "
         "Windows name | -07:00"},
        {"a zone the file defines", ";TZID=Office Time:20240310T090000", ";TZID=Office Time:20240310T100000",
         "e | 2024-03-10T04:00:00Z | 2024-03-10T05:00:00Z | Office Time | Office Time | defined in the file "
         "| "
         "+05:00"},
        {"an unknown zone, read as local time", ";TZID=Mars/Olympus:20240331T090000",
         ";TZID=Mars/Olympus:20240331T100000",
         "e | 2024-03-31T07:00:00Z | 2024-03-31T08:00:00Z | Mars/Olympus | Europe/Berlin | unknown \u2192 "
         "read "
         "as local time | +02:00"},
        {"UTC", ":20240331T090000Z", ":20240331T100000Z",
         "e | 2024-03-31T09:00:00Z | 2024-03-31T10:00:00Z | UTC | UTC |  | +00:00"},
        {"floating, read in the local zone", ":20240331T090000", ":20240331T100000",
         "e | 2024-03-31T07:00:00Z | 2024-03-31T08:00:00Z | floating | Europe/Berlin |  | +02:00"},
        {"a date", ";VALUE=DATE:20240331", ";VALUE=DATE:20240401",
         "e | 2024-03-31 | 2024-04-01 | date |  |  | "},
    };
    for (const Case& c : cases) {
        // Comparing the whole list also fails when an event gives no row or more than one.
        EXPECT_EQ(zoneLinesOf(event("e", c.start, c.end)), std::vector<std::string>{c.line}) << c.name;
    }
}

TEST(ZoneColumns, OccurrencesCountFromTheirOwnStart) {
    const testing::LocalZone zone("Europe/Berlin");
    // The two occurrences fall on 24 and 31 March, on either side of the change. The wall clock
    // stays at 09:00, so the UTC start moves from 08:00Z to 07:00Z; adding seven times 24 hours to
    // the first instant would wrongly give 08:00Z.
    const std::string series =
        "BEGIN:VEVENT\r\nSUMMARY:weekly\r\nDTSTART;TZID=Europe/Berlin:20240324T090000\r\n"
        "DTEND;TZID=Europe/Berlin:20240324T100000\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nEND:VEVENT\r\n";
    EXPECT_EQ(
        zoneLinesOf(series, true),
        (std::vector<std::string>{
            "weekly | 2024-03-24T08:00:00Z | 2024-03-24T09:00:00Z | Europe/Berlin | Europe/Berlin | IANA | "
            "+01:00",
            "weekly | 2024-03-31T07:00:00Z | 2024-03-31T08:00:00Z | Europe/Berlin | Europe/Berlin | IANA | "
            "+02:00"}));
}

TEST(ZoneColumns, TheStoresInstantsGiveTheUtcColumnsAndAllLeavesThemOut) {
    const testing::LocalZone zone("Europe/Berlin");
    WorkSession session;
    Workspace& w = session.workspace();
    // The record is built without the parser and holds bare instants and no zone, so the UTC
    // columns are filled and the four about the zone and offset stay empty.
    w.addRecord(testing::RecordBuilder()
                    .text("x-wr-calname", "Store")
                    .text("summary", "s")
                    .dateTime("dtstart", testing::utc(2024, 3, 31, 9))
                    .dateTime("dtend", testing::utc(2024, 3, 31, 10))
                    .flag("allday", false));
    w.updateCalendarsFromEvents();
    session.rebuild();
    // The zone columns have to be chosen one by one: selecting all fields must not bring them in.
    w.selectAllFields();
    for (const FieldKey key : computedColumnsOf(CellKind::Zone))
        EXPECT_FALSE(w.isFieldSelected(key)) << key.text();
    EXPECT_EQ(zoneLines(session),
              std::vector<std::string>{"s | 2024-03-31T09:00:00Z | 2024-03-31T10:00:00Z |  |  |  | "});
    // The workbook writes the UTC times as date cells.
    EXPECT_TRUE(workbookCell("2024-03-31T09:00:00Z").date.has_value());
}

}  // namespace
}  // namespace zentrova
