#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zentrova/export_error.h"
#include "zentrova/export_options.h"

namespace zentrova {

class GridRows;
struct SummaryTable;
class ExportContext;
class Feedback;
class Worker;
struct RunningExport;

// The steps every writer's export goes through, with the dialogs around them: no rows -> "No Data"; the save
// dialog; progress; a pause; generating and writing the file; closing the progress; success or error. Each
// format has one row of texts and the work that writes its file.
struct ExportSequence {
    ExportFormat format;
    std::string_view dialogTitle;
    std::string_view suggestedName;
    std::string_view summarySuggestedName;
    std::string_view progressMessage;
    int pauseMilliseconds = 0;
    // The CSV export stops silently when the screen has gone away while it wrote.
    bool checksScreenAfterWriting = false;
    // Writes the rows to the path with the format's settings; runs on the worker.
    ExportResult (*writeFile)(const GridRows& rows, const ExportSettings& settings,
                              const std::string& path) = nullptr;

    // The row of a format; nullptr for a format no writer writes.
    static const ExportSequence* forFormat(ExportFormat format);

    // Returns as soon as the sequence waits (pause, work); `onDone` is called on the caller's thread when the
    // last dialog has been shown or the export stopped. The ports must outlive the sequence; the rows and a
    // copy of the settings are kept alive by the sequence itself.
    // A summary sheet is written beside the rows by the workbook writer; the other formats ignore it.
    void run(ExportContext& context, Feedback& feedback, Worker& worker, const ExportSettings& settings,
             std::shared_ptr<const GridRows> rows, std::function<void()> onDone,
             std::shared_ptr<const SummaryTable> summarySheet = nullptr) const;
    // The same steps for a summary instead of rows ("No Data" when it has no groups).
    void runSummary(ExportContext& context, Feedback& feedback, Worker& worker,
                    const ExportSettings& settings, std::shared_ptr<const SummaryTable> summary,
                    std::function<void()> onDone) const;

private:
    static void _start(const std::shared_ptr<RunningExport>& running);
};

}  // namespace zentrova
