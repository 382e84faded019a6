#include "zentrova/summary_exporter.h"

namespace zentrova {

ExportResult SummaryExporter::exportFile(const SummaryTable&, const ExportSettings&, const std::string&) {
    return {};
}
void SummaryExporter::writeFile(const SummaryTable&, const ExportSettings&, const std::string&) {}
std::string SummaryExporter::generateCsv(const SummaryTable&, const CsvOptions&) {
    return {};
}
void SummaryExporter::writeCsvTo(const SummaryTable&, const CsvOptions&, const Sink&) {}
std::string SummaryExporter::generateJson(const SummaryTable&, const JsonOptions&) {
    return {};
}
void SummaryExporter::writeExcelFile(const SummaryTable&, const std::string&) {}

}  // namespace zentrova
