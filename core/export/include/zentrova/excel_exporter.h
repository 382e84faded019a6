#pragma once

#include <string>

#include "zentrova/export_error.h"
#include "zentrova/export_options.h"
#include "zentrova/grid_rows.h"
#include "zentrova/summary_table.h"

namespace zentrova {

// Writes the grid's rows as a workbook with one worksheet, "Sheet1": a header row of display names, then one
// row per grid row. Cell texts that read as dates (cell_dates.h) become date-time cells (serial numeric
// dates) or "yyyy-MM-dd HH:mm" texts (ISO 8601).
class ExcelExporter {
public:
    // The most rows a worksheet holds below its header row.
    static constexpr size_t kMaxDataRows = 1'048'575;

    // Generates and writes the workbook (replacing the file atomically); never throws.
    static ExportResult exportFile(const GridRows& dataSource, const ExcelOptions& options,
                                   const std::string& path);
    // The same; throws ExportError.
    // Returns a notice for the reader when cells longer than a workbook cell holds were cut, else empty.
    // Rows are formatted and written `blockRows` at a time.
    static std::string writeFile(const GridRows& dataSource, const ExcelOptions& options,
                                 const std::string& path, size_t blockRows = kExportBlockRows);

    // The same with a second worksheet "Summary" after the rows' sheet: the summary's table and chart as
    // SummaryExporter writes them.
    static ExportResult exportFileWithSummary(const GridRows& dataSource, const ExcelOptions& options,
                                              const SummaryTable& summary, const std::string& path);
    static std::string writeFileWithSummary(const GridRows& dataSource, const ExcelOptions& options,
                                            const SummaryTable& summary, const std::string& path,
                                            size_t blockRows = kExportBlockRows);

private:
    static std::string _write(const GridRows& dataSource, const ExcelOptions& options,
                              const std::string& path, size_t blockRows, const SummaryTable* summary);
};

}  // namespace zentrova
