#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zentrova/date_time.h"
#include "zentrova/export_error.h"
#include "zentrova/export_options.h"
#include "zentrova/grid_rows.h"

namespace zentrova {

// Writes the grid's rows as a workbook with one worksheet, "Sheet1": a header row of display names, then one
// row per grid row. Cell texts that read as dates become date-time cells (serial numeric dates) or
// "yyyy-MM-dd HH:mm" texts (ISO 8601).
class ExcelExporter {
public:
    // A cell as written: a date-time when `date` is set, else the text.
    struct CellValue {
        std::optional<CivilDateTime> date;
        std::string_view text;
    };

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

    // The date a cell text reads as (seconds kept, fractions dropped), else nullopt.
    static std::optional<CivilDateTime> _tryParseDate(std::string_view text);
    // A date-time cell when the text reads as a date a worksheet can hold, otherwise a text cell.
    static CellValue _makeDateCellValue(std::string_view text);
    // "yyyy-MM-dd HH:mm".
    static std::string _makeIso8601String(const CivilDateTime& dateTime);
};

}  // namespace zentrova
