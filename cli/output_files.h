#pragma once

// What the run does around the files it writes: no output or report over an input, the report written as
// the table is, and no temporary file left behind by a signal.

#include <optional>
#include <string>

#include "export_command.h"

namespace zentrova::cli {

// An interrupted or cut-off run removes its temporary files, then ends as the signal would have ended it,
// so the caller sees the conventional status (130 for Ctrl-C, 141 for a closed pipe, 143 for SIGTERM).
void removeTemporaryFilesOnSignals();

// The input that the output would overwrite, if any.
std::optional<std::string> inputThatIsOutput(const ExportOptions& o);

// What the report would overwrite: an input file or the table itself. Regular files are compared by device
// and inode, so another name for the same file is caught; a name that does not exist yet only by its text.
std::optional<std::string> fileThatIsReport(const ExportOptions& o);

// Writes the import report as every output is written (a temporary file renamed over a file). A FIFO is
// opened without waiting: one that no program reads fails at once instead of holding the run forever.
bool writeReportFile(const std::string& path, const std::string& json, std::string& error);

}  // namespace zentrova::cli
