#pragma once

#include <string>

#include "zentrova/export_error.h"
#include "zentrova/export_options.h"
#include "zentrova/summary_table.h"

namespace zentrova {

// Writes a summary table instead of rows. Every layout has the first dimension's label and groups as the
// first column, then one column per value column, then (with two dimensions) "Total"; a last row "Total"
// (its cells need not be the sums of the column: overlapping time counts once). Notes are not part of the
// table: CSV has none, JSON lists them under "notes", a workbook writes them below the table.
//
// - CSV: numbers unquoted, hours with two decimals ("7.50"), counts as integers; labels follow the CSV
//   options' quoting, formula protection and encoding; the byte-order mark and the decimal comma as for
//   rows (a comma-decimal number between commas is quoted).
// - JSON: {"groupBy": "Week", "thenBy": "Calendar" (null with one dimension), "measure": "Hours",
//   "columns": [labels], "rows": [{"label": ..., "values": [numbers, one per column], "total": number}],
//   "totals": {"values": [column totals], "total": number}, "notes": [texts]}. Labels never become member
//   names (a calendar may be called "Total"); numbers are JSON numbers, hours rounded to two decimals.
// - XLSX: one worksheet "Summary" with the table as number cells (format 0.00 for hours, 0 for counts) and a
//   native chart beside it: columns over time for a period first dimension (stacked by the second), bars of
//   the groups otherwise.
class SummaryExporter {
public:
    // Writes the file in the settings' format (replacing it atomically); never throws.
    static ExportResult exportFile(const SummaryTable& table, const ExportSettings& settings,
                                   const std::string& path);
    // The same; throws ExportError.
    static void writeFile(const SummaryTable& table, const ExportSettings& settings, const std::string& path);

    // CSV text before encoding (lines joined by the terminator, none after the last).
    static std::string generateCsv(const SummaryTable& table, const CsvOptions& options);
    // The JSON document.
    static std::string generateJson(const SummaryTable& table, const JsonOptions& options);
    // The workbook; throws ExportError.
    static void writeExcelFile(const SummaryTable& table, const std::string& path);
};

}  // namespace zentrova
