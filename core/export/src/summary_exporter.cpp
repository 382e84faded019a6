/*
 * Writes a finished summary table as CSV, JSON or an Excel workbook, chosen by the settings'
 * format. The totals are taken from the table as they are, never summed here. CSV and JSON are
 * first built whole in memory and then written through an atomic file writer, while the workbook
 * goes to a separate function that receives the path itself. Both text formats round in the same
 * way, to two decimals for hours and to whole numbers otherwise, so their figures agree.
 */
#include "zentrova/summary_exporter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "summary_sheet.h"
#include "zentrova/atomic_file_writer.h"
#include "zentrova/csv_cell.h"
#include "zentrova/text_encoder.h"

namespace zentrova {

namespace {

bool inHours(const SummaryTable& table) {
    return table.options.measure == SummaryMeasure::Hours;
}

// Hours with two decimals, counts as whole numbers; "-0.00" never appears. Written without the process
// locale, which may write a decimal comma.
std::string numberText(double value, bool hours) {
    // For hours, 1.256 becomes 125.6, then 126, then 1.26. A value of -0.004 rounds to negative
    // zero, which compares equal to 0 and is therefore replaced by a plain 0.0.
    char buffer[64];
    const double rounded = hours ? std::round(value * 100) / 100 : std::round(value);
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded,
                                            std::chars_format::fixed, hours ? 2 : 0);
    if (error != std::errc()) return hours ? "0.00" : "0";
    return std::string(buffer, end);
}

// Counts go out as integers because RapidJSON writes a whole double with a fraction, 3.0 instead
// of 3. Hours stay JSON numbers without padding, so 2.5 appears as 2.5 here but as 2.50 in the
// CSV.
template <class Writer>
void writeNumber(Writer& writer, double value, bool hours) {
    if (!hours) {
        writer.Int64(static_cast<int64_t>(std::llround(value)));
        return;
    }
    const double rounded = std::round(value * 100) / 100;
    writer.Double(rounded == 0 ? 0.0 : rounded);
}

template <class Writer>
void writeString(Writer& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Row labels and row totals are read by the same index as the values, so both need at least
// rowCount() entries. The order of "columns" is also the order inside every "values" array, which
// is how a reader matches a number to its label.
template <class Writer>
void writeTable(Writer& writer, const SummaryTable& table) {
    const bool hours = inHours(table);
    const bool pivot = table.hasSecondDimension();
    writer.StartObject();
    writer.Key("groupBy");
    writeString(writer, table.rowDimensionLabel);
    writer.Key("thenBy");
    // "thenBy" is present even with one dimension, as null, so the set of keys doesn't depend on
    // the table's shape.
    if (pivot) {
        writeString(writer, table.columnDimensionLabel);
    } else {
        writer.Null();
    }
    writer.Key("measure");
    writeString(writer, summaryMeasureLabel(table.options.measure));
    writer.Key("columns");
    writer.StartArray();
    for (const std::string& label : table.columnLabels) writeString(writer, label);
    writer.EndArray();
    writer.Key("rows");
    writer.StartArray();
    for (size_t r = 0; r < table.rowCount(); ++r) {
        writer.StartObject();
        writer.Key("label");
        writeString(writer, table.rowLabels[r]);
        writer.Key("values");
        writer.StartArray();
        for (size_t c = 0; c < table.columnCount(); ++c) writeNumber(writer, table.value(r, c), hours);
        writer.EndArray();
        // Written with one dimension too, unlike the CSV, which has a total column only for a
        // pivot.
        writer.Key("total");
        writeNumber(writer, table.rowTotals[r], hours);
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("totals");
    writer.StartObject();
    writer.Key("values");
    writer.StartArray();
    for (double total : table.columnTotals) writeNumber(writer, total, hours);
    writer.EndArray();
    writer.Key("total");
    writeNumber(writer, table.grandTotal, hours);
    writer.EndObject();
    writer.Key("notes");
    writer.StartArray();
    for (const std::string& note : table.notes) writeString(writer, note);
    writer.EndArray();
    writer.EndObject();
}

// The encoded file, with the byte-order mark the options ask for (UTF-16 brings its own).
std::string csvBytes(const SummaryTable& table, const CsvOptions& options) {
    std::string bytes = encodeText(SummaryExporter::generateCsv(table, options), options.encoding);
    // Inserted after encoding because these are raw UTF-8 bytes, not text to be converted. For
    // other encodings the option has no effect here.
    if (options.byteOrderMark && options.encoding == TextEncoding::Utf8) bytes.insert(0, "\xEF\xBB\xBF");
    return bytes;
}

}  // namespace

ExportResult SummaryExporter::exportFile(const SummaryTable& table, const ExportSettings& settings,
                                         const std::string& path) {
    return captureExport([&] { writeFile(table, settings, path); });
}

// Lets exceptions through; exportFile is the variant that wraps the call in captureExport and
// returns a result. In the CSV and JSON cases the commit comes last, so a failure while generating
// or writing leaves it undone.
void SummaryExporter::writeFile(const SummaryTable& table, const ExportSettings& settings,
                                const std::string& path) {
    switch (settings.format) {
        case ExportFormat::Excel:
            writeExcelFile(table, path);
            return;
        case ExportFormat::Json: {
            AtomicFileWriter file(path);
            file.write(generateJson(table, settings.json));
            file.commit();
            return;
        }
        case ExportFormat::Csv: {
            // Encoded whole before the target is touched: a character the encoding lacks writes nothing.
            const std::string bytes = csvBytes(table, settings.csv);
            AtomicFileWriter file(path);
            file.write(bytes);
            file.commit();
            return;
        }
    }
}

// Builds a header row, one row per table row and a closing total row, as text not yet encoded. The
// terminator goes in front of each row after the header, so the text doesn't end with one. The
// table's notes appear only in the JSON, not here.
std::string SummaryExporter::generateCsv(const SummaryTable& table, const CsvOptions& options) {
    // A delimiter that isn't in the table of choices falls back to a comma; the terminator below
    // falls back to "\n" in the same way.
    const std::string_view delimiter = [&] {
        for (const auto& choice : kDelimiterChoices) {
            if (choice.value == options.delimiter) return choice.text;
        }
        return std::string_view(",");
    }();
    const std::string_view terminator = [&] {
        for (const auto& choice : kLineTerminatorChoices) {
            if (choice.value == options.lineTerminator) return choice.bytes;
        }
        return std::string_view("\n");
    }();
    const bool hours = inHours(table);
    const bool pivot = table.hasSecondDimension();
    std::string out;
    auto cell = [&](std::string_view text, bool first) {
        if (!first) out += delimiter;
        out += csvCell(text, options);
    };
    // Always puts the delimiter first, so a row must be opened by a label cell. Numbers bypass
    // csvCell, which is why quoting is handled here: with a decimal comma, 1.5 hours gives ;1,50
    // between semicolons and ,"1,50" between commas. Counts have no decimal point to replace.
    auto number = [&](double value) {
        out += delimiter;
        std::string text = numberText(value, hours);
        if (hours && options.decimalComma) {
            std::replace(text.begin(), text.end(), '.', ',');
            // Between commas the number is quoted, else it would read as two fields.
            if (delimiter == ",") text = "\"" + text + "\"";
        }
        out += text;
    };
    cell(table.rowDimensionLabel, true);
    for (const std::string& label : table.columnLabels) cell(label, false);
    // The same pivot test guards the header, the rows and the total row; the three must agree or
    // the columns would shift.
    if (pivot) cell(SummaryTable::kTotalLabel, false);
    for (size_t r = 0; r < table.rowCount(); ++r) {
        out += terminator;
        cell(table.rowLabels[r], true);
        for (size_t c = 0; c < table.columnCount(); ++c) number(table.value(r, c));
        if (pivot) number(table.rowTotals[r]);
    }
    // The total row with one dimension too: the cells need not add up to it.
    out += terminator;
    cell(SummaryTable::kTotalLabel, true);
    for (double total : table.columnTotals) number(total);
    if (pivot) number(table.grandTotal);
    return out;
}

// Only the style is taken from the options. The two branches differ in the writer's type alone, so
// compact and indented output carry the same content.
std::string SummaryExporter::generateJson(const SummaryTable& table, const JsonOptions& options) {
    rapidjson::StringBuffer buffer;
    if (options.style == JsonStyle::Minify) {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writeTable(writer, table);
    } else {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        writeTable(writer, table);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

void SummaryExporter::writeExcelFile(const SummaryTable& table, const std::string& path) {
    writeSummaryWorkbook(table, path);
}

}  // namespace zentrova
