// A large file is read in two halves at once. Whatever the file holds, the records (every entry, in order,
// and what expanding a series needs) must be those of the front-to-back read; the halves are used only where
// the second one can start from what precedes the first event.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "file_test_support.h"
#include "test_support.h"
#include "zentrova/ics_parser.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_util.h"

namespace zentrova {
namespace {

using testing::LocalZone;

// Every entry as text, and for a series its occurrences (built from lines that may have been read by the
// other half, in a zone the other half defines).
std::string render(const std::vector<EventRecord>& records) {
    std::string out;
    const auto arena = std::make_shared<TextArena>();
    for (const EventRecord& record : records) {
        // Entries are written in the order the record holds them, so a read that yields the same
        // entries in another order gives a different text.
        for (const auto& entry : record)
            out += std::string(entry.key().text()) + "=" + textForm(entry.value()) + "\n";
        if (RecurrenceExpander::changesLaterOccurrences(record)) out += "  and later ones\n";
        if (RecurrenceExpander::isSeries(record)) {
            // The window from 1990 to 2040 reaches well past both sides of the 2024 dates used in
            // the texts below, and also bounds a series that has no end.
            const auto series = RecurrenceExpander::expand(record, testing::utc(1990, 1, 1),
                                                           testing::utc(2040, 1, 1), {}, arena);
            out += "  " + std::to_string(series.occurrences.size()) + " occurrences\n";
            // The count above covers the whole window, but only the first eight occurrences are
            // spelled out. A difference after the eighth shows only if it changes the count.
            for (size_t i = 0; i < std::min<size_t>(series.occurrences.size(), 8); ++i) {
                const GridRow row(&series.occurrences[i]);
                // A series without an end gives its occurrences none.
                const std::optional<Value> end = row.find(keys::dtend);
                out += "  occurs " + textForm(*row.find(keys::dtstart)) + " to " +
                       (end ? textForm(*end) : std::string("no end")) + "\n";
            }
            for (const std::string& rule : series.ignoredRules) out += "  ignored " + rule + "\n";
        }
        // The separator marks where a record ends. Without it, an entry that slipped from the end
        // of one record to the start of the next would leave the text unchanged.
        out += "--\n";
    }
    return out;
}

// What one read produced, reduced to values that compare with ==. Two reads of one text must agree
// in everything but inParts, which tells whether the halves were used.
struct Outcome {
    std::string records;  // or the error
    bool repaired = false;
    bool inParts = false;
    SourceEncoding encoding = SourceEncoding::Utf8;
    std::string report;  // what the import report counted
};

// Puts the report into one line, so that a mismatch prints readably. The counts appear even when
// zero, the set-aside types, flags and zones only when there are some: a report with nothing in it
// gives "repaired 0 on, stray END 0, without a name 0".
std::string renderReport(const IcsParser::FileReport& report) {
    std::string out = "repaired " + std::to_string(report.repairedCharacters) + " on";
    for (const uint64_t line : report.repairedLines) out += " " + std::to_string(line);
    for (const auto& [type, count] : report.setAside) out += ", " + type + " " + std::to_string(count);
    out += ", stray END " + std::to_string(report.strayEndLines);
    out += ", without a name " + std::to_string(report.linesWithoutName);
    if (report.endsInsideEvent) out += ", ends inside an event";
    if (report.endsInsideCalendar) out += ", ends inside the calendar";
    for (const auto& zone : report.zones) {
        out += ", " + zone.name + " " + std::string(zoneSourceKey(zone.source)) + " " + zone.resolved + " " +
               std::to_string(zone.events);
    }
    return out;
}

// Reads the source with the given split threshold and turns an exception into text, so that a
// failing read can be compared like one that succeeds. The report is declared outside the try
// block because its fields are copied out after a failure too.
Outcome parseFile(ByteSource& file, uint64_t splitBytes) {
    Outcome outcome;
    IcsParser::FileReport report;
    try {
        outcome.records = render(IcsParser(splitBytes).parseFile(file, report));
    } catch (const std::exception& e) {
        outcome.records = std::string("error: ") + e.what();
    }
    outcome.repaired = report.repaired;
    outcome.inParts = report.inParts;
    outcome.encoding = report.encoding;
    outcome.report = renderReport(report);
    return outcome;
}

// The text read front to back, and in halves whenever it can be.
std::pair<Outcome, Outcome> bothWays(const std::string& text) {
    // Each read gets a source of its own, so the second cannot depend on where the first one
    // stopped.
    StringSource whole(text);
    StringSource halves(text);
    // The threshold decides the path: no text reaches UINT64_MAX bytes, so the first read stays
    // whole, while 0 rules out no text for its size.
    return {parseFile(whole, UINT64_MAX), parseFile(halves, 0)};
}

// Leaves VCALENDAR open, so events can follow. Office Time has the same offset, +05:00, before and
// after its only transition, so 09:01 there is 04:01 UTC on every date.
const std::string kHeader =
    "BEGIN:VCALENDAR\r\nPRODID:-//Test//EN\r\nX-WR-CALNAME:Work\r\nX-WR-TIMEZONE:Europe/Berlin\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nTZNAME:OT\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// A complete zone block that can be put between two events. Its offset is +03:00 throughout, so
// 10:00 there is 07:00 UTC.
const std::string kLateZone =
    "BEGIN:VTIMEZONE\r\nTZID:Late/Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
    "TZOFFSETTO:+0300\r\nTZNAME:LZT\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Forty events of one size, so that the halves meet near the twentieth; `insert(i)` gives what goes before
// event i, `extra(i)` more lines of event i.
std::string calendar(
    const std::function<std::string(int)>& insert,
    const std::function<std::string(int)>& extra = [](int) { return std::string(); }) {
    std::string text = kHeader;
    for (int i = 0; i < 40; ++i) {
        // Starting at 100 keeps every number three digits long, and so the events equally long.
        // The last two digits double as the minute of DTSTART: event 7 is "107" and starts at
        // 09:07.
        const std::string n = std::to_string(100 + i);
        text += insert(i);
        // The extra lines come after the event's own properties, so a DTSTART among them is the
        // second one in that event.
        text += "BEGIN:VEVENT\r\nUID:event-" + n + "\r\nDTSTART;TZID=Office Time:20240105T09" + n.substr(1) +
                "00\r\nDTEND;TZID=Europe/Berlin:20240105T120000\r\nSUMMARY:Event " + n + "\r\n" + extra(i) +
                "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// Gives the lines for one event and nothing for the others. The index -1 matches no event, which
// makes at(-1, "") the way to ask for the plain calendar. The lines are captured by value, so the
// returned function does not depend on the argument's lifetime.
std::function<std::string(int)> at(int index, std::string lines) {
    return [index, lines](int i) { return i == index ? lines : std::string(); };
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty: it would be found at every
    // position and the loop would not end.
    for (size_t i = 0; (i = text.find(from, i)) != std::string::npos; i += to.size())
        text.replace(i, from.size(), to);
    return text;
}

// Writes the little-endian mark and then a zero byte after each byte, so "A" becomes 41 00. This
// is right for ASCII input only, since a multi-byte UTF-8 character would become several code
// units.
std::string utf16WithMark(std::string_view text) {
    std::string out = "\xFF\xFE";
    // The braces make a string of these two characters; parentheses would select the constructor
    // that takes a count and a character.
    for (const char c : text) out += std::string{c, '\0'};
    return out;
}

TEST(IcsHalves, EveryFileGivesTheRecordsOfTheFrontToBackRead) {
    const LocalZone zone("Europe/Berlin");
    // Five weekly starts from 5 January, of which the EXDATE takes out the second, 12 January.
    // Both the start and the exclusion need Late/Zone to be resolved.
    const std::string series = "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;TZID=Late/Zone:20240112T100000\r\n";
    // Series in a zone that only the end of the file defines, and a changed instance for the later ones.
    const auto lateZoneEvents = [&](int i) {
        if (i == 3) return std::string("RECURRENCE-ID;RANGE=THISANDFUTURE:20240105T100000\r\n");
        // Events 0 to 2 use the zone before either place where the cases define it, event 5 or
        // event 30; event 35 uses it after both.
        return i < 3 || i == 35 ? "DTSTART;TZID=Late/Zone:20240105T100000\r\n" + series : std::string();
    };
    // inParts is what the read with threshold 0 must report; the front-to-back read must report
    // false in every case.
    struct Case {
        const char* name;
        std::string text;
        bool inParts;
    };
    // The halves meet near event 20, so index 5 lies in the first half and index 30 in the second.
    // A calendar line, zone or to-do at 5 changes what the second half would have to start from,
    // and the file is read whole. The same at 30 is met by the second half itself, and the halves
    // can be used.
    const Case cases[] = {
        {"calendar properties and zones before the first event", calendar(at(-1, "")), true},
        {"a calendar property in the second half", calendar(at(30, "X-WR-CALNAME:Renamed\r\nX-NEW:1\r\n")),
         true},
        {"a calendar property in the first half", calendar(at(5, "X-WR-CALNAME:Renamed\r\n")), false},
        {"a zone the first half uses, defined in the second", calendar(at(30, kLateZone), lateZoneEvents),
         true},
        {"a zone defined in the first half after its first event", calendar(at(5, kLateZone), lateZoneEvents),
         false},
        {"a second calendar in the second half",
         calendar(at(30, "END:VCALENDAR\r\nBEGIN:VCALENDAR\r\nX-WR-CALNAME:Home\r\n")), true},
        {"a second calendar in the first half",
         calendar(at(5, "END:VCALENDAR\r\nBEGIN:VCALENDAR\r\nX-WR-CALNAME:Home\r\n")), false},
        {"to-dos, stray END lines and lines without a name before the first event and in the second half",
         calendar(
             [](int i) {
                 // Index 0 puts these lines before the first event, in the part the second half
                 // starts from. Their counts in the report must therefore come out once, not once
                 // for each half.
                 return i == 0 || i == 30
                            ? std::string("BEGIN:VTODO\r\nEND:VTODO\r\nEND:VJOURNAL\r\nnoise\r\n")
                            : std::string();
             },
             at(25, "just text\r\n")),
         true},
        {"a to-do between the events of the first half",
         calendar(at(5, "BEGIN:VTODO\r\nSUMMARY:Not an event\r\nEND:VTODO\r\n")), false},
        {"alarms and attendees in every event",
         calendar(
             at(-1, ""),
             [](int i) {
                 // The comma inside the quotes does not separate values, and the nested END:VALARM
                 // does not close the event.
                 return "ATTENDEE;CN=\"A, B\":mailto:a" + std::to_string(i) +
                        "@example.com\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
             }),
         true},
        {"invalid UTF-8 in both halves",
         calendar(at(-1, ""),
                  [](int i) { return i % 10 == 3 ? std::string("LOCATION:Caf\xE9 \xF0\x9F\r\n") : ""; }),
         true},
        // Whether a file is Windows-1252 is decided for the whole file, whichever half meets which byte.
        {"Windows-1252 in the second half only", calendar(at(30, ""), at(30, "LOCATION:Caf\xE9\r\n")), true},
        {"Windows-1252 in the second half, UTF-8 in the first",
         calendar(at(-1, ""),
                  [](int i) {
                      // Event 5 alone is valid UTF-8 and event 30 alone is not, so the halves meet
                      // different evidence about the encoding and must still settle on the one the
                      // front-to-back read finds.
                      return i == 5    ? std::string("LOCATION:Caf\xC3\xA9\r\n")
                             : i == 30 ? std::string("LOCATION:Caf\xE9\r\n")
                                       : std::string();
                  }),
         true},
        {"Windows-1252 in the second half, an undefined byte in the first",
         calendar(at(-1, ""),
                  [](int i) {
                      // The byte 0x81 is neither valid UTF-8 here nor a character of Windows-1252,
                      // so it speaks against the encoding that event 30 on its own would suggest.
                      return i == 5    ? std::string("LOCATION:\x81\r\n")
                             : i == 30 ? std::string("LOCATION:Caf\xE9\r\n")
                                       : std::string();
                  }),
         true},
        // Decoded, the text before the first event grows, so the halves no longer meet where they were cut.
        {"Windows-1252 in the calendar's name",
         replaced(calendar(at(-1, "")), "X-WR-CALNAME:Work", "X-WR-CALNAME:R\xE9union"), false},
        {"component names in lower case",
         replaced(replaced(calendar(at(-1, "")), "BEGIN:VEVENT", "begin:vevent"), "END:VEVENT", "end:Vevent"),
         true},
        {"events never closed", replaced(calendar(at(-1, "")), "END:VEVENT\r\n", ""), true},
        // An interrupted download saved earlier: the second half tells where it ends.
        {"cut inside the last event", calendar(at(-1, "")).substr(0, calendar(at(-1, "")).rfind("SUMMARY")),
         true},
        {"cut after an event", replaced(calendar(at(-1, "")), "END:VCALENDAR\r\n", ""), true},
        {"lines ended by LF alone", replaced(calendar(at(30, kLateZone), lateZoneEvents), "\r\n", "\n"),
         true},
        {"no event in the second half",
         kHeader + "BEGIN:VEVENT\r\nUID:only\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", false},
        {"no event at all", kHeader + "END:VCALENDAR\r\n", false},
        {"UTF-16 with a byte-order mark", utf16WithMark(calendar(at(-1, ""))), false},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + calendar(at(-1, "")), false},
    };
    for (const Case& c : cases) {
        const auto [whole, halves] = bothWays(c.text);
        // If this read had been split as well, the comparisons below would set the halves against
        // themselves. A failure here ends the test, including the remaining cases.
        ASSERT_FALSE(whole.inParts) << c.name;
        EXPECT_EQ(halves.inParts, c.inParts) << c.name;
        EXPECT_EQ(halves.records, whole.records) << c.name;
        EXPECT_EQ(halves.repaired, whole.repaired) << c.name;
        EXPECT_EQ(halves.encoding, whole.encoding) << c.name;
        EXPECT_EQ(halves.report, whole.report) << c.name;
        // Two reads that fail with the same message would pass the comparisons above. As the
        // records are already known to be equal, looking at one of them is enough.
        EXPECT_EQ(whole.records.find("error"), std::string::npos) << c.name;
    }
}

TEST(IcsHalves, TheSecondHalfSeesTheCalendarAndTheLateZone) {
    const LocalZone zone("Europe/Berlin");
    // The zone and the new name stand before event 30, in the second half, while event 0 in the
    // first half already refers to the zone.
    StringSource file(calendar(at(30, kLateZone + "X-WR-CALNAME:Renamed\r\n"), [](int i) {
        return i == 0 ? std::string("DTSTART;TZID=Late/Zone:20240105T100000\r\n") : std::string();
    }));
    IcsParser::FileReport report;
    const std::vector<EventRecord> records = IcsParser(0).parseFile(file, report);
    ASSERT_TRUE(report.inParts);
    ASSERT_EQ(records.size(), 40u);
    // The DTSTART added last counts: 10:00 at +03:00 is 07:00 UTC, not the 04:00 UTC of the
    // event's own 09:00 in Office Time.
    EXPECT_EQ(records[0].find(keys::dtstart)->micros(), testing::utc(2024, 1, 5, 7));
    EXPECT_EQ(records[1].find(keys::dtstart)->micros(), testing::utc(2024, 1, 5, 4, 1));
    // Event 29 belongs to the second half too, but precedes the renaming, so its name must come
    // from the header. Event 30 is the first to get the new one.
    EXPECT_EQ(records[29].calendarName(), "Work");
    EXPECT_EQ(records[30].calendarName(), "Renamed");
}

// The records of both halves together stay within what the whole file may hold, even when neither half
// alone goes beyond it.
TEST(IcsHalves, TheHalvesShareTheWholeFilesAllowance) {
    std::string header = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 500; ++i) header += "X-P" + std::to_string(i) + ":v\r\n";
    // With 500 properties copied into 3000 events, the whole text comes to about 1.5 million
    // property copies, and each half to roughly half of that.
    std::string text = header;
    // Each event changes one calendar property, so it holds a copy of all of them.
    for (int i = 0; i < 3000; ++i) text += "BEGIN:VEVENT\r\nX-P0:" + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    text += "END:VCALENDAR\r\n";
    // Cutting at the start of an event gives two texts that can each be read alone; the second
    // needs the header put back in front to hold the same properties. Both must pass, so that the
    // error below can only come from the sum.
    const size_t middle = text.find("BEGIN:VEVENT", text.size() / 2);
    EXPECT_NO_THROW(IcsParser().parse(text.substr(0, middle)));
    EXPECT_NO_THROW(IcsParser().parse(header + text.substr(middle)));
    const auto [whole, halves] = bothWays(text);
    EXPECT_EQ(whole.records,
              "error: The calendar's properties, repeated in each of its events, make it too large "
              "to read");
    EXPECT_EQ(halves.records, whole.records);
}

// Announces one size and holds other bytes: a file cut, or grown, after it was opened.
class ResizedSource : public StringSource {
public:
    ResizedSource(std::string text, uint64_t size) : StringSource(std::move(text)), _size(size) {}
    // Only the announced size is replaced; the bytes are still those of the text given to the base
    // class.
    uint64_t sizeHint() const override { return _size; }

private:
    uint64_t _size;
};

TEST(IcsHalves, AFileThatChangedSizeIsReadAsTheFrontToBackReadReadsIt) {
    const std::string text = calendar(at(-1, ""));
    // The announced size ends exactly where an event begins, about three quarters in, so the
    // announced part looks like a calendar cut cleanly between two events while more bytes follow.
    const size_t grownFrom = text.find("BEGIN:VEVENT", text.size() * 3 / 4);
    // An empty expected text means that the read must succeed. The tuples have to be of one type
    // for the list to be deduced, hence the explicit strings.
    for (const auto& [name, size, expected] : {
             std::tuple{"shrank", text.size() + 10, std::string("error: ") + kChangedWhileReadText},
             std::tuple{"grew", grownFrom, std::string()},
         }) {
        ResizedSource whole(text, size);
        ResizedSource halves(text, size);
        const Outcome front = parseFile(whole, UINT64_MAX);
        const Outcome split = parseFile(halves, 0);
        if (!expected.empty()) {
            EXPECT_EQ(front.records, expected) << name;
        }
        // Each event has a UID, so "uid=" is missing from the text exactly when the read failed.
        // This also covers the grown file, for which no fixed text is given.
        EXPECT_EQ(front.records.find("uid=") == std::string::npos, !expected.empty()) << name;
        EXPECT_EQ(split.records, front.records) << name;
        EXPECT_FALSE(split.inParts) << name;
    }
}

// A file on disk is read by position, each half through its own reads.
TEST(IcsHalves, AFileOnDiskIsReadInHalves) {
    const LocalZone zone("Europe/Berlin");
    // Event 2 is a series in a zone defined only before event 30. The other events carry a lone
    // 0xE9, so both halves meet bytes that are not UTF-8.
    const std::string text = calendar(at(30, kLateZone), [](int i) {
        return i == 2 ? std::string("DTSTART;TZID=Late/Zone:20240105T100000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")
                      : std::string("DESCRIPTION:Caf\xE9\r\n");
    });
    // The process id in the name keeps test runs at the same time from writing to one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zentrova-halves-" + std::to_string(::getpid()) + ".ics");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading. Binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << text;
    std::string error;
    const std::unique_ptr<ByteSource> file = PosixFileReader().open(path.string(), error);
    ASSERT_TRUE(file) << error;
    const Outcome halves = parseFile(*file, 0);
    // The outcome already holds everything as text, so the file can go before the expectations are
    // checked.
    std::filesystem::remove(path);
    StringSource inMemory(text);
    const Outcome whole = parseFile(inMemory, UINT64_MAX);
    EXPECT_TRUE(halves.inParts);
    EXPECT_EQ(halves.encoding, SourceEncoding::Windows1252);
    EXPECT_EQ(halves.records, whole.records);
}

// A file large enough to be read in halves by default, on disk, whose only byte that is not UTF-8 lies in
// the second half: both halves read Windows-1252, and a C1 control in the first half keeps the repair.
TEST(IcsHalves, ALargeFileIsDecidedAsAWhole) {
    const LocalZone zone("Europe/Berlin");
    // Forty events of 70 KiB each make about 2.8 million bytes. The padding is the same in every
    // event, so the halves still meet near event 20.
    const std::string padding = "DESCRIPTION:" + std::string(70 * 1024, 'x') + "\r\n";
    // The same two 0xE9 bytes in event 35 are read in two ways: as é when the file is
    // Windows-1252, and as a replacement character each when 0x81 in event 2 keeps it UTF-8.
    for (const auto& [first, location, encoding] : {
             std::tuple{std::string(), std::string("Caf\xC3\xA9 R\xC3\xA9union"),
                        SourceEncoding::Windows1252},
             std::tuple{std::string("COMMENT:\x81\r\n"), std::string("Caf\xEF\xBF\xBD R\xEF\xBF\xBDunion"),
                        SourceEncoding::Utf8},
         }) {
        const std::string& firstHalfLine = first;  // a lambda cannot name a structured binding (clang 14)
        const std::string text = calendar(at(-1, ""), [&](int i) {
            return padding + (i == 2    ? firstHalfLine
                              : i == 35 ? std::string("LOCATION:Caf\xE9 R\xE9union\r\n")
                                        : "");
        });
        ASSERT_GE(text.size(), IcsParser::kDefaultSplitBytes);
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("zentrova-large-" + std::to_string(::getpid()) + ".ics");
        std::ofstream(path, std::ios::binary) << text;
        std::string error;
        const std::unique_ptr<ByteSource> file = PosixFileReader().open(path.string(), error);
        ASSERT_TRUE(file) << error;
        IcsParser::FileReport report;
        // The parser is built without a threshold, unlike in the tests above, so this read depends
        // on the default one.
        const std::vector<EventRecord> records = IcsParser().parseFile(*file, report);
        std::filesystem::remove(path);
        EXPECT_TRUE(report.inParts);
        EXPECT_EQ(report.encoding, encoding);
        // Decoding Windows-1252 loses nothing and does not count as a repair; putting in
        // replacement characters does.
        EXPECT_EQ(report.repaired, encoding == SourceEncoding::Utf8);
        ASSERT_EQ(records.size(), 40u);
        EXPECT_EQ(records[35].find(keys::location)->asText(), location);
    }
}

TEST(IcsHalves, EveryFixtureGivesTheRecordsOfTheFrontToBackRead) {
    const LocalZone zone("Europe/Berlin");
    const std::filesystem::path fixtures(ZENTROVA_FIXTURES);
    // The counters keep the test from passing on nothing, as it would if the directories held no
    // calendars.
    size_t files = 0;
    size_t split = 0;
    for (const auto& dir : {fixtures, fixtures / ".." / "golden"}) {
        for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
            if (file.path().extension() != ".ics") continue;
            const auto [whole, halves] = bothWays(testing::readBytes(file.path().string()));
            // A fixture that cannot be read is not left out: its error text is compared, so both
            // reads must fail alike.
            EXPECT_EQ(halves.records, whole.records) << file.path();
            EXPECT_EQ(halves.repaired, whole.repaired) << file.path();
            EXPECT_EQ(halves.report, whole.report) << file.path();
            ++files;
            split += halves.inParts ? 1 : 0;
        }
    }
    EXPECT_GT(files, 12u);
    // Whether a particular fixture is split is not checked, but some must be; otherwise each
    // comparison would be between two front-to-back reads.
    EXPECT_GT(split, 4u);
}

}  // namespace
}  // namespace zentrova
