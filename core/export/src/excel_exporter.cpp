#include "zentrova/excel_exporter.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "summary_sheet.h"
#include "zentrova/atomic_file_writer.h"
#include "zentrova/c_locale_scope.h"
#include "zentrova/cell_dates.h"
#include "zentrova/computed_columns.h"
#include "zentrova/export_error.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/grid_rows.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

constexpr std::string_view kGenerationFailed = "Exception: Error generating Excel file bytes.";
// Cells hold at most this many characters.
constexpr size_t kMaxCellCharacters = 32'767;
constexpr size_t kMaxColumns = 16'384;
// The built-in number format "m/d/yy h:mm".
constexpr uint8_t kDateTimeFormat = 22;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text[at..] reads as an escape "_xHHHH_", which readers of the sheet turn into one character.
bool looksLikeEscape(std::string_view text, size_t at) {
    if (at + 7 > text.size() || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (size_t i = at + 2; i < at + 6; ++i) {
        if (!isHexDigit(text[i])) return false;
    }
    return true;
}

// The text as a sheet can hold it: characters XML 1.0 cannot hold (controls other than tab and line breaks,
// U+FFFE, U+FFFF) become U+FFFD, and a literal "_xHHHH_" has its "_" escaped so that it reads back as
// written. Returns `text` itself when nothing needs to change, which is nearly always.
std::string_view sheetText(std::string_view text, std::string& scratch) {
    const auto needsWork = [&](size_t i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
        if (c == '_') return looksLikeEscape(text, i);
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        return c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
    };
    size_t i = 0;
    while (i < text.size() && !needsWork(i)) ++i;
    if (i == text.size()) return text;
    scratch.assign(text.substr(0, i));
    for (; i < text.size(); ++i) {
        if (!needsWork(i)) {
            scratch += text[i];
        } else if (text[i] == '_') {
            scratch += "_x005F_";
        } else {
            scratch += "\xEF\xBF\xBD";
            if (static_cast<unsigned char>(text[i]) == 0xEF) i += 2;
        }
    }
    return scratch;
}

// libxlsxwriter reports a failure on standard error as well as in its result; the export's own message says
// the same in the user's terms, so the library's lines are kept off standard error while the workbook is
// packed (where a full disk shows). Standard error belongs to the whole process, hence the lock.
class QuietStandardError {
public:
    QuietStandardError() : _lock(mutex()) {
        std::fflush(stderr);
        _saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (_saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (_saved < 0) return;
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> _lock;
    int _saved = -1;
};

// A text longer than a workbook cell holds (counted in UTF-16 code units, as spreadsheet programs count) is
// cut to the limit, between characters, and ends with "…" so that the reader sees it was cut. Returns the
// text unchanged when it fits.
std::string_view fitToCell(std::string_view text, std::string& scratch, bool& cut) {
    cut = false;
    if (text.size() <= kMaxCellCharacters) return text;  // bytes bound the UTF-16 length from above
    const auto units = [](unsigned char lead) -> size_t {
        return lead >= 0xF0 ? 2 : (lead & 0xC0) == 0x80 ? 0 : 1;
    };
    size_t total = 0;
    for (char c : text) total += units(static_cast<unsigned char>(c));
    if (total <= kMaxCellCharacters) return text;
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…", one UTF-16 unit
    size_t used = 0;
    size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        size_t length = 1;
        while (end + length < text.size() && (static_cast<unsigned char>(text[end + length]) & 0xC0) == 0x80)
            ++length;
        if (used + units(lead) + 1 > kMaxCellCharacters) break;
        used += units(lead);
        end += length;
    }
    scratch.assign(text.substr(0, end));
    scratch += kEllipsis;
    cut = true;
    return scratch;
}

// The whole text as a number with a '.', whatever the process's locale says.
bool readNumber(std::string_view text, double& number) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

class Workbook {
public:
    Workbook(const std::string& path, const std::string& scratchFolder, bool zip64)
        : _scratch(scratchFolder) {
        lxw_workbook_options options{};
        // Rows go to a scratch file as they are written, so memory stays flat however many rows there are.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = _scratch.data();
        options.use_zip64 = zip64 ? LXW_TRUE : LXW_FALSE;
        _workbook = workbook_new_opt(path.c_str(), &options);
        if (!_workbook) throw ExportError(std::string(kGenerationFailed));
        _sheet = workbook_add_worksheet(_workbook, nullptr);  // "Sheet1"
        _dateFormat = workbook_add_format(_workbook);
        if (!_sheet || !_dateFormat) throw ExportError(std::string(kGenerationFailed));
        format_set_num_format_index(_dateFormat, kDateTimeFormat);
    }
    ~Workbook() {
        if (_workbook) lxw_workbook_free(_workbook);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Sets `cut` when the text was cut to fit a cell. The limit applies to the escaped text, which is what
    // the library counts.
    lxw_error writeText(lxw_row_t row, lxw_col_t col, std::string_view text, bool& cut) {
        text = fitToCell(sheetText(text, _cleanText), _fittedText, cut);
        _scratchText.assign(text);  // the library wants terminated strings
        return worksheet_write_string(_sheet, row, col, _scratchText.c_str(), nullptr);
    }
    lxw_error writeNumber(lxw_row_t row, lxw_col_t col, double number) {
        return worksheet_write_number(_sheet, row, col, number, nullptr);
    }
    lxw_error writeDateTime(lxw_row_t row, lxw_col_t col, const CivilDateTime& d) {
        lxw_datetime value{static_cast<int>(d.year),     d.month, d.day, d.hour, d.minute,
                           static_cast<double>(d.second)};
        return worksheet_write_datetime(_sheet, row, col, &value, _dateFormat);
    }
    lxw_workbook* handle() const { return _workbook; }
    // The library never checks its writes to the scratch file that holds the rows, so a full disk would give
    // a well-formed workbook with rows missing: the file's own error flag is the only trace.
    bool rowsLost() const {
        FILE* rows = _sheet->optimize_tmpfile;
        return rows && (std::fflush(rows) != 0 || std::ferror(rows));
    }
    // Writes the file; the workbook is gone afterwards whatever the outcome.
    lxw_error close() {
        lxw_workbook* workbook = _workbook;
        _workbook = nullptr;
        const QuietStandardError quiet;
        return workbook_close(workbook);
    }

private:
    // Everything the library prints (numbers, dates, the chart's XML) is printed while this thread is in "C".
    CLocaleScope _cLocale;
    std::string _scratch;
    std::string _scratchText;
    std::string _cleanText;
    std::string _fittedText;
    lxw_workbook* _workbook = nullptr;
    lxw_worksheet* _sheet = nullptr;
    lxw_format* _dateFormat = nullptr;
};

// A chart holds at most this many series (one per value column).
constexpr size_t kMaxChartSeries = 255;
constexpr const char* kSummarySheet = "Summary";

// A summary's labels come from event texts: they are cleaned and cut like row cells.
lxw_error writeSummaryText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::string_view text,
                           lxw_format* format = nullptr) {
    std::string clean;
    std::string fitted;
    bool cut = false;
    const std::string terminated(fitToCell(sheetText(text, clean), fitted, cut));
    return worksheet_write_string(sheet, row, col, terminated.c_str(), format);
}

void fillSummarySheet(lxw_workbook* workbook, lxw_worksheet* sheet, const SummaryTable& table) {
    const auto fail = [] { throw ExportError(std::string(kGenerationFailed)); };
    const size_t rows = table.rowCount();
    const size_t columns = table.columnCount();
    const bool pivot = table.hasSecondDimension();
    if (rows + 3 + table.notes.size() > ExcelExporter::kMaxDataRows || columns + 2 > kMaxColumns) {
        throw ExportError("The summary has more rows or columns than a worksheet holds.");
    }
    const bool hours = table.options.measure == SummaryMeasure::Hours;
    lxw_format* number = workbook_add_format(workbook);
    lxw_format* bold = workbook_add_format(workbook);
    lxw_format* boldNumber = workbook_add_format(workbook);
    if (!number || !bold || !boldNumber) fail();
    format_set_num_format(number, hours ? "0.00" : "0");
    format_set_num_format(boldNumber, hours ? "0.00" : "0");
    format_set_bold(bold);
    format_set_bold(boldNumber);

    // Header row, one row per group, with two dimensions a total column and a total row.
    lxw_error e = writeSummaryText(sheet, 0, 0, table.rowDimensionLabel, bold);
    for (size_t c = 0; c < columns && !e; ++c)
        e = writeSummaryText(sheet, 0, static_cast<lxw_col_t>(c + 1), table.columnLabels[c], bold);
    if (pivot && !e)
        e = writeSummaryText(sheet, 0, static_cast<lxw_col_t>(columns + 1), SummaryTable::kTotalLabel, bold);
    for (size_t r = 0; r < rows && !e; ++r) {
        const auto sheetRow = static_cast<lxw_row_t>(r + 1);
        e = writeSummaryText(sheet, sheetRow, 0, table.rowLabels[r]);
        for (size_t c = 0; c < columns && !e; ++c)
            e = worksheet_write_number(sheet, sheetRow, static_cast<lxw_col_t>(c + 1), table.value(r, c),
                                       number);
        if (pivot && !e)
            e = worksheet_write_number(sheet, sheetRow, static_cast<lxw_col_t>(columns + 1),
                                       table.rowTotals[r], boldNumber);
    }
    lxw_row_t next = static_cast<lxw_row_t>(rows + 1);
    // The total row also under one column: its cells need not add up (overlapping time counts once), so a
    // sum the reader makes would be wrong.
    if (!e) {
        e = writeSummaryText(sheet, next, 0, SummaryTable::kTotalLabel, bold);
        for (size_t c = 0; c < columns && !e; ++c)
            e = worksheet_write_number(sheet, next, static_cast<lxw_col_t>(c + 1), table.columnTotals[c],
                                       boldNumber);
        if (pivot && !e)
            e = worksheet_write_number(sheet, next, static_cast<lxw_col_t>(columns + 1), table.grandTotal,
                                       boldNumber);
        ++next;
    }
    ++next;  // a blank row before the notes
    for (const std::string& note : table.notes) {
        if (e) break;
        e = writeSummaryText(sheet, next++, 0, note);
    }
    if (!e && columns > kMaxChartSeries) {
        e = writeSummaryText(sheet, next++, 0,
                             "The chart shows the first " + std::to_string(kMaxChartSeries) + " of the " +
                                 std::to_string(columns) + " columns.");
    }
    if (e) fail();
    if (!e) e = worksheet_set_column(sheet, 0, 0, 28, nullptr);
    if (!e) e = worksheet_set_column(sheet, 1, static_cast<lxw_col_t>(columns + 1), 14, nullptr);
    if (e) fail();
    // Printed (or turned into a PDF), the table and its chart share a landscape page width.
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    if (rows == 0) return;

    // Bars over time for periods, stacked by the second dimension; horizontal bars of the groups otherwise.
    const bool overTime = isPeriodDimension(table.options.groupBy);
    uint8_t type = overTime ? LXW_CHART_COLUMN : LXW_CHART_BAR;
    if (pivot) type = overTime ? LXW_CHART_COLUMN_STACKED : LXW_CHART_BAR_STACKED;
    lxw_chart* chart = workbook_add_chart(workbook, type);
    if (!chart) fail();
    const size_t seriesCount = std::min(columns, kMaxChartSeries);
    const auto lastRow = static_cast<lxw_row_t>(rows);
    for (size_t c = 0; c < seriesCount; ++c) {
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        if (!series) fail();
        const auto col = static_cast<lxw_col_t>(c + 1);
        chart_series_set_categories(series, kSummarySheet, 1, 0, lastRow, 0);
        chart_series_set_values(series, kSummarySheet, 1, col, lastRow, col);
        chart_series_set_name_range(series, kSummarySheet, 0, col);
    }
    const std::string title = std::string(summaryMeasureLabel(table.options.measure)) + " by " +
                              table.rowDimensionLabel +
                              (pivot ? " and " + table.columnDimensionLabel : std::string());
    chart_title_set_name(chart, title.c_str());
    lxw_chart_axis* valueAxis = overTime ? chart->y_axis : chart->x_axis;
    lxw_chart_axis* groupAxis = overTime ? chart->x_axis : chart->y_axis;
    chart_axis_set_name(valueAxis, std::string(summaryMeasureLabel(table.options.measure)).c_str());
    chart_axis_set_num_format(valueAxis, hours ? "0.00" : "0");
    // Bars measured from zero: a spreadsheet's own choice may start the axis near the smallest value.
    chart_axis_set_min(valueAxis, 0);
    // The first group on top, as in the table.
    if (!overTime) chart_axis_set_reverse(groupAxis);
    if (!pivot) chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);

    lxw_chart_options placement{};
    placement.x_offset = 10;
    placement.y_offset = 10;
    // Room for the groups: a bar or a column needs about 20 points.
    const double scale = std::clamp(static_cast<double>(rows) / 14.0, 1.0, 8.0);
    placement.x_scale = overTime ? std::max(1.5, scale) : 1.5;
    placement.y_scale = overTime ? 1.2 : scale;
    if (worksheet_insert_chart_opt(sheet, 0, static_cast<lxw_col_t>(columns + (pivot ? 3 : 2)), chart,
                                   &placement) != LXW_NO_ERROR)
        fail();
}

}  // namespace

// ---- Export ---------------------------------------------------------------------------------------------

ExportResult ExcelExporter::exportFile(const GridRows& dataSource, const ExcelOptions& options,
                                       const std::string& path) {
    std::string notice;
    ExportResult result = captureExport([&] { notice = writeFile(dataSource, options, path); });
    if (result.written()) result.notice = std::move(notice);
    return result;
}

std::string ExcelExporter::writeFile(const GridRows& dataSource, const ExcelOptions& options,
                                     const std::string& path, size_t blockRows) {
    return _write(dataSource, options, path, blockRows, nullptr);
}

std::string ExcelExporter::_write(const GridRows& dataSource, const ExcelOptions& options,
                                  const std::string& path, size_t blockRows, const SummaryTable* summary) {
    const auto& columns = dataSource.columns();
    const size_t rows = dataSource.rowCount();
    // Beyond these limits the library would drop cells without a word.
    if (rows > kMaxDataRows) {
        throw ExportError("A worksheet holds at most " + std::to_string(kMaxDataRows) +
                          " rows below its header; this export has " + std::to_string(rows) + ".");
    }
    if (columns.size() > kMaxColumns) {
        throw ExportError("A worksheet holds at most " + std::to_string(kMaxColumns) +
                          " columns; this export has " + std::to_string(columns.size()) + ".");
    }
    const bool serial = options.dateRepresentation == DateRepresentation::SerialNumeric;

    // A sheet beyond 4 GB needs the zip format's 64-bit extension; smaller files stay in the plain format
    // every reader knows.
    uint64_t estimate = 0;
    dataSource.forEachBlock(blockRows, [&](const GridRows::Block& block) {
        for (size_t row = block.begin(); row < block.end(); ++row) {
            for (size_t col = 0; col < columns.size(); ++col) estimate += block.cell(row, col).size() + 40;
        }
    });

    AtomicFileWriter file(path);
    file.releaseHandle();
    std::string notice;  // where the first cut cell is, until the count is known
    {
        Workbook workbook(file.temporaryPath(), file.folder(), estimate > (uint64_t{3} << 30));
        // Added now, so the rows' sheet stays the first; each sheet keeps its own scratch file.
        if (summary) addSummarySheet(workbook.handle(), *summary);
        for (size_t col = 0; col < columns.size(); ++col) {
            const std::string_view name = displayName(columns[col]);
            bool cut = false;  // a property name that long is cut like any text
            if (workbook.writeText(0, static_cast<lxw_col_t>(col), name, cut))
                throw ExportError(std::string(kGenerationFailed));
        }
        // Columns of decimal numbers get number cells, so that a sheet can add them up.
        std::vector<bool> numeric;
        numeric.reserve(columns.size());
        for (FieldKey key : columns) numeric.push_back(isNumberColumn(key));
        std::string iso;
        size_t cutCells = 0;
        dataSource.forEachBlock(blockRows, [&](const GridRows::Block& block) {
            for (size_t row = block.begin(); row < block.end(); ++row) {
                const auto sheetRow = static_cast<lxw_row_t>(row + 1);
                for (size_t col = 0; col < columns.size(); ++col) {
                    const std::string_view text = block.cell(row, col);
                    const auto sheetCol = static_cast<lxw_col_t>(col);
                    lxw_error e;
                    bool cut = false;
                    double number = 0;
                    if (numeric[col] && readNumber(text, number)) {
                        e = workbook.writeNumber(sheetRow, sheetCol, number);
                    } else if (serial) {
                        const WorkbookCell value = workbookCell(text);
                        e = value.date ? workbook.writeDateTime(sheetRow, sheetCol, *value.date)
                                       : workbook.writeText(sheetRow, sheetCol, value.text, cut);
                    } else if (const auto date = readCellDate(text)) {
                        iso = iso8601Minutes(*date);
                        e = workbook.writeText(sheetRow, sheetCol, iso, cut);
                    } else {
                        e = workbook.writeText(sheetRow, sheetCol, text, cut);
                    }
                    if (cut && cutCells++ == 0) {
                        notice = " in row " + std::to_string(sheetRow + 1) + ", column \"" +
                                 std::string(displayName(columns[col])) + "\"";
                    }
                    // Texts are cut to fit, rows and columns were checked: only the library itself can fail
                    // here.
                    if (e) throw ExportError(std::string(kGenerationFailed));
                }
            }
        });
        errno = 0;
        if (workbook.rowsLost()) {
            const int error = errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? errno : EIO;
            throw ExportError("Cannot write \"" + file.targetPath() +
                              "\": " + std::system_category().message(error));
        }
        const lxw_error closed = workbook.close();
        if (closed != LXW_NO_ERROR) {
            const int error = errno;
            const bool fileSystem =
                closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_CREATING_TMPFILE ||
                closed == LXW_ERROR_READING_TMPFILE || closed == LXW_ERROR_ZIP_FILE_OPERATION ||
                closed == LXW_ERROR_ZIP_FILE_ADD || closed == LXW_ERROR_ZIP_CLOSE;
            // A full disk or a read-only folder is named as such; anything else is the library's own failure.
            if (fileSystem && error != 0) {
                throw ExportError("Cannot write \"" + file.targetPath() +
                                  "\": " + std::system_category().message(error));
            }
            throw ExportError(std::string(kGenerationFailed));
        }
        if (cutCells != 0) {
            notice = std::to_string(cutCells) + (cutCells == 1 ? " cell was" : " cells were") +
                     " cut to the " + std::to_string(kMaxCellCharacters) +
                     " characters a workbook cell holds (the first" + notice +
                     "); CSV and JSON keep the full text.";
        }
    }
    file.commit();
    return notice;
}

ExportResult ExcelExporter::exportFileWithSummary(const GridRows& dataSource, const ExcelOptions& options,
                                                  const SummaryTable& summary, const std::string& path) {
    std::string notice;
    ExportResult result =
        captureExport([&] { notice = writeFileWithSummary(dataSource, options, summary, path); });
    if (result.written()) result.notice = std::move(notice);
    return result;
}

std::string ExcelExporter::writeFileWithSummary(const GridRows& dataSource, const ExcelOptions& options,
                                                const SummaryTable& summary, const std::string& path,
                                                size_t blockRows) {
    return _write(dataSource, options, path, blockRows, &summary);
}

void addSummarySheet(lxw_workbook* workbook, const SummaryTable& table) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, kSummarySheet);
    if (!sheet) throw ExportError(std::string(kGenerationFailed));
    fillSummarySheet(workbook, sheet, table);
}

void writeSummaryWorkbook(const SummaryTable& table, const std::string& path) {
    const CLocaleScope cLocale;  // the library prints numbers with printf
    AtomicFileWriter file(path);
    file.releaseHandle();
    {
        lxw_workbook_options options{};
        std::string folder = file.folder();
        options.tmpdir = folder.data();
        lxw_workbook* workbook = workbook_new_opt(file.temporaryPath().c_str(), &options);
        if (!workbook) throw ExportError(std::string(kGenerationFailed));
        try {
            addSummarySheet(workbook, table);
        } catch (...) {
            lxw_workbook_free(workbook);
            throw;
        }
        lxw_error closed;
        {
            const QuietStandardError quiet;
            closed = workbook_close(workbook);
        }
        if (closed != LXW_NO_ERROR) {
            const int error = errno;
            if (error != 0 && closed != LXW_ERROR_MEMORY_MALLOC_FAILED) {
                throw ExportError("Cannot write \"" + file.targetPath() +
                                  "\": " + std::system_category().message(error));
            }
            throw ExportError(std::string(kGenerationFailed));
        }
    }
    file.commit();
}

}  // namespace zentrova
