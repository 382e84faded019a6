// The import report: what a file import read, repaired, set aside and read as local time, counted while it
// reads, as the message bar, the details table and the command line's JSON show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import_test_support.h"
#include "test_support.h"
#include "zentrova/import_report.h"
#include "zentrova/worker.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

const std::string kBegin = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Work\r\n";
const std::string kEnd = "END:VCALENDAR\r\n";

// Every property in `lines` has to bring its own CR LF, because END:VEVENT is appended directly.
// Without it the end marker would become part of the last value and the event would never close.
std::string event(const std::string& lines) {
    return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

// Writes the little-endian mark FF FE and then each byte followed by a zero, so "A" becomes FF FE
// 41 00. That is right for ASCII text only; a character of several UTF-8 bytes would come out as
// several wrong ones. The braces matter: with parentheses the string constructor would take `c` as
// a count of NULs.
std::string utf16WithMark(std::string_view text) {
    std::string out = "\xFF\xFE";
    for (const char c : text) out += std::string{c, '\0'};
    return out;
}

// Runs a complete import of in-memory files in a fresh workspace, so no count carries over between
// calls. The path "/" + name links a picked file to its text in the reader and has to be built
// alike in both places. The report is returned by value because the workspace ends with this
// function.
ImportReport importReport(const std::vector<std::pair<std::string, std::string>>& files) {
    Workspace workspace;
    std::vector<PickedFile> picked;
    testing::FakeReader reader;
    for (const auto& [name, text] : files) {
        picked.push_back({name, "/" + name});
        reader.texts["/" + name] = text;
    }
    InlineWorker worker;
    // The report is fetched straight after this call without waiting, so the import has to be
    // finished when it returns; a worker that ran it later would leave nothing to check.
    workspace.importSources(picked, reader, worker, {}, {}, {});
    return workspace.lastImportReport();
}

// Joins each row into one string, so that a failed comparison prints readable lines. The rows keep
// the report's order, which makes that order part of what is compared.
std::vector<std::string> rowTexts(const ImportReport& report) {
    std::vector<std::string> out;
    for (const auto& row : report.rows()) out.push_back(row.source + " | " + row.item + " | " + row.detail);
    return out;
}

// A zone with a single fixed offset of five hours. Its TZID has to match the one in the event that
// uses it, letter for letter, for the name to count as defined in the file.
const std::string kOfficeTime =
    "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

TEST(ImportReport, SaysWhatEachFileGaveAndWhatItSetAside) {
    // The rows for an unknown zone name the local zone, so it has to be set before the first
    // import and stay set through the loop.
    const testing::LocalZone zone("Europe/Berlin");
    // `bar` is what worthTelling() has to return. It is false for UTF-16 and for zones that could
    // be resolved, although both still get a row, and true once something was repaired, guessed,
    // skipped or cut.
    struct Case {
        const char* name;
        std::string text;
        bool bar;
        std::string summary;
        std::vector<std::string> rows;
    };
    // The counts follow from the texts. FF and FE are one repair each and the C3 cut off by its
    // line end is the third. A lower-case BEGIN:vtodo counts as a to-do like the upper-case one,
    // giving two. The three stray END lines are END:VEVENT and END:VTODO outside any component and
    // END:VALARM inside an event that opened no alarm; that event is still read.
    const Case cases[] = {
        {"a clean file",
         kBegin + event("SUMMARY:Plain\r\nDTSTART:20240310T090000Z\r\n") + kEnd,
         false,
         "1 file imported (1 event).",
         {"f.ics | Events read | 1", "f.ics | Encoding | UTF-8"}},
        // Lines 4 and 7 hold the damage, line 4 twice; a continuation line counts as a line of its own.
        {"invalid UTF-8 at known lines",
         kBegin +
             event("SUMMARY:\xC3\xA9 a\xFF\xFE"
                   "b\r\n") +
             event("DESCRIPTION:x\r\n y\xC3\r\n") + kEnd,
         true,
         "1 file imported (2 events). 3 characters were repaired.",
         {"f.ics | Events read | 2", "f.ics | Encoding | UTF-8 with invalid bytes replaced (not valid UTF-8)",
          "f.ics | Characters repaired | 3 (lines 4, 8)"}},
        {"a Windows-1252 file",
         kBegin + event("SUMMARY:Caf\xE9 Latin\r\n") + kEnd,
         true,
         "1 file imported (1 event). 1 file was read as Windows-1252.",
         {"f.ics | Events read | 1", "f.ics | Encoding | Windows-1252 (not valid UTF-8)"}},
        {"a UTF-16 file",
         utf16WithMark(kBegin + event("SUMMARY:Wide\r\n") + kEnd),
         false,
         "1 file imported (1 event).",
         {"f.ics | Events read | 1", "f.ics | Encoding | UTF-16"}},
        {"to-dos, journal entries and stray lines",
         kBegin + "BEGIN:VTODO\r\nSUMMARY:t\r\nEND:VTODO\r\nBEGIN:vtodo\r\nEND:VTODO\r\n" +
             "BEGIN:VJOURNAL\r\nEND:VJOURNAL\r\nEND:VEVENT\r\nEND:VTODO\r\n" +
             event("SUMMARY:One\r\nno colon here\r\nEND:VALARM\r\n") + kEnd,
         true,
         "1 file imported (1 event). 2 to-dos, 1 journal entry not shown; 3 stray END lines were skipped; 1 "
         "line without a name was skipped.",
         {"f.ics | Events read | 1", "f.ics | Encoding | UTF-8",
          "f.ics | Set aside | 2 to-dos, 1 journal entry not shown", "f.ics | Stray END lines | 3",
          "f.ics | Lines without a name | 1"}},
        // Two events use the unknown zone (one of them twice); the third is in UTC.
        {"an unknown zone",
         kBegin +
             event(
                 "DTSTART;TZID=Mars/Olympus:20240310T090000\r\nDTEND;TZID=Mars/Olympus:20240310T100000\r\n") +
             event("DTSTART;TZID=Mars/Olympus:20240311T090000\r\n") + event("DTSTART:20240311T090000Z\r\n") +
             kEnd,
         true,
         "1 file imported (3 events). 1 zone was unknown and read as local time.",
         {"f.ics | Events read | 3", "f.ics | Encoding | UTF-8",
          "f.ics | Zone \u201CMars/Olympus\u201D | unknown \u2192 read as local time (Europe/Berlin), 2 "
          "events"}},
        {"zones of every kind but unknown",
         kBegin + kOfficeTime + event("DTSTART;TZID=Office Time:20240310T090000\r\n") +
             event("DTSTART;TZID=W. Europe Standard Time:20240310T090000\r\n") +
             event("DTSTART;TZID=/vendor/1.0/America/New_York:20240310T090000\r\n") + kEnd,
         false,
         "1 file imported (3 events).",
         {"f.ics | Events read | 3", "f.ics | Encoding | UTF-8",
          "f.ics | Zone \u201COffice Time\u201D | defined in the file, 1 event",
          "f.ics | Zone \u201CW. Europe Standard Time\u201D | Windows name (Europe/Berlin), 1 event",
          "f.ics | Zone \u201C/vendor/1.0/America/New_York\u201D | IANA (America/New_York), 1 event"}},
        // A download interrupted and saved earlier: what came before is kept, and the loss is told.
        {"a file that ends inside an event",
         kBegin + event("SUMMARY:One\r\n") + "BEGIN:VEVENT\r\nSUMMARY:Cut",
         true,
         "1 file imported (1 event). f.ics ends inside an event: the last event was left out; the calendar "
         "may "
         "be incomplete.",
         {"f.ics | Events read | 1", "f.ics | Encoding | UTF-8",
          "f.ics | Incomplete | ends inside an event: the last event was left out; the calendar may be "
          "incomplete"}},
        {"a file that ends before the end of its calendar",
         kBegin + event("SUMMARY:One\r\n"),
         true,
         "1 file imported (1 event). f.ics ends before the end of its calendar: the calendar may be "
         "incomplete.",
         {"f.ics | Events read | 1", "f.ics | Encoding | UTF-8",
          "f.ics | Incomplete | ends before the end of its calendar: the calendar may be incomplete"}},
    };
    for (const Case& c : cases) {
        const ImportReport report = importReport({{"f.ics", c.text}});
        EXPECT_EQ(report.worthTelling(), c.bar) << c.name;
        EXPECT_EQ(report.summary(), c.summary) << c.name;
        EXPECT_EQ(rowTexts(report), c.rows) << c.name;
    }
}

// Builds the import by hand because importReport gives every picked file a text, and here one has
// to be absent from the reader. That file stands between the other two, so the count of three
// events (one from a.ics, two from b.ics) also shows that a failure does not stop the files after
// it.
TEST(ImportReport, AddsUpTheFilesAndNamesTheOnesThatFailed) {
    const testing::LocalZone zone("Europe/Berlin");
    const std::string unknown = kBegin + event("DTSTART;TZID=Nowhere:20240310T090000\r\n") + kEnd;
    Workspace workspace;
    std::vector<PickedFile> picked{{"a.ics", "/a.ics"}, {"missing.ics", "/missing.ics"}, {"b.ics", "/b.ics"}};
    testing::FakeReader reader;
    reader.texts["/a.ics"] = unknown;
    // The lone E9 byte makes this file Windows-1252, while its first event repeats the zone name
    // of a.ics; one import thus covers both adding up files and merging zones.
    reader.texts["/b.ics"] = kBegin +
                             event("SUMMARY:R\xE9union\r\nDTSTART;TZID=Nowhere:20240310T090000\r\n") +
                             event("SUMMARY:x\r\n") + kEnd;
    InlineWorker worker;
    workspace.importSources(picked, reader, worker, {}, {}, {});
    const ImportReport& report = workspace.lastImportReport();
    // The same unknown name in two files is one zone.
    EXPECT_EQ(report.summary(),
              "2 files imported (3 events). 1 zone was unknown and read as local time; 1 file was read as "
              "Windows-1252.");
    const std::vector<std::string> rows = rowTexts(report);
    // Only this row is searched for, so its place among the other rows is left open.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "missing.ics | Not imported | Permission denied"),
              rows.end());
}

// The report's JSON names a cut only where there was one, so that the reports of whole files stay as they
// were.
TEST(ImportReport, JsonNamesWhereAFileWasCut) {
    // The text stops after a complete line, so a missing END:VEVENT alone has to be enough to
    // report the cut.
    const ImportReport cut = importReport({{"f.ics", kBegin + "BEGIN:VEVENT\r\nSUMMARY:Cut\r\n"}});
    EXPECT_NE(cut.json().find("\"ends_inside\": \"event\""), std::string::npos) << cut.json();
    const ImportReport whole = importReport({{"f.ics", kBegin + event("SUMMARY:One\r\n") + kEnd}});
    // Searches for the bare member name, so that the member written with an empty or null value
    // would fail too.
    EXPECT_EQ(whole.json().find("ends_inside"), std::string::npos) << whole.json();
}

// Digits are grouped from the right, and zero still gives a digit. A count of one takes the
// singular, a component without a name of its own keeps its raw one, and an empty list gives empty
// text, not a sentence about nothing.
TEST(ImportReport, NumbersAreGroupedAndComponentsNamed) {
    EXPECT_EQ(groupedNumber(0), "0");
    EXPECT_EQ(groupedNumber(4312), "4,312");
    EXPECT_EQ(groupedNumber(1234567), "1,234,567");
    EXPECT_EQ(setAsideText({{"VTODO", 12}, {"VJOURNAL", 3}}), "12 to-dos, 3 journal entries not shown");
    EXPECT_EQ(setAsideText({{"VFREEBUSY", 1}, {"X-THING", 2}}),
              "1 free/busy block, 2 X-THING components not shown");
    EXPECT_EQ(setAsideText({}), "");
}

}  // namespace
}  // namespace zentrova
