// Running out of memory where a big calendar makes it likely: rebuilding the table, writing a file, reading
// one. Each case runs in a child process whose address space may grow only a little, so allocations fail
// for real; what the user is told must come out of it, never an escaped std::bad_alloc.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "export_test_support.h"
#include "import_test_support.h"
#include "recording_feedback.h"
#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/csv_exporter.h"
#include "zentrova/grid_sort.h"
#include "zentrova/ics_parser.h"
#include "zentrova/json_exporter.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/work_session.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZENTROVA_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZENTROVA_SHADOW_MEMORY 1
#endif
#endif

namespace zentrova {
namespace {

using testing::FakeExportContext;
using testing::RecordBuilder;
using testing::TempDir;

// Far more than the few small allocations a case makes around the big one, far less than the big one.
constexpr size_t kHeadroom = size_t{16} << 20;
constexpr size_t kBig = size_t{64} << 20;

size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(::sysconf(_SC_PAGESIZE));
}

// From here on the process can map only kHeadroom more bytes: a larger allocation fails as it would on a
// machine whose memory has run out.
void leaveLittleMemory(size_t headroom = kHeadroom) {
    const rlim_t size = addressSpaceInUse() + headroom;
    const rlimit limit{size, size};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        std::_Exit(2);
    }
}

// Ends the child: status 0 when the case found nothing wrong, else 1 with what it found on standard error.
[[noreturn]] void finish(const std::string& problem) {
    if (problem.empty()) std::_Exit(0);
    std::fputs(problem.c_str(), stderr);
    std::_Exit(1);
}

std::string mismatch(std::string_view what, const std::string& actual, const std::string& expected) {
    if (actual == expected) return {};
    return std::string(what) + ": \"" + actual + "\", expected \"" + expected + "\"\n";
}

// The suffix makes these run before other tests start threads, as fork() wants.
class OutOfMemoryDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ZENTROVA_SHADOW_MEMORY
        GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any limit would leave";
#endif
    }
    // Runs `check` in a child process, so that the limit and everything the case builds stay there.
    static void expectInChild(const std::function<std::string()>& check) {
        EXPECT_EXIT(finish(check()), ::testing::ExitedWithCode(0), "");
    }
};

// Cells are made when shown: a table of 25 million cells (5,000 rows, each with a field of its own) costs
// its row references, and the rows in view are formatted in what is left.
TEST_F(OutOfMemoryDeathTest, AWideTableNeedsNoMemoryPerCell) {
    expectInChild([] {
        WorkSession session;
        constexpr size_t kEvents = 5000;
        for (size_t i = 0; i < kEvents; ++i) {
            session.workspace().addRecord(
                RecordBuilder().text("x-wr-calname", "Work").text("x-field-" + std::to_string(i), "v"));
        }
        session.workspace().updateCalendarsFromEvents();
        leaveLittleMemory();
        session.rebuild();
        std::string problem = mismatch("refusal", session.tableRefusal, "");
        const GridRows& rows = *session.snapshot()->rows;
        if (rows.rowCount() != kEvents) problem += "not every row shown\n";
        const GridRows::Block first = rows.block(0, 40);
        const int column = rows.columnIndex(FieldKey::intern("x-field-0"));
        if (column < 0 || first.cell(0, size_t(column)) != "v") problem += "the first row's cell is wrong\n";
        return problem;
    });
}

// When even the rows do not fit (here 300 series of 10,000 occurrences each, some 120 MB), the grid is empty
// and says why; the records stay.
TEST_F(OutOfMemoryDeathTest, RebuildShowsWhyTheTableIsEmptyAndKeepsTheRecords) {
    expectInChild([] {
        std::string ics = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Work\r\n";
        constexpr size_t kSeries = 300;
        for (size_t i = 0; i < kSeries; ++i) {
            ics += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) +
                   "\r\nDTSTART:20240101T000000Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n";
        }
        ics += "END:VCALENDAR\r\n";
        WorkSession session;
        session.workspace().addRecords(IcsParser().parse(ics));
        session.workspace().updateCalendarsFromEvents();
        testing::change(session.workspace(),
                        [&](WorkspaceChoices& c) { c.rows.expandRecurringEvents = true; });
        testing::change(session.workspace(),
                        [&](WorkspaceChoices& c) { c.rows.startDate = testing::utc(2024, 1, 1); });
        testing::change(session.workspace(),
                        [&](WorkspaceChoices& c) { c.rows.endDate = testing::utc(2024, 2, 1); });
        leaveLittleMemory();
        session.rebuild();
        std::string problem =
            mismatch("refusal", session.tableRefusal,
                     "Not enough memory to show the table of 300 events; choose fewer fields or calendars.");
        if (!session.snapshot()->rows->empty()) problem += "the grid has rows\n";
        if (session.workspace().importedEvents().size() != kSeries) problem += "records were lost\n";
        return problem;
    });
}

TEST_F(OutOfMemoryDeathTest, ExportSaysItFailedAndLeavesNoFile) {
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
        SCOPED_TRACE(choiceFor(kFormatChoices, format).label);
        expectInChild([format] {
            // A cell larger than what is left: each writer needs at least as much again to write it out.
            WorkSession session;
            session.workspace().addRecord(
                RecordBuilder().text("x-wr-calname", "Work").text("description", std::string(kBig, 'a')));
            session.workspace().updateCalendarsFromEvents();
            session.rebuild();
            ExportSettings settings;
            settings.format = format;
            session.workspace().setExportSettings(settings);
            TempDir dir;
            FakeExportContext context;
            context.savePath = dir.file("out");
            leaveLittleMemory();
            session.workspace().exportToFile(context, context, context, session.snapshot()->rows);
            std::string problem =
                mismatch("last dialog", context.dialogs.empty() ? "" : context.dialogs.back().content,
                         "Failed to save:\nNot enough memory to generate the file.");
            if (!dir.entries().empty()) problem += "a file was left: " + dir.entries().front() + "\n";
            return problem;
        });
    }
}

// Every field of events that share 20,000 calendar properties, as one file of alarm acknowledgements
// brings: 6 million cells, which the writers and a sort format a few rows at a time.
TEST_F(OutOfMemoryDeathTest, AllFieldsOfAWideTableAreWrittenAFewRowsAtATime) {
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
        SCOPED_TRACE(choiceFor(kFormatChoices, format).label);
        expectInChild([format] {
            constexpr size_t kNames = 20'000;
            constexpr size_t kEvents = 300;
            std::string ics = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Work\r\n";
            for (size_t i = 0; i < kNames; ++i) ics += "X-ACK-" + std::to_string(i) + ":v\r\n";
            for (size_t i = 0; i < kEvents; ++i)
                ics += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nSUMMARY:s\r\nEND:VEVENT\r\n";
            ics += "END:VCALENDAR\r\n";
            WorkSession session;
            session.workspace().addRecords(IcsParser().parse(ics));
            session.workspace().updateCalendarsFromEvents();
            session.rebuild();
            session.workspace().selectAllFields();
            session.rebuild();
            const GridRows& rows = *session.snapshot()->rows;
            if (rows.rowCount() != kEvents || rows.columns().size() < kNames)
                return std::string("not the table");
            size_t bytes = 0;
            const auto sink = [&bytes](std::string_view piece) { bytes += piece.size(); };
            leaveLittleMemory(size_t{48} << 20);
            try {
                if (format == ExportFormat::Csv) {
                    CsvExporter::writeTo(rows, CsvOptions{}, sink);
                } else {
                    JsonExporter::writeTo(rows, JsonOptions{}, sink);
                }
            } catch (const std::bad_alloc&) {
                return std::string("ran out of memory after ") + std::to_string(bytes) + " bytes";
            }
            // A click on a header formats one column, in blocks that have room for all of them.
            leaveLittleMemory();
            try {
                if (sortedRowOrder(rows, 0, false).size() != kEvents) return std::string("not sorted");
            } catch (const std::bad_alloc&) {
                return std::string("ran out of memory in the sort");
            }
            // Each row holds each "v".
            return bytes > kEvents * kNames * 3 ? std::string() : "too short: " + std::to_string(bytes);
        });
    }
}

// One event with thousands of attendees, with "Participants" ticked in attendee rows: each row repeats the
// whole list, so the file is hundreds of megabytes; the CSV writer holds a few megabytes of it at a time.
TEST_F(OutOfMemoryDeathTest, AttendeeRowsWithTheirWholeListAreWrittenWithinAFewMegabytes) {
    expectInChild([] {
        constexpr size_t kAttendees = 2000;
        std::string ics =
            "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Team\r\nBEGIN:VEVENT\r\nUID:all-hands\r\n"
            "DTSTART:20240101T100000Z\r\nSUMMARY:All hands\r\n";
        for (size_t i = 0; i < kAttendees; ++i) {
            const std::string n = std::to_string(i);
            ics += "ATTENDEE;CN=Person " + n + ";PARTSTAT=ACCEPTED:mailto:person" + n + "@example.org\r\n";
        }
        ics += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        WorkSession session;
        Workspace& w = session.workspace();
        w.addRecords(IcsParser().parse(ics));
        w.updateCalendarsFromEvents();
        testing::change(w, [&](WorkspaceChoices& c) { c.rows.oneRowPerAttendee = true; });
        session.rebuild();
        w.deselectAllFields();
        for (const char* key : {"summary", "attendee", "attendee_email"}) w.toggleFieldSelection(key, true);
        session.rebuild();
        const GridRows& rows = *session.snapshot()->rows;
        if (rows.rowCount() != kAttendees) return std::string("not one row per attendee");
        size_t bytes = 0;
        size_t lines = 0;
        std::string tail;
        leaveLittleMemory(size_t{48} << 20);
        try {
            CsvExporter::writeTo(rows, CsvOptions{}, [&](std::string_view piece) {
                bytes += piece.size();
                lines += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
                tail.assign(piece.substr(piece.size() - std::min<size_t>(piece.size(), 40)));
            });
        } catch (const std::bad_alloc&) {
            return std::string("ran out of memory after ") + std::to_string(bytes) + " bytes";
        }
        std::string problem;
        if (bytes < kAttendees * kAttendees * 30)
            problem += "the file is too short: " + std::to_string(bytes);
        if (lines != kAttendees) problem += "lines: " + std::to_string(lines) + "\n";
        problem += mismatch("the file's end", tail.substr(tail.find(',') + 1), "\"person1999@example.org\"");
        return problem;
    });
}

TEST_F(OutOfMemoryDeathTest, ImportListsTheFileItCouldNotReadAndKeepsTheWorkspace) {
    expectInChild([] {
        TempDir dir;
        testing::writeBytes(dir.file("big.ics"), std::string(kBig, 'x'));
        WorkSession session;
        session.workspace().addRecord(RecordBuilder().text("x-wr-calname", "Work"));
        session.workspace().updateCalendarsFromEvents();
        std::vector<PickedFile> picked{{"big.ics", dir.file("big.ics")}};
        PosixFileReader reader;
        InlineWorker worker;
        testing::RecordingFeedback feedback;
        IcsImportResult result;
        leaveLittleMemory();
        session.importFromIcsFiles(picked, reader, worker, feedback,
                                   [&result](IcsImportResult r) { result = r; });
        std::string problem;
        if (result.failures.size() != 1)
            return std::string("failures: ") + std::to_string(result.failures.size());
        problem += mismatch("failed file", result.failures[0].name, "big.ics");
        problem += mismatch("reason", result.failures[0].reason, "Not enough memory to read this file");
        if (session.workspace().importedEvents().size() != 1) problem += "the workspace changed\n";
        if (session.snapshot()->rows->rowCount() != 1) problem += "the rebuild did not run\n";
        return problem;
    });
}

TEST_F(OutOfMemoryDeathTest, AnEndlessLineIsRefusedAtTheCapWithinItsMemory) {
    expectInChild([] {
        // NUL bytes without end, as from /dev/zero: no line break, no size known.
        struct Endless : ByteSource {
            size_t read(char* data, size_t size) override {
                std::memset(data, 0, size);
                return size;
            }
        } source;
        // Room for the cap's bytes and little more: a parse that buffered past the cap runs out of memory.
        const rlim_t size = addressSpaceInUse() + kBig + kHeadroom;
        const rlimit limit{size, size};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
        try {
            IcsParser().parse(source, kBig);
            return std::string("not refused");
        } catch (const FileReadError& e) {
            return mismatch("reason", e.what(),
                            "The file is larger than the 67108864 bytes that can be read");
        } catch (const std::bad_alloc&) {
            return std::string("ran out of memory before the cap");
        }
    });
}

}  // namespace
}  // namespace zentrova
