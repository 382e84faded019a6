/*
 * Checks the workbook export by writing real files to a temporary directory and reading their XML
 * back through unzip. Workbook turns that XML into cells and number formats, which the tests
 * compare with the expected texts and serial numbers. The rules for reading dates are also tested
 * directly, without a file. Tests of failures and notices go through exportFile, which returns an
 * ExportResult. The write failure is provoked in a child process, because the file size limit and
 * the redirected standard error apply to a whole process.
 */
#include "zentrova/excel_exporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>

#include <map>
#include <regex>

#include "export_test_support.h"
#include "zentrova/cell_dates.h"
#include "zentrova/export_error.h"

namespace zentrova {
namespace {

using testing::makeDataSource;

// One cell of the sheet as the file stores it: a style index and either an inline text or a number.
struct SheetCell {
    // An index into Workbook::styleFormats; it stays 0 when the cell names no style.
    int style = 0;
    bool isText = false;
    std::string value;
};

// The workbook read back: sheet names, number format of each cell style, and the cells of the first sheet.
struct Workbook {
    // The raw XML between the sheets tags, not a parsed list, so a test can match the complete
    // sheet element.
    std::string sheets;
    // In file order, because a cell refers to its style by position.
    std::vector<int> styleFormats;
    // Keyed by reference, such as "B2". A cell without a text or number does not match the pattern
    // below and is absent here.
    std::map<std::string, SheetCell> cells;
    // Counts the header row too.
    size_t rowCount = 0;

    explicit Workbook(const std::string& path) {
        // The quotes hold the path together in the shell command, so it must not contain a single
        // quote itself.
        const std::string quoted = "'" + path + "'";
        const std::string book = testing::commandOutput("unzip -p " + quoted + " xl/workbook.xml");
        std::smatch m;
        if (std::regex_search(book, m, std::regex("<sheets>(.*)</sheets>"))) sheets = m[1];

        const std::string styles = testing::commandOutput("unzip -p " + quoted + " xl/styles.xml");
        // The cellXfs section is cut out first: cellStyleXfs has xf elements as well, and counting
        // those would shift each style index.
        if (std::regex_search(styles, m, std::regex("<cellXfs[^>]*>(.*?)</cellXfs>"))) {
            // A named copy, because the regex iterators point into the string and need it to
            // outlive the loop.
            const std::string xfs = m[1];
            const std::regex xf("<xf numFmtId=\"(\\d+)\"");
            for (auto it = std::sregex_iterator(xfs.begin(), xfs.end(), xf); it != std::sregex_iterator();
                 ++it) {
                styleFormats.push_back(std::stoi((*it)[1]));
            }
        }

        const std::string sheet = testing::commandOutput("unzip -p " + quoted + " xl/worksheets/sheet1.xml");
        // Group 1 is the reference, 2 the style, 3 an inline text and 4 a number. XML entities are
        // not decoded, so texts compare as they stand in the file.
        const std::regex cell(
            "<c r=\"([A-Z]+[0-9]+)\"(?: s=\"(\\d+)\")?(?: t=\"inlineStr\")?>"
            "(?:<is><t(?: xml:space=\"preserve\")?>(.*?)</t></is>|<v>(.*?)</v>)</c>");
        for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator();
             ++it) {
            const auto& c = *it;
            // Whether group 3 took part in the match decides the kind of cell, so an inline text
            // counts as text even when it is empty.
            cells[c[1]] =
                SheetCell{c[2].matched ? std::stoi(c[2]) : 0, c[3].matched, c[3].matched ? c[3] : c[4]};
        }
        const std::regex row("<row r=\"");
        rowCount = static_cast<size_t>(
            std::distance(std::sregex_iterator(sheet.begin(), sheet.end(), row), std::sregex_iterator()));
    }

    // A missing cell makes at() throw, which fails the test; a style beyond the list gives -1,
    // which is no format number.
    int formatOf(const std::string& ref) const {
        const int style = cells.at(ref).style;
        return style < static_cast<int>(styleFormats.size()) ? styleFormats[style] : -1;
    }
};

// Used by both representation tests, so the same source texts are seen once as serial numbers and
// once as ISO texts.
const std::vector<std::string> kColumns = {"summary", "dtstart", "x-raw", "x-custom"};
const std::vector<std::vector<std::string>> kRows = {
    {"Stand-up", "2024-03-15 09:30", "20240315T093000Z", "12/31/2024"},
    {"1:30", "2024-03-15 00:00:00.000", "2024-03-15T09:30:00+02:00", "31/12/2024"},
    {"", "2024/12/31", "1899-12-31 10:00", "Yes"},
};

// With the default options a text that reads as a date becomes a number in whichever column it
// stands, the custom ones included.
TEST(ExcelExporter, SerialNumericWritesDateCells) {
    testing::TempDir dir;
    const auto source = makeDataSource(kColumns, kRows);
    ExcelExporter::writeFile(*source, ExcelOptions{}, dir.file("out.xlsx"));
    const Workbook book(dir.file("out.xlsx"));

    EXPECT_THAT(book.sheets, ::testing::MatchesRegex("<sheet name=\"Sheet1\" [^>]*/>"));
    EXPECT_EQ(book.rowCount, 4u);
    // Header: display names, or the key itself; text cells in the General format.
    for (const auto& [ref, text] : std::map<std::string, std::string>{
             {"A1", "Event Name"}, {"B1", "Start Date/Time"}, {"C1", "x-raw"}, {"D1", "x-custom"}}) {
        EXPECT_TRUE(book.cells.at(ref).isText) << ref;
        EXPECT_EQ(book.cells.at(ref).value, text);
        EXPECT_EQ(book.formatOf(ref), 0) << ref;
    }
    // Dates: serial days since 1899-12-30 in the format "m/d/yy h:mm"; zoned texts as their UTC fields.
    const std::map<std::string, double> dates = {
        {"B2", 45366.0 + 9.5 / 24},
        {"C2", 45366.0 + 9.5 / 24},
        {"D2", 45657.0},
        {"B3", 45366.0},
        {"C3", 45366.0 + 7.5 / 24},
        {"D3", 45657.0},
    };
    // Serial 45366 is 15 March 2024 and 45657 is 31 December 2024. The fraction is the time of
    // day: 09:30 is 9.5 / 24, and C3, 09:30 at +02:00, is 07:30 UTC and so 7.5 / 24. D2 and D3
    // write the same day month first and day first.
    for (const auto& [ref, serial] : dates) {
        ASSERT_TRUE(book.cells.count(ref)) << ref;
        EXPECT_FALSE(book.cells.at(ref).isText) << ref;
        // A billionth of a day is less than a tenth of a millisecond, so the tolerance only
        // absorbs rounding.
        EXPECT_NEAR(std::stod(book.cells.at(ref).value), serial, 1e-9) << ref;
        EXPECT_EQ(book.formatOf(ref), 22) << ref;
    }
    EXPECT_EQ(book.cells.at("B3").value, "45366");  // midnight is a whole number
    // Texts that are no dates, and a date before the worksheet calendar begins, stay text.
    for (const auto& [ref, text] : std::map<std::string, std::string>{{"A2", "Stand-up"},
                                                                      {"A3", "1:30"},
                                                                      {"B4", "2024/12/31"},
                                                                      {"C4", "1899-12-31 10:00"},
                                                                      {"D4", "Yes"}}) {
        EXPECT_TRUE(book.cells.at(ref).isText) << ref;
        EXPECT_EQ(book.cells.at(ref).value, text) << ref;
    }
    EXPECT_FALSE(book.cells.count("A4"));  // an empty text leaves the cell empty
}

TEST(ExcelExporter, OtherRepresentationsWriteIsoTexts) {
    testing::TempDir dir;
    const auto source = makeDataSource(kColumns, kRows);
    ExcelExporter::writeFile(*source, ExcelOptions{DateRepresentation::Iso8601}, dir.file("out.xlsx"));
    const Workbook book(dir.file("out.xlsx"));
    // D2 was "12/31/2024" and gains a midnight time, C3 is moved from +02:00 to UTC, and B4 fits
    // no date pattern and passes through unchanged.
    for (const auto& [ref, text] : std::map<std::string, std::string>{{"B2", "2024-03-15 09:30"},
                                                                      {"C2", "2024-03-15 09:30"},
                                                                      {"D2", "2024-12-31 00:00"},
                                                                      {"C3", "2024-03-15 07:30"},
                                                                      {"C4", "1899-12-31 10:00"},
                                                                      {"B4", "2024/12/31"}}) {
        EXPECT_TRUE(book.cells.at(ref).isText) << ref;
        EXPECT_EQ(book.cells.at(ref).value, text) << ref;
        EXPECT_EQ(book.formatOf(ref), 0) << ref;
    }
}

struct DateCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must not occur twice.
    std::string name;
    std::string text;
    // Empty where the text must not be taken for a date.
    std::optional<CivilDateTime> date;
};

class CellDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(CellDate, ReadsIsoThenStrictPatterns) {
    EXPECT_EQ(readCellDate(GetParam().text), GetParam().date);
}

// Month first wins when both orders are possible: 03/05/2024 is 5 March, while 13/05/2024 has no
// month 13 and is read as 13 May. An offset is applied before the fields are taken, so 01:30 at
// +02:00 on 15 March becomes 23:30 on 14 March. 02/30/2024 fails in both orders, as there is
// neither a 30 February nor a month 30.
INSTANTIATE_TEST_SUITE_P(
    Texts, CellDate,
    ::testing::Values(
        DateCase{"IsoMinutes", " 2024-03-15 09:30 ", CivilDateTime{2024, 3, 15, 9, 30}},
        DateCase{"IsoFractionDropped", "2024-03-15 09:30:05.250", CivilDateTime{2024, 3, 15, 9, 30, 5}},
        DateCase{"BasicDate", "20240315", CivilDateTime{2024, 3, 15}},
        DateCase{"UtcFieldsOfOffset", "2024-03-15T01:30:00+02:00", CivilDateTime{2024, 3, 14, 23, 30}},
        DateCase{"MonthFirst", "03/05/2024", CivilDateTime{2024, 3, 5}},
        DateCase{"ShortFields", "3/5/2024", CivilDateTime{2024, 3, 5}},
        DateCase{"DayFirstWhenMonthFails", "13/05/2024", CivilDateTime{2024, 5, 13}},
        DateCase{"DashedMonthFirst", "12-31-2024", CivilDateTime{2024, 12, 31}},
        DateCase{"DashedDayFirst", "31-12-2024", CivilDateTime{2024, 12, 31}},
        DateCase{"NoSuchDay", "02/30/2024", std::nullopt},
        DateCase{"YearFirstSlashes", "2024/12/31", std::nullopt},
        DateCase{"TooManyDigits", "12/31/20245", std::nullopt},
        DateCase{"MixedSeparators", "12/31-2024", std::nullopt},
        DateCase{"Elapsed", "1:30:00.000000", std::nullopt}, DateCase{"Number", "42", std::nullopt},
        DateCase{"Empty", "  ", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(CellDates, IsoTextPadsAndDropsSecondsAndEarlyDatesStayText) {
    // Seconds are cut, not rounded: 07:08:59 stays 07:08.
    EXPECT_EQ(iso8601Minutes({2024, 3, 5, 7, 8, 59}), "2024-03-05 07:08");
    EXPECT_EQ(iso8601Minutes({987, 12, 31, 23, 0}), "0987-12-31 23:00");
    // The text has the month-first form, but the day lies before worksheet dates begin, so the
    // cell gets no date and keeps the text as it was.
    EXPECT_FALSE(workbookCell("12/31/1899").date);
    EXPECT_EQ(workbookCell("12/31/1899").text, "12/31/1899");
}

// A cell longer than a workbook cell can hold would be dropped by the library; the export fails instead
// and leaves nothing behind.
// Texts a reader would refuse or change: characters XML cannot hold, a literal escape, and formulas, which a
// workbook stores as plain text (never as a formula to run).
TEST(ExcelExporter, CellsReadBackAsWritten) {
    testing::TempDir dir;
    // The explicit length of 7 keeps the bytes after the NUL, where a plain literal would end. The
    // second text holds U+FFFE and U+FFFF, which XML 1.0 does not allow.
    const auto source = makeDataSource({"summary"}, {{std::string("nul\0cut", 7)},
                                                     {"x\xEF\xBF\xBEy\xEF\xBF\xBF"},
                                                     {"ctl\x01\x1F"},
                                                     {"_x0041_ and _X0041_ and _x00G1_"},
                                                     {"=1+2"}});
    ExcelExporter::writeFile(*source, ExcelOptions{}, dir.file("out.xlsx"));
    const std::string quoted = "'" + dir.file("out.xlsx") + "'";
    // The echo runs only if xmllint succeeds, and 2>&1 brings its complaints into the compared
    // output, so a failure shows the reason.
    EXPECT_EQ(
        testing::commandOutput("unzip -p " + quoted +
                               " xl/worksheets/sheet1.xml | xmllint --noout - 2>&1 && echo well-formed"),
        "well-formed\n");
    const Workbook book(dir.file("out.xlsx"));
    // Each forbidden character is replaced by one U+FFFD. The literal is split because a hex
    // escape takes in all hex digits after it, and the "c" of "cut" is one.
    EXPECT_EQ(book.cells.at("A2").value,
              "nul\xEF\xBF\xBD"
              "cut");
    EXPECT_EQ(book.cells.at("A3").value, "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(book.cells.at("A4").value, "ctl\xEF\xBF\xBD\xEF\xBF\xBD");
    // A reader would turn _x0041_ into "A", so its first underscore is written as the escape
    // _x005F_. The other two are no escapes, having a capital X and a G that is no hex digit, and
    // stay as they are.
    EXPECT_EQ(book.cells.at("A5").value, "_x005F_x0041_ and _X0041_ and _x00G1_");
    EXPECT_TRUE(book.cells.at("A6").isText);
    EXPECT_EQ(book.cells.at("A6").value, "=1+2");
    // A formula would be stored in an f element.
    EXPECT_EQ(testing::commandOutput("unzip -p " + quoted + " xl/worksheets/sheet1.xml").find("<f>"),
              std::string::npos);
}

// A full disk (here: a file size limit) is told once, in the export's own words; the library's own report
// must not reach standard error.
TEST(ExcelExporter, WriteFailureIsReportedOnlyByTheExport) {
    testing::TempDir dir;
    std::vector<std::vector<std::string>> rows;
    // Many differing texts, so that even the compressed file grows past the 2048 bytes allowed
    // below.
    for (int i = 0; i < 2000; ++i)
        rows.push_back({"event " + std::to_string(i * 7919) + std::string(40, 'a' + i % 26)});
    const auto source = makeDataSource({"summary"}, rows);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG, "File too large", instead
        // of killing the child.
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::dup2(ends[1], STDERR_FILENO);
        // The verdict travels as the exit status. _exit runs no destructors, so the child leaves
        // the directory to the parent, which still has to look into it.
        const ExportResult result = ExcelExporter::exportFile(*source, ExcelOptions{}, dir.file("out.xlsx"));
        ::_exit(!result.error ? 1 : result.error->ends_with(": File too large") ? 0 : 2);
    }
    ::close(ends[1]);
    // The parent has closed its own write end by now; otherwise the read loop would wait forever
    // for the end of the pipe. Reading before waitpid also keeps a child with much to print from
    // blocking on a full pipe.
    std::string printed;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // False if a signal ended the child, in which case the exit status below means nothing.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // 1: written after all, 2: another reason
    EXPECT_EQ(printed, "");
    // Neither a partial workbook nor a temporary file may remain.
    EXPECT_TRUE(dir.entries().empty());
}

// Cells are cut at 32767 UTF-16 code units, never inside a surrogate pair, and end with "…" within the limit;
// the workbook reads back with exactly the limit in the cell.
TEST(ExcelExporter, OverlongCellsAreCutToTheLimit) {
    std::string emoji;
    for (int i = 0; i < 20000; ++i) emoji += "\xF0\x9F\x93\x85";  // U+1F4C5, two UTF-16 units
    // The ellipsis takes one unit, which leaves 32766 for the text: 16383 emoji of two units each,
    // or 32766 times "x".
    std::string kept;
    for (int i = 0; i < 16383; ++i) kept += "\xF0\x9F\x93\x85";
    const std::string ellipsis = "\xE2\x80\xA6";
    testing::TempDir dir;
    const auto source =
        makeDataSource({"summary", "description"}, {{"a", std::string(40000, 'x')}, {"b", emoji}});
    const ExportResult result =
        ExcelExporter::exportFile(*source, ExcelOptions{DateRepresentation::Iso8601}, dir.file("out.xlsx"));
    ASSERT_TRUE(result.written()) << *result.error;
    // Rows are counted as in the sheet, with the header as row 1, and the column goes by its
    // display name.
    EXPECT_EQ(result.notice,
              "2 cells were cut to the 32767 characters a workbook cell holds (the first in row 2, column "
              "\"Description\"); CSV and JSON keep the full text.");
    const std::string sheet =
        testing::commandOutput("unzip -p '" + dir.file("out.xlsx") + "' xl/worksheets/sheet1.xml");
    // The angle brackets on both sides pin the whole content of the cell, so a longer or shorter
    // text would not be found.
    EXPECT_NE(sheet.find(">" + std::string(32766, 'x') + ellipsis + "<"), std::string::npos);
    EXPECT_NE(sheet.find(">" + kept + ellipsis + "<"), std::string::npos);
    EXPECT_THAT(dir.entries(), ::testing::ElementsAre("out.xlsx"));
}

TEST(ExcelExporter, HoursAreNumberCellsWhateverTheProcessLocale) {
    auto records = std::make_shared<std::vector<EventRecord>>();
    // The end is 5,400,000,000 microseconds after the start, which is 5400 seconds or 1.5 hours.
    records->push_back(testing::RecordBuilder()
                           .text("summary", "a")
                           .dateTime("dtstart", 0)
                           .dateTime("dtend", 5'400'000'000)
                           .build());
    records->push_back(testing::RecordBuilder().text("summary", "no end").dateTime("dtstart", 0).build());
    std::vector<GridRow> shown;
    // The rows are made from pointers into records, so this must come after the last push_back,
    // which may move the elements.
    for (const EventRecord& r : *records) shown.emplace_back(&r);
    // No record has a duration_hours entry; the value is worked out from dtstart and dtend.
    const GridRows rows(std::make_shared<std::vector<GridRow>>(shown),
                        {FieldKey::intern("summary"), FieldKey::intern("duration_hours")}, true, {records});
    // A comma-decimal C locale must not cut "1.5" to 1.
    testing::TempDir dir;
    ExportResult result;
    {
        // The locale holds for the whole process, so the block limits it to the export; result is
        // declared outside to be checked afterwards.
        const testing::ProcessLocale german("de_DE.UTF-8");
        ASSERT_TRUE(german.available()) << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
        result = ExcelExporter::exportFile(rows, ExcelOptions{}, dir.file("out.xlsx"));
    }
    ASSERT_TRUE(result.written()) << *result.error;
    const Workbook book(dir.file("out.xlsx"));
    EXPECT_FALSE(book.cells.at("B2").isText);
    EXPECT_EQ(book.cells.at("B2").value, "1.5");
    EXPECT_EQ(book.cells.count("B3"), 0u);  // no end, no hours
}

}  // namespace
}  // namespace zentrova
