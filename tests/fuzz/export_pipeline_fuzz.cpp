// libFuzzer entry for the whole pipeline: bytes are read as a file import reads them, parsed into records,
// turned into grid rows (every column, formatted or raw), and written as CSV, JSON and a workbook. The JSON
// must parse and the workbook's sheet must be well-formed XML when read back. The rows are also summarised
// (periods by texts, texts by periods) and the summaries written as CSV and JSON.
#include <libxml/parser.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/csv_exporter.h"
#include "zentrova/date_time.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/export_error.h"
#include "zentrova/grid_rows.h"
#include "zentrova/ics_parser.h"
#include "zentrova/json_exporter.h"
#include "zentrova/summary_builder.h"
#include "zentrova/summary_exporter.h"
#include "zentrova/text_util.h"
#include "zip_entry_reader.h"

namespace {

using namespace zentrova;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void checkWorkbook(const GridRows& rows, const std::string& path) {
    try {
        ExcelExporter::writeFile(rows, ExcelOptions{}, path);
    } catch (const ExportError&) {
        return;  // a cell beyond the workbook's limits is refused, with the file untouched
    }
    const std::string workbook = readFile(path);
    // Removed before the next input rather than at exit: libFuzzer ends on an interrupt or a slow input
    // with _Exit, which runs no exit handler.
    std::remove(path.c_str());
    const std::string sheet = fuzzing::zipEntry(workbook, "xl/worksheets/sheet1.xml");
    xmlDocPtr doc = xmlReadMemory(sheet.data(), static_cast<int>(sheet.size()), "sheet1.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!doc) __builtin_trap();
    xmlFreeDoc(doc);
}

// An interrupted run (SIGINT ends libFuzzer with _Exit) leaves the workbook or the writer's hidden temporary
// file of the write it cut short; a later run removes those of processes that are gone.
void removeLeftovers(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const size_t at = name.find("zentrova-fuzz-");
        if (at > 1 || (at == 1 && name[0] != '.')) continue;
        const long pid = std::strtol(name.c_str() + at + std::strlen("zentrova-fuzz-"), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zonePinned = TimeZoneRules::setLocal("Europe/Berlin");
    // tmpfs where there is one: every run flushes the workbook to disk.
    static const std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static const std::string workbook = folder + "/zentrova-fuzz-" + std::to_string(::getpid()) + ".xlsx";
    static const bool swept = (removeLeftovers(folder), true);
    (void)zonePinned;
    (void)swept;
    if (size > 64 * 1024) return 0;  // big inputs only slow the search down

    std::string text(reinterpret_cast<const char*>(data), size);
    decodeUnicodeWithByteOrderMark(text);
    if (!isValidUtf8(text)) text = sanitizeUtf8(text);
    std::vector<EventRecord> records;
    try {
        records = IcsParser().parse(std::move(text));
    } catch (const IcsTooLargeError&) {
        return 0;
    }
    std::vector<EventRecord*> shown;
    std::vector<FieldKey> columns;
    for (EventRecord& record : records) {
        shown.push_back(&record);
        for (const auto& entry : record) {
            if (std::find(columns.begin(), columns.end(), entry.key()) == columns.end())
                columns.push_back(entry.key());
        }
    }
    for (const bool formatted : {true, false}) {
        const GridRows rows(shown, columns, formatted);
        (void)CsvExporter::generate(rows, CsvOptions{});
        const std::string json = JsonExporter::generate(rows, JsonOptions{});
        rapidjson::Document document;
        if (document.Parse(json.data(), json.size()).HasParseError()) __builtin_trap();
        if (!rows.empty()) checkWorkbook(rows, workbook);
    }
    const GridRows rows(shown, columns, true);
    SummaryOptions byWeek;
    byWeek.groupBy = SummaryDimension::Week;
    byWeek.thenBy = SummaryDimension::Category;
    byWeek.allDayHours = 8;
    SummaryOptions byAttendee;
    byAttendee.groupBy = SummaryDimension::Attendee;
    byAttendee.thenBy = SummaryDimension::Day;
    byAttendee.measure = SummaryMeasure::Events;
    byAttendee.overlaps = OverlapRule::Sum;
    for (const SummaryOptions& options : {byWeek, byAttendee}) {
        const SummaryTable table = SummaryBuilder::build(rows, options);
        if (table.values.size() != table.rowCount() * table.columnCount()) __builtin_trap();
        (void)SummaryExporter::generateCsv(table, CsvOptions{});
        const std::string json = SummaryExporter::generateJson(table, JsonOptions{});
        rapidjson::Document document;
        if (document.Parse(json.data(), json.size()).HasParseError()) __builtin_trap();
    }
    return 0;
}
