// The summary's writers: the table as CSV, JSON and a workbook with a chart, and the summary sheet beside
// rows.
#include "zentrova/summary_exporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "export_test_support.h"
#include "zentrova/excel_exporter.h"

namespace zentrova {
namespace {

using testing::commandOutput;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

// Week by calendar, as the builder makes it: totals that count an overlap once, and a note.
SummaryTable weekByCalendar() {
    SummaryTable t;
    t.options.groupBy = SummaryDimension::Week;
    t.options.thenBy = SummaryDimension::Calendar;
    t.rowDimensionLabel = "Week";
    t.columnDimensionLabel = "Calendar";
    t.rowLabels = {"2026-W02", "2026-W03"};
    t.columnLabels = {"Home", "=Work\x01"};  // a label a spreadsheet would run, and a control character
    t.values = {1, 5.125, 0.5, 0};
    t.rowTotals = {5, 0.5};
    t.columnTotals = {1.5, 5.125};
    t.grandTotal = 5.5;
    t.totalsAreSums = false;
    t.notes = {"Totals count each event and each overlapping hour once."};
    return t;
}

SummaryTable eventsByAttendee() {
    SummaryTable t;
    t.options.groupBy = SummaryDimension::Attendee;
    t.options.measure = SummaryMeasure::Events;
    t.rowDimensionLabel = "Attendee";
    t.columnDimensionLabel = "Events";
    t.rowLabels = {"Jane Doe <jane@x>", "(no attendees)"};
    t.columnLabels = {"Events"};
    t.values = {3, 1};
    t.rowTotals = {3, 1};
    t.columnTotals = {4};
    t.grandTotal = 4;
    return t;
}

TEST(SummaryCsv, NumbersUnquotedHoursWithTwoDecimals) {
    CsvOptions options;
    EXPECT_EQ(SummaryExporter::generateCsv(weekByCalendar(), options),
              "\"Week\",\"Home\",\"'=Work\x01\",\"Total\"\n"
              "\"2026-W02\",1.00,5.13,5.00\n"
              "\"2026-W03\",0.50,0.00,0.50\n"
              "\"Total\",1.50,5.13,5.50");
    options.alwaysQuote = false;
    options.delimiter = CsvDelimiter::Semicolon;
    options.lineTerminator = LineTerminator::CrLf;
    // One dimension has its total row too: the cells need not add up to it.
    EXPECT_EQ(SummaryExporter::generateCsv(eventsByAttendee(), options),
              "Attendee;Events\r\nJane Doe <jane@x>;3\r\n(no attendees);1\r\nTotal;4");
}

// The options of rows apply to a summary: the spreadsheet preset of a comma locale (mark, semicolons, decimal
// comma), and a decimal comma between commas, quoted. Counts keep no decimals to write with a comma.
TEST(SummaryCsv, ThePresetsMarkAndDecimalComma) {
    TempDir dir;
    SummaryTable hours = weekByCalendar();
    hours.options.thenBy.reset();
    hours.columnLabels = {"Hours"};
    hours.values = {5.5, 0.5};
    hours.rowTotals = {5.5, 0.5};
    hours.columnTotals = {5.5};
    ExportSettings settings;
    settings.csv = spreadsheetCsvOptions("de_DE.UTF-8");
    ASSERT_TRUE(SummaryExporter::exportFile(hours, settings, dir.file("s.csv")).written());
    EXPECT_EQ(testing::readBytes(dir.file("s.csv")),
              "\xEF\xBB\xBF\"Week\";\"Hours\"\r\n\"2026-W02\";5,50\r\n\"2026-W03\";0,50\r\n\"Total\";5,50");
    CsvOptions comma;
    comma.decimalComma = true;
    EXPECT_EQ(SummaryExporter::generateCsv(hours, comma),
              "\"Week\",\"Hours\"\n\"2026-W02\",\"5,50\"\n\"2026-W03\",\"0,50\"\n\"Total\",\"5,50\"");
    EXPECT_EQ(SummaryExporter::generateCsv(eventsByAttendee(), comma),
              "\"Attendee\",\"Events\"\n\"Jane Doe <jane@x>\",3\n\"(no attendees)\",1\n\"Total\",4");
}

TEST(SummaryCsv, AnEncodingThatLacksACharacterWritesNothing) {
    TempDir dir;
    SummaryTable table = eventsByAttendee();
    table.rowLabels[0] = "Jos\xC3\xA9";
    ExportSettings settings;
    settings.csv.encoding = TextEncoding::Ascii;
    const ExportResult result = SummaryExporter::exportFile(table, settings, dir.file("s.csv"));
    ASSERT_FALSE(result.written());
    EXPECT_THAT(*result.error, HasSubstr("Contains invalid characters."));
    EXPECT_TRUE(dir.entries().empty());
}

TEST(SummaryJson, NumbersAsNumbersAndTheNotes) {
    JsonOptions options;
    options.style = JsonStyle::Minify;
    EXPECT_EQ(SummaryExporter::generateJson(weekByCalendar(), options),
              "{\"groupBy\":\"Week\",\"thenBy\":\"Calendar\",\"measure\":\"Hours\","
              "\"columns\":[\"Home\",\"=Work\\u0001\"],"
              "\"rows\":[{\"label\":\"2026-W02\",\"values\":[1.0,5.13],\"total\":5.0},"
              "{\"label\":\"2026-W03\",\"values\":[0.5,0.0],\"total\":0.5}],"
              "\"totals\":{\"values\":[1.5,5.13],\"total\":5.5},"
              "\"notes\":[\"Totals count each event and each overlapping hour once.\"]}");
    EXPECT_EQ(SummaryExporter::generateJson(eventsByAttendee(), options),
              "{\"groupBy\":\"Attendee\",\"thenBy\":null,\"measure\":\"Events\",\"columns\":[\"Events\"],"
              "\"rows\":[{\"label\":\"Jane Doe <jane@x>\",\"values\":[3],\"total\":3},"
              "{\"label\":\"(no attendees)\",\"values\":[1],\"total\":1}],"
              "\"totals\":{\"values\":[4],\"total\":4},\"notes\":[]}");
}

std::string part(const std::string& workbook, const std::string& name) {
    return commandOutput("unzip -p '" + workbook + "' " + name);
}

TEST(SummaryWorkbook, NumberCellsAndANativeChartOnTheSameSheet) {
    TempDir dir;
    const std::string path = dir.file("summary.xlsx");
    ExportSettings settings;
    settings.format = ExportFormat::Excel;
    ASSERT_TRUE(SummaryExporter::exportFile(weekByCalendar(), settings, path).written());

    EXPECT_THAT(part(path, "xl/workbook.xml"), HasSubstr("<sheet name=\"Summary\" sheetId=\"1\""));
    const std::string sheet = part(path, "xl/worksheets/sheet1.xml");
    // Real numbers (no rounding in the cell; the format shows two decimals), labels cleaned for the sheet.
    EXPECT_THAT(sheet, HasSubstr("<c r=\"C2\" s=\"2\"><v>5.125</v></c>"));
    EXPECT_THAT(sheet, HasSubstr("<c r=\"D4\" s=\"3\"><v>5.5</v></c>"));
    const std::string texts = part(path, "xl/sharedStrings.xml");
    EXPECT_THAT(texts, HasSubstr("=Work\xEF\xBF\xBD"));
    EXPECT_THAT(texts, HasSubstr("Totals count each event"));
    EXPECT_THAT(sheet, HasSubstr("<drawing r:id=\"rId1\"/>"));
    EXPECT_THAT(part(path, "xl/styles.xml"), HasSubstr("formatCode=\"0.00\""));
    // Columns over time, stacked by calendar, one series per calendar from the table's cells.
    const std::string chart = part(path, "xl/charts/chart1.xml");
    EXPECT_THAT(chart, HasSubstr("<c:barDir val=\"col\"/>"));
    EXPECT_THAT(chart, HasSubstr("<c:grouping val=\"stacked\"/>"));
    EXPECT_THAT(chart, HasSubstr("<c:f>Summary!$B$2:$B$3</c:f>"));
    EXPECT_THAT(chart, HasSubstr("<c:f>Summary!$C$2:$C$3</c:f>"));
    EXPECT_THAT(chart, HasSubstr("<c:f>Summary!$A$2:$A$3</c:f>"));
    EXPECT_THAT(
        commandOutput("unzip -p '" + path + "' xl/worksheets/sheet1.xml | xmllint --noout - 2>&1 && echo ok"),
        "ok\n");

    // The value axis starts at zero, whatever the smallest bar.
    EXPECT_THAT(chart, HasSubstr("<c:min val=\"0\"/>"));

    // Groups that are no periods: horizontal bars, whole-number cells; the total row under one column too,
    // left out of the chart.
    ASSERT_TRUE(SummaryExporter::exportFile(eventsByAttendee(), settings, path).written());
    EXPECT_THAT(part(path, "xl/charts/chart1.xml"), HasSubstr("<c:barDir val=\"bar\"/>"));
    EXPECT_THAT(part(path, "xl/charts/chart1.xml"), HasSubstr("<c:f>Summary!$B$2:$B$3</c:f>"));
    EXPECT_THAT(part(path, "xl/worksheets/sheet1.xml"), HasSubstr("<c r=\"B4\" s=\"3\"><v>4</v></c>"));
    EXPECT_THAT(part(path, "xl/styles.xml"), Not(HasSubstr("formatCode=\"0.00\"")));
}

TEST(SummaryWorkbook, SummarySheetBesideTheRows) {
    TempDir dir;
    const std::string path = dir.file("rows.xlsx");
    const auto rows = testing::makeDataSource({"summary"}, {{"Standup"}, {"Review"}});
    const ExportResult result = ExcelExporter::exportFileWithSummary(*rows, {}, weekByCalendar(), path);
    ASSERT_TRUE(result.written()) << *result.error;
    const std::string book = part(path, "xl/workbook.xml");
    EXPECT_THAT(book, HasSubstr("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "<sheet name=\"Summary\" sheetId=\"2\" r:id=\"rId2\"/>"));
    EXPECT_THAT(part(path, "xl/worksheets/sheet1.xml"), HasSubstr("Review"));
    EXPECT_THAT(part(path, "xl/worksheets/sheet2.xml"), HasSubstr("2026-W03"));
    EXPECT_THAT(part(path, "xl/charts/chart1.xml"), HasSubstr("Summary!$B$2:$B$3"));
}

}  // namespace
}  // namespace zentrova
