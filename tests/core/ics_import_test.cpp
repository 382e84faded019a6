/*
 * Checks how calendar files are imported into a Workspace, and how PosixFileReader delivers the
 * bytes for it. The import tests hand picked files, a reader and a worker that runs jobs inline to
 * importNow, then compare the returned result with the events, calendars, fields and progress text
 * left in the Workspace. Readers that throw, misstate a file's size or truncate it between reads
 * drive the failure paths, where a refused file must leave no events behind. The last tests read
 * real paths: regular files, a directory, a device and a FIFO. That FIFO test needs a second
 * thread, because its writer has to arrive while the import is already waiting.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "file_test_support.h"
#include "import_test_support.h"
#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/ics_parser.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::FakeReader;
using ::testing::IsEmpty;
using testing::LocalZone;
using testing::LogCapture;
using testing::names;

// Runs each job inline and notes whether one ever started while another was running.
class CountingWorker : public Worker {
public:
    // Counts calls to run() only; tasks handed to post() leave it unchanged.
    int jobs = 0;
    // Sticky: once one job has started inside another, it stays true for the life of the worker.
    bool overlapped = false;
    // The flag is cleared before done() is called, so a next job started from inside done() does
    // not count as an overlap. Only a run() reached while job() is still on the stack does.
    void run(std::function<void()> job, std::function<void()> done) override {
        overlapped = overlapped || _running;
        _running = true;
        ++jobs;
        job();
        _running = false;
        done();
    }
    // The task has finished by the time post() returns, so whatever the import posts takes effect
    // in program order and the recorded steps are deterministic.
    void post(std::function<void()> task) override { task(); }

private:
    bool _running = false;
};

// The import with a worker that completes at once: the result is there when the call returns.
IcsImportResult importNow(Workspace& logic, std::vector<PickedFile> picked, FileReader& reader,
                          Worker& worker, std::function<void(const std::string&, size_t)> onFileParsed,
                          std::function<void(const std::string&, size_t, size_t)> onFileStarted) {
    // The completion callback writes to this local by reference, so the helper works only with a
    // worker that finishes before importSources returns. A worker that finished later would write
    // to a variable that is gone.
    std::optional<IcsImportResult> result;
    logic.importSources(std::move(picked), reader, worker, std::move(onFileParsed), std::move(onFileStarted),
                        [&result](IcsImportResult r) { result = std::move(r); });
    EXPECT_TRUE(result.has_value());
    // If the callback did not run, the expectation above has already failed the test. The default
    // result lets the caller carry on without reading an empty optional.
    return result.value_or(IcsImportResult{});
}

// Builds a calendar with CRLF line ends and one event per summary, all with the same start time
// and without a UID. An empty name leaves the X-WR-CALNAME line out altogether, while a name of
// blanks still writes it. Several tests count bytes or search for lines in this text, so changing
// its layout affects them.
std::string calendar(std::string_view name, std::initializer_list<std::string_view> summaries) {
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    if (!name.empty()) out += "X-WR-CALNAME:" + std::string(name) + "\r\n";
    for (auto s : summaries) {
        out += "BEGIN:VEVENT\r\nDTSTART:20240315T093000Z\r\nSUMMARY:" + std::string(s) + "\r\nEND:VEVENT\r\n";
    }
    return out + "END:VCALENDAR\r\n";
}

// What the screen does with the callbacks, and every text the progress dialog shows, in order.
struct ScreenTrace {
    std::vector<std::string> steps;
    // The observer keeps a pointer to this object, so the trace must stay at the same address and
    // be alive whenever the progress message changes. Tests declare it after the Workspace it
    // watches.
    explicit ScreenTrace(Workspace& logic) : _logic(logic) {
        logic.observeImportProgress([this](const std::string& text) { steps.push_back("shows " + text); });
    }
    // The step is recorded before the message is set, because setting the message calls the
    // observer, which adds its own "shows" step. Swapping the two would reverse the order the
    // tests expect.
    auto onFileParsed() {
        return [this](const std::string& name, size_t events) {
            steps.push_back("parsed " + name);
            _logic.setImportProgressMessage(std::to_string(events) + " events imported from:\n" + name);
        };
    }
    // The index arrives counted from 1: the first of three files gives "Importing file 1 of 3". As
    // above, the "started" step has to come before the message it causes.
    auto onFileStarted() {
        return [this](const std::string& name, size_t index, size_t count) {
            steps.push_back("started " + name);
            _logic.setImportProgressMessage("Importing file " + std::to_string(index) + " of " +
                                            std::to_string(count) + ":\n" + name);
        };
    }

private:
    Workspace& _logic;
};

// Three files with two, one and no events cover the plural, the single and the empty case. The
// selection made beforehand holds only uid, which shows that the import replaces it.
TEST(IcsImport, ImportsFileAfterFileAndRegistersCalendarsAndFields) {
    Workspace logic;
    testing::setFields(logic, {keys::summary, keys::uid},
                       {keys::uid});  // the user's choice, replaced by the common fields
    std::vector<PickedFile> picked(
        {{"a.ics", "/cal/a.ics"}, {"b.ics", "/cal/b.ics"}, {"c.ics", "/cal/c.ics"}});
    FakeReader reader;
    reader.texts = {{"/cal/a.ics", calendar("Work", {"w1", "w2"})},
                    {"/cal/b.ics", calendar("Home", {"h1"})},
                    {"/cal/c.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"}};
    CountingWorker worker;
    ScreenTrace screen(logic);

    const IcsImportResult result =
        importNow(logic, picked, reader, worker, screen.onFileParsed(), screen.onFileStarted());

    // Each file yields five steps. The "Reading file" text is set by the import itself, between
    // the two callbacks, since ScreenTrace writes no such message.
    EXPECT_THAT(
        screen.steps,
        ElementsAre("started a.ics", "shows Importing file 1 of 3:\na.ics", "shows Reading file 1/3:\na.ics",
                    "parsed a.ics", "shows 2 events imported from:\na.ics",  //
                    "started b.ics", "shows Importing file 2 of 3:\nb.ics", "shows Reading file 2/3:\nb.ics",
                    "parsed b.ics", "shows 1 events imported from:\nb.ics",  //
                    "started c.ics", "shows Importing file 3 of 3:\nc.ics", "shows Reading file 3/3:\nc.ics",
                    "parsed c.ics", "shows 0 events imported from:\nc.ics"));
    EXPECT_EQ(result.filesPicked, 3u);
    EXPECT_EQ(result.recordsImported, 3u);
    EXPECT_THAT(result.failures, IsEmpty());
    // One job per file, even for the file without events, and each starts only after the previous
    // one has ended.
    EXPECT_EQ(worker.jobs, 3);
    EXPECT_FALSE(worker.overlapped);
    ASSERT_EQ(logic.importedEvents().size(), 3u);
    EXPECT_EQ(logic.importedEvents()[0].find(keys::summary)->asText(), "w1");
    EXPECT_EQ(logic.importedEvents()[2].find(keys::summary)->asText(), "h1");
    // c.ics has neither a name nor events and adds no calendar, not even one called after the
    // file.
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work", "Home"));
    EXPECT_THAT(logic.selectedCalendars().items(), ElementsAre("Work", "Home"));
    EXPECT_THAT(names(logic.selectedFields()), ElementsAre("x-wr-calname", "summary", "dtstart", "allday"));
    // uid has left the selection above but is still among the fields that can be chosen.
    EXPECT_THAT(names(logic.allFields()),
                ElementsAre("x-wr-calname", "summary", "dtstart", "dtstart_raw", "dtstart_utc", "dtend_utc",
                            "start_zone", "resolved_zone", "zone_source", "utc_offset", "allday",
                            "component_type", "uid", "version"));

    // A second import appends again (no de-duplication) and its dialog opens with the last text shown.
    std::vector<PickedFile> again({{"a.ics", "/cal/a.ics"}});
    EXPECT_EQ(logic.importProgressMessage().value(), "0 events imported from:\nc.ics");
    importNow(logic, again, reader, worker, screen.onFileParsed(), screen.onFileStarted());
    // The three earlier events plus the two of a.ics again make five, while "Work" is still listed
    // once.
    EXPECT_EQ(logic.importedEvents().size(), 5u);
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work", "Home"));
}

TEST(IcsImport, NoSourcesChangeNothing) {
    Workspace logic;
    testing::setFields(logic, {keys::summary}, {});
    std::vector<PickedFile> picked;
    FakeReader reader;
    CountingWorker worker;
    ScreenTrace screen(logic);
    const IcsImportResult result =
        importNow(logic, picked, reader, worker, screen.onFileParsed(), screen.onFileStarted());
    EXPECT_THAT(screen.steps, IsEmpty());
    EXPECT_EQ(result.filesPicked, 0u);
    EXPECT_EQ(worker.jobs, 0);
    // The initial text is still in place, and the trace is empty because no change was reported.
    EXPECT_EQ(logic.importProgressMessage().value(), "Preparing to import...");
    // summary is a known field and would have been selected by the reset seen in the other tests.
    // The empty selection shows that an import without files does not reset anything.
    EXPECT_THAT(logic.selectedFields(), IsEmpty());
    EXPECT_TRUE(logic.importedEvents().empty());
}

TEST(IcsImport, UnreadableFilesAreSkippedListedAndTheRestImported) {
    Workspace logic;
    std::vector<PickedFile> picked({{"locked.ics", "/cal/locked.ics"}, {"ok.ics", "/cal/ok.ics"}});
    FakeReader reader;
    // locked.ics gets no text here, and the reader answers a path it has no text for with the
    // "Permission denied" expected below.
    reader.texts = {{"/cal/ok.ics", calendar("Work", {"w1"})}};
    CountingWorker worker;
    ScreenTrace screen(logic);
    const IcsImportResult result =
        importNow(logic, picked, reader, worker, screen.onFileParsed(), screen.onFileStarted());
    // No "parsed" step for the skipped file: its dialog text stays at "Reading" until the next file starts.
    EXPECT_THAT(screen.steps,
                ElementsAre("started locked.ics", "shows Importing file 1 of 2:\nlocked.ics",
                            "shows Reading file 1/2:\nlocked.ics", "started ok.ics",
                            "shows Importing file 2 of 2:\nok.ics", "shows Reading file 2/2:\nok.ics",
                            "parsed ok.ics", "shows 1 events imported from:\nok.ics"));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].name, "locked.ics");
    EXPECT_EQ(result.failures[0].path, "/cal/locked.ics");
    EXPECT_EQ(result.failures[0].reason, "Permission denied");
    EXPECT_EQ(result.recordsImported, 1u);
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Work"));
    EXPECT_THAT(logic.selectedCalendars().items(), ElementsAre("Work"));
}

TEST(IcsImport, FieldsAreResetEvenWhenNoFileCouldBeRead) {
    Workspace logic;
    // Known fields are summary and uid, and only uid is selected. After the import the selection
    // is summary: the common fields are narrowed to those already known, and uid is not one of
    // them.
    testing::setFields(logic, {keys::summary, keys::uid}, {keys::uid});
    std::vector<PickedFile> picked({{"gone.ics", "/cal/gone.ics"}});
    FakeReader reader;
    CountingWorker worker;
    // Both callbacks are empty functions here. The import has to test them before calling, as
    // calling an empty std::function throws.
    const IcsImportResult result = importNow(logic, picked, reader, worker, nullptr, nullptr);
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_THAT(names(logic.selectedFields()), ElementsAre("summary"));
}

// A parse that stops on something other than a read error, or a text the parser refuses: the file is skipped
// like an unreadable one.
class StoppingReader : public FileReader {
public:
    // Opening succeeds and the first read throws, so the failure arises in the middle of a parse
    // and not in open(). The exception is a plain logic_error, not a FileReadError, and its text
    // must still end up as the reason.
    std::unique_ptr<ByteSource> open(const std::string&, std::string&) override {
        struct Stopping : ByteSource {
            size_t read(char*, size_t) override { throw std::logic_error("parse stopped"); }
        };
        return std::make_unique<Stopping>();
    }
};

TEST(IcsImport, FailedParsesAreSkippedLikeUnreadableFiles) {
    Workspace logic;
    std::vector<PickedFile> picked({{"a.ics", "/cal/a.ics"}});
    StoppingReader stopping;
    InlineWorker worker;
    IcsImportResult result = importNow(logic, picked, stopping, worker, nullptr, nullptr);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].name, "a.ics");
    EXPECT_EQ(result.failures[0].reason, "parse stopped");
    EXPECT_TRUE(logic.importedEvents().empty());

    FakeReader reader;

    // About 116 KB of text with 3000 calendar properties and 3000 tiny events. Were each event to
    // carry every calendar property, that would come to nine million fields, so the size of the
    // text says little about the size of the result.
    std::string hostile = "BEGIN:VCALENDAR\n";
    for (int i = 0; i < 3000; ++i) hostile += "X-" + std::to_string(i) + ":v\n";
    for (int i = 0; i < 3000; ++i) hostile += "BEGIN:VEVENT\nX-0:w\nEND:VEVENT\n";
    reader.texts["/cal/a.ics"] = hostile;
    result = importNow(logic, picked, reader, worker, nullptr, nullptr);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_THAT(result.failures[0].reason, ::testing::HasSubstr("too large"));
    // Refusal is all or nothing: events parsed before the limit was hit must not appear in the
    // Workspace.
    EXPECT_TRUE(logic.importedEvents().empty());
}

// Announces one size and gives other bytes: a file that was cut, or grew, after it was opened.
class ResizedReader : public FileReader {
public:
    std::string bytes;
    // Reported through sizeHint() whatever the length of bytes is; the gap between the two is what
    // imitates a file that changed.
    uint64_t sizeAtOpen = 0;
    std::unique_ptr<ByteSource> open(const std::string&, std::string&) override {
        struct Source : StringSource {
            uint64_t size;
            Source(std::string text, uint64_t size) : StringSource(std::move(text)), size(size) {}
            uint64_t sizeHint() const override { return size; }
        };
        return std::make_unique<Source>(bytes, sizeAtOpen);
    }
};

// A file that ends before the size it had at open is refused as a whole, however well-formed the part read
// (up to an event's end, up to the calendar's last line); one that grows is read to its new end.
TEST(IcsImport, AFileThatShrinksWhileItIsReadIsRefusedAsAWhole) {
    // This comes to 253 bytes: 49 before the first event, 63 for each of the three events and 15
    // for the last line.
    const std::string whole = calendar("Work", {"a", "b", "c"});
    // The inner search finds the first event's end, and the +1 makes the outer one move on to the
    // second. Adding 12, the length of the searched line with its CRLF, puts the cut right after
    // that line, at byte 175 of 253.
    const size_t secondEventEnd = whole.find("END:VEVENT\r\n", whole.find("END:VEVENT\r\n") + 1) + 12;
    // UTF-16 little-endian: the byte-order mark, then each ASCII character followed by a zero
    // byte, 508 bytes in all. Half of that is 254, an even number, so the cut does not split a
    // character and only the size can give it away.
    std::string wide = "\xFF\xFE";
    for (const char c : whole) wide += std::string{c, '\0'};
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t sizeAtOpen;
        size_t imported;  // 0: refused
    };
    // The cuts range from nothing left to only the final line feed missing (252 of 253 bytes). The
    // grown file holds a second calendar after the first, so 3 + 1 = 4 events are expected from
    // it.
    const std::vector<Case> cases = {
        {"empty when read", "", whole.size(), 0},
        {"cut within an event", whole.substr(0, whole.find("SUMMARY:b")), whole.size(), 0},
        {"cut after an event", whole.substr(0, secondEventEnd), whole.size(), 0},
        {"one byte short", whole.substr(0, whole.size() - 1), whole.size(), 0},
        {"UTF-16, cut", wide.substr(0, wide.size() / 2), wide.size(), 0},
        {"grown", whole + calendar("More", {"d"}), whole.size(), 4},
        {"as large as at open", whole, whole.size(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace logic;
        std::vector<PickedFile> picked({{"cal.ics", "/cal/cal.ics"}});
        ResizedReader reader;
        reader.bytes = c.bytes;
        reader.sizeAtOpen = c.sizeAtOpen;
        InlineWorker worker;
        const IcsImportResult result = importNow(logic, picked, reader, worker, nullptr, nullptr);
        EXPECT_EQ(result.recordsImported, c.imported);
        EXPECT_EQ(logic.importedEvents().size(), c.imported);
        if (c.imported == 0) {
            EXPECT_EQ(result.failures.size(), 1u);
            // An ASSERT would leave the whole test and skip the remaining cases. This skips only
            // the checks that index into the empty list.
            if (result.failures.empty()) continue;
            EXPECT_EQ(result.failures[0].name, "cal.ics");
            EXPECT_EQ(result.failures[0].reason,
                      "The file changed while it was being read; nothing was imported from it");
        } else {
            EXPECT_THAT(result.failures, IsEmpty());
        }
    }
}

// The real file, cut by another program after the first read: at an event's end, half-way through the file.
TEST(IcsImport, AFileCutWhileItIsReadIsRefused) {
    testing::TempDir dir;
    const std::string path = dir.file("cut.ics");
    std::string text = "BEGIN:VCALENDAR\r\n";
    // Events of 51 to 54 bytes add up to a text of 268,922 bytes, only just above the 262,144
    // checked below. Fewer events or shorter lines would fail that check.
    for (int i = 0; i < 5000; ++i)
        text += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nSUMMARY:an event\r\nEND:VEVENT\r\n";
    text += "END:VCALENDAR\r\n";
    ASSERT_GT(text.size(), 256u * 1024);  // more than one read of it
    testing::writeBytes(path, text);
    // The first event end at or after the middle, plus the 12 bytes of that line. What stays in
    // the file is a run of whole events, so no broken event hints at the cut.
    const size_t half = text.find("END:VEVENT\r\n", text.size() / 2) + 12;

    struct CuttingReader : FileReader {
        std::string path;
        size_t keep;
        std::unique_ptr<ByteSource> open(const std::string& file, std::string& error) override {
            struct Source : ByteSource {
                std::unique_ptr<ByteSource> real;
                std::string path;
                size_t keep;
                bool cut = false;
                // The real read comes first, so the first block is taken from the full file and
                // only later reads meet the shortened one. The flag limits the truncation to the
                // first call.
                size_t read(char* data, size_t size) override {
                    const size_t n = real->read(data, size);
                    if (!cut && ::truncate(path.c_str(), static_cast<off_t>(keep)) != 0)
                        throw std::runtime_error("truncate");
                    cut = true;
                    return n;
                }
                // Passes on the real source's hint, so that the import compares what it read with
                // the real file's size and not with the base class's default.
                uint64_t sizeHint() const override { return real->sizeHint(); }
            };
            auto source = std::make_unique<Source>();
            // The reader is a temporary that is gone after this statement, so the source it
            // returns has to work without it.
            source->real = PosixFileReader().open(file, error);
            if (!source->real) return nullptr;
            source->path = path;
            source->keep = keep;
            return source;
        }
    } reader;
    reader.path = path;
    reader.keep = half;
    Workspace logic;
    std::vector<PickedFile> picked({{"cut.ics", path}});
    InlineWorker worker;
    const IcsImportResult result = importNow(logic, picked, reader, worker, nullptr, nullptr);
    // Confirms that the truncation took place, so the refusal checked below has the intended
    // cause.
    EXPECT_EQ(std::filesystem::file_size(path), half);
    EXPECT_EQ(result.recordsImported, 0u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason,
              "The file changed while it was being read; nothing was imported from it");
    EXPECT_TRUE(logic.importedEvents().empty());
}

// A file that is not UTF-8 is read as Windows-1252 unless that gives control characters; either way the
// log and the result say how it was read.
TEST(IcsImport, FilesThatAreNotUtf8AreReadAsWindows1252OrRepaired) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string calendarName;
        std::string summary;
        std::string expectedName;
        std::string expectedSummary;
        std::string logLine;
        std::string encoding;
        bool repaired;
    };
    // Both cases share the same summary bytes. In the first, each byte maps to one character, for
    // example E9 to C3 A9 and 9F to C5 B8. In the second, the 81 in the calendar name rules out
    // Windows-1252 for the whole file, so the summary is repaired as well.
    const Case cases[] = {
        {"latin1.ics", "Caf\xE9", "Cr\xE8me \xF0\x9F br\xFBl\xE9", "Caf\xC3\xA9",
         "Cr\xC3\xA8me \xC3\xB0\xC5\xB8 br\xC3\xBBl\xC3\xA9",
         "File is not valid UTF-8, read as Windows-1252: latin1.ics", "Windows-1252 (not valid UTF-8)",
         false},
        // 0x81 is undefined in Windows-1252; one U+FFFD per maximal ill-formed sequence (F0 9F is one, and
        // so is E9 81).
        {"damaged.ics", "Caf\xE9\x81", "Cr\xE8me \xF0\x9F br\xFBl\xE9", "Caf" + fffd,
         "Cr" + fffd + "me " + fffd + " br" + fffd + "l" + fffd,
         "File is not valid UTF-8, invalid bytes were replaced: damaged.ics",
         "UTF-8 with invalid bytes replaced (not valid UTF-8)", true},
    };
    for (const Case& c : cases) {
        Workspace logic;
        std::vector<PickedFile> picked({{c.name, "/cal/" + c.name}});
        FakeReader reader;
        reader.texts = {{"/cal/" + c.name, calendar(c.calendarName, {c.summary})}};
        InlineWorker worker;
        LogCapture log;
        const IcsImportResult result = importNow(logic, picked, reader, worker, nullptr, nullptr);
        EXPECT_EQ(result.repairedFiles.size(), c.repaired ? 1u : 0u) << c.name;
        // Both ways of reading put the file on this list, and only the repaired one is on
        // repairedFiles too. The entry's reason holds the encoding used, not an error.
        ASSERT_EQ(result.notUtf8Files.size(), 1u) << c.name;
        EXPECT_EQ(result.notUtf8Files[0].name, c.name);
        EXPECT_EQ(result.notUtf8Files[0].reason, c.encoding);
        EXPECT_THAT(log.lines, ::testing::Contains(c.logLine));
        ASSERT_EQ(logic.importedEvents().size(), 1u) << c.name;
        EXPECT_EQ(logic.importedEvents()[0].find(keys::summary)->asText(), c.expectedSummary) << c.name;
        EXPECT_THAT(logic.allCalendars().items(), ElementsAre(c.expectedName)) << c.name;
    }
}

TEST(IcsImport, EventsOfAFileWithoutCalendarNameTakeTheFileName) {
    LocalZone zone("Europe/Berlin");
    Workspace logic;
    const std::string fixture = std::string(ZENTROVA_FIXTURES) + "/no_calendar_name.ics";
    // The shown name differs from the path on purpose: the calendar must be called "Public
    // Holidays" and not "no_calendar_name". The upper-case extension is removed too, but ".ics" is
    // kept whole, since removing it would leave no name.
    std::vector<PickedFile> picked({{"Public Holidays.ICS", fixture},
                                    {"blank.ics", "/cal/blank.ics"},
                                    {"named.ics", "/cal/named.ics"},
                                    {".ics", "/cal/dot.ics"}});
    FakeReader reader;
    // Binary mode keeps the fixture's line ends as they are on disk.
    std::ifstream in(fixture, std::ios::binary);
    reader.texts[fixture] = std::string(std::istreambuf_iterator<char>(in), {});
    // The name line is present but holds only a space and a tab, which counts as no name, so the
    // file name is used.
    reader.texts["/cal/blank.ics"] = calendar(" \t", {"b"});
    reader.texts["/cal/named.ics"] = calendar("Team", {"n"});
    reader.texts["/cal/dot.ics"] = calendar("", {"d"});
    InlineWorker worker;
    importNow(logic, picked, reader, worker, nullptr, nullptr);
    // Two events from the fixture and one from each of the other three files.
    ASSERT_EQ(logic.importedEvents().size(), 5u);
    EXPECT_EQ(logic.importedEvents()[0].calendarName(), "Public Holidays");
    EXPECT_EQ(logic.importedEvents()[1].find(keys::summary)->asText(), "Boxing Day");
    EXPECT_EQ(logic.importedEvents()[1].calendarName(), "Public Holidays");
    EXPECT_EQ(logic.importedEvents()[2].calendarName(), "blank");
    EXPECT_EQ(logic.importedEvents()[3].calendarName(), "Team");
    EXPECT_EQ(logic.importedEvents()[4].calendarName(), ".ics");
    EXPECT_THAT(logic.allCalendars().items(), ElementsAre("Public Holidays", "blank", "Team", ".ics"));
    EXPECT_TRUE(logic.importedEvents()[0].find(keys::allday)->flagValue());
}

// Windows tools write UTF-16 with a byte-order mark; such a calendar reads like its UTF-8 twin.
TEST(IcsImport, DecodesUtf16Files) {
    // The byte-order mark is the first unit of the text, so the loop below writes it in the byte
    // order under test. U+1F600 takes two UTF-16 units, which must come out as one four-byte UTF-8
    // character.
    const std::u16string text =
        u"\uFEFFBEGIN:VCALENDAR\r\nX-WR-CALNAME:K\u00F6ln\r\nBEGIN:VEVENT\r\n"
        u"SUMMARY:Caf\u00E9 \U0001F600\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    for (const bool bigEndian : {false, true}) {
        std::string bytes;
        for (const char16_t unit : text) {
            // Splits each unit into its two bytes: FEFF gives FE and FF, written as FF FE for
            // little-endian and FE FF for big-endian.
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        Workspace logic;
        FakeReader reader;
        reader.texts["/c.ics"] = bytes;
        std::vector<PickedFile> picked{{"c.ics", "/c.ics"}};
        InlineWorker worker;
        importNow(logic, picked, reader, worker, nullptr, nullptr);
        ASSERT_EQ(logic.importedEvents().size(), 1u) << bigEndian;
        EXPECT_EQ(logic.importedEvents()[0].calendarName(), "K\xC3\xB6ln");
        EXPECT_EQ(logic.importedEvents()[0].find(keys::summary)->asText(), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    }
}

// The file's bytes as a parse reads them; nullopt with `error` set when they cannot be read.
std::optional<std::string> readThrough(FileReader& reader, const std::string& path, std::string& error) {
    // A failure can show up here, with the error filled in by open(), or later as an exception
    // from read(). Both end as nullopt with a text, so callers need not know which it was. The
    // error is meaningful only when nullopt is returned.
    const std::unique_ptr<ByteSource> source = reader.open(path, error);
    if (!source) return std::nullopt;
    std::string text;
    char buffer[4096];
    try {
        while (const size_t n = source->read(buffer, sizeof buffer)) text.append(buffer, n);
    } catch (const FileReadError& e) {
        error = e.what();
        return std::nullopt;
    }
    return text;
}

// The cap is inclusive: with a limit of 100, a file of 101 bytes is refused and one of exactly 100
// is read in full.
TEST(PosixFileReader, StopsAtTheCap) {
    testing::TempDir dir;
    const std::string big = dir.file("big.ics");
    testing::writeBytes(big, std::string(101, 'x'));
    PosixFileReader reader(100);
    std::string error;
    EXPECT_FALSE(readThrough(reader, big, error));
    EXPECT_EQ(error, "The file is larger than the 100 bytes that can be read");
    testing::writeBytes(big, std::string(100, 'x'));
    EXPECT_EQ(readThrough(reader, big, error)->size(), 100u);
    // An endless stream ends at the cap instead of filling memory.
    EXPECT_FALSE(readThrough(reader, "/dev/zero", error));
    EXPECT_EQ(error, "The file is larger than the 100 bytes that can be read");
}

// A FIFO is read like `cat` reads it: the reader waits for a writer that comes later.
TEST(PosixFileReader, AFifoWaitsForItsWriter) {
    testing::TempDir dir;
    const std::string fifo = dir.file("pipe.ics");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = calendar("Piped", {"a", "b"});
    // The delay gives the import time to open the FIFO and wait on it. The thread uses fifo and
    // text by reference, so it has to be joined before they go out of scope.
    std::thread writer([&fifo, &text] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Opened without waiting: a reader that gave up already fails the test instead of hanging it.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Opening a FIFO for writing without waiting fails when no one has it open for reading.
        // The thread then ends and the missing events fail the checks below.
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        // The text is 191 bytes, small enough for a pipe to take in one write. Closing the
        // descriptor afterwards is what gives the reader its end of file.
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    });
    Workspace logic;
    std::vector<PickedFile> picked({{"pipe.ics", fifo}});
    PosixFileReader reader;
    InlineWorker worker;
    const IcsImportResult result = importNow(logic, picked, reader, worker, nullptr, nullptr);
    // Joined before the checks: the writer still uses locals of this test, and destroying a thread
    // that was not joined ends the process.
    writer.join();
    EXPECT_THAT(result.failures, IsEmpty());
    EXPECT_EQ(result.recordsImported, 2u);
}

TEST(PosixFileReader, ReadsFilesAndNamesFailures) {
    PosixFileReader reader;
    std::string error;
    const auto text = readThrough(reader, std::string(ZENTROVA_FIXTURES) + "/no_calendar_name.ics", error);
    ASSERT_TRUE(text.has_value());
    // The searched line is 15 bytes long, so finding it 15 from the end shows that the last bytes
    // arrived and that the CRLF was not altered.
    EXPECT_EQ(text->rfind("END:VCALENDAR\r\n"), text->size() - 15);

    EXPECT_FALSE(readThrough(reader, "/nonexistent/zentrova.ics", error));
    EXPECT_EQ(error, "No such file or directory");
    // A directory may be refused at open or at the first read; readThrough reports both the same
    // way.
    EXPECT_FALSE(readThrough(reader, ZENTROVA_FIXTURES, error));
    EXPECT_EQ(error, "Is a directory");

    testing::TempDir dir;
    const std::filesystem::path empty = dir.file("empty.ics");
    std::ofstream(empty).close();
    // An empty file is a successful read of no bytes, which differs from the nullopt of a failed
    // one.
    EXPECT_EQ(readThrough(reader, empty.string(), error), std::optional<std::string>(""));
    if (geteuid() != 0) {  // root reads anything
        ::chmod(empty.c_str(), 0);
        EXPECT_FALSE(readThrough(reader, empty.string(), error));
        EXPECT_EQ(error, "Permission denied");
    }
}

}  // namespace
}  // namespace zentrova
