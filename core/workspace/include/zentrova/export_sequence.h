#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zentrova/export_error.h"
#include "zentrova/export_options.h"

namespace zentrova {

class GridRows;
class ExportContext;
class Feedback;
class Worker;

// The steps every writer's export goes through, with the dialogs around them: no rows -> "No Data"; the save
// dialog; progress; a pause; generating and writing the file; closing the progress; success or error. Each
// format has one row of texts and the work that writes its file.
struct ExportSequence {
    ExportFormat format;
    std::string_view dialogTitle;
    std::string_view suggestedName;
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
    void run(ExportContext& context, Feedback& feedback, Worker& worker, const ExportSettings& settings,
             std::shared_ptr<const GridRows> rows, std::function<void()> onDone) const;

    // Writes a file to a chosen path; runs on the worker and owns what it writes.
    using WriteJob = std::function<ExportResult(const std::string& path)>;
    // The same steps and dialogs for another file made of the rows (a summary of them, a workbook with a
    // summary sheet): `write` does the work instead of writeFile, and `suggested` names the file in the save
    // dialog when it is not empty.
    void runWriting(ExportContext& context, Feedback& feedback, Worker& worker,
                    std::shared_ptr<const GridRows> rows, std::string_view suggested, WriteJob write,
                    std::function<void()> onDone) const;
};

}  // namespace zentrova
