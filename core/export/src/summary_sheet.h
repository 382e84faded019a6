#pragma once

#include <string>

#include "zentrova/summary_table.h"

struct lxw_workbook;

namespace zentrova {

// Adds the worksheet "Summary" to a workbook: the table as number cells and a native chart beside it. Labels
// are made safe for a sheet as row cells are. Throws ExportError when the library fails. Beside the rows'
// writer, whose cell rules it shares.
void addSummarySheet(lxw_workbook* workbook, const SummaryTable& table);

// A workbook holding only the summary sheet, written atomically to `path`; throws ExportError.
void writeSummaryWorkbook(const SummaryTable& table, const std::string& path);

}  // namespace zentrova
