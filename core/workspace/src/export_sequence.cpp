/*
 * Carries one export from the empty-data check to the closing dialog, with a table entry per
 * format supplying the texts, the pause and the writer call. The two entry points ask for a path
 * and pack everything later steps need into one shared state object. That object then passes
 * through a pause on the feedback, the write on the worker and the report that ends the export.
 * Whichever way the export ends, the caller's completion callback runs last, if there is one.
 */
#include "zentrova/export_sequence.h"

#include <optional>
#include <utility>

#include "zentrova/csv_exporter.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/export_context.h"
#include "zentrova/feedback.h"
#include "zentrova/grid_rows.h"
#include "zentrova/json_exporter.h"
#include "zentrova/summary_exporter.h"
#include "zentrova/workspace.h"

namespace zentrova {

namespace {

// Entries have static storage, so a pointer from forFormat() and the reference a running export
// keeps stay valid throughout. Lookup goes by the format field, so the order of entries carries no
// meaning. Each writer receives the whole settings and picks its own part.
constexpr ExportSequence kSequences[] = {
    {
        .format = ExportFormat::Csv,
        .dialogTitle = "Save CSV File",
        .suggestedName = "exported_calendar.csv",
        .summarySuggestedName = "calendar_summary.csv",
        .progressMessage = "Generating CSV...",
        .pauseMilliseconds = 0,
        .checksScreenAfterWriting = true,
        .writeFile =
            [](const GridRows& rows, const ExportSettings& settings, const std::string& path) {
                return CsvExporter::exportFile(rows, settings.csv, path);
            },
    },
    {
        .format = ExportFormat::Excel,
        .dialogTitle = "Save Excel File",
        .suggestedName = "exported_calendar.xlsx",
        .summarySuggestedName = "calendar_summary.xlsx",
        .progressMessage = "Generating Excel...\nPlease wait. This may take a while.",
        .pauseMilliseconds = 2000,
        .checksScreenAfterWriting = false,
        .writeFile =
            [](const GridRows& rows, const ExportSettings& settings, const std::string& path) {
                return ExcelExporter::exportFile(rows, settings.excel, path);
            },
    },
    {
        .format = ExportFormat::Json,
        .dialogTitle = "Save JSON File",
        .suggestedName = "exported_calendar.json",
        .summarySuggestedName = "calendar_summary.json",
        .progressMessage = "Generating JSON...",
        .pauseMilliseconds = 0,
        .checksScreenAfterWriting = false,
        .writeFile =
            [](const GridRows& rows, const ExportSettings& settings, const std::string& path) {
                return JsonExporter::exportFile(rows, settings.json, path);
            },
    },
};

}  // namespace

// What the steps after a wait need; shared by the continuations so that it lives as long as the export.
struct RunningExport {
    // A reference, not a copy: the sequence that started the export has to outlive it.
    const ExportSequence& sequence;
    ExportSettings settings;  // as they were when the export started
    Feedback* feedback;
    Worker* worker;
    // Null for a summary-only export, so test summaryOnly before dereferencing.
    std::shared_ptr<const GridRows> rows;
    // Either the extra sheet beside the rows or, with summaryOnly, the whole content; null when
    // neither is wanted.
    std::shared_ptr<const SummaryTable> summary;
    bool summaryOnly = false;
    std::function<void()> onDone;
    std::string path;
    // Filled by the job on the worker and read by report() only after that job has ended.
    ExportResult result;

    void finish() const {
        if (onDone) onDone();
    }

    // Each path ends in exactly one finish(), so the callback runs once whether the write
    // succeeded, failed or lost its screen. The progress display is closed before a result dialog
    // opens.
    void report() {
        Feedback& c = *feedback;
        if (!result.written()) {
            if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
            c.closeProgress();
            Workspace::showExportErrorDialog(c, *result.error);
            return finish();
        }
        if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
        c.closeProgress();
        // Asked again because the screen may have gone while the progress was being closed.
        if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
        Workspace::showExportSuccessDialog(c, path, result.notice);
        finish();
    }
};

// Gives null for a format without a table entry, so callers must check before use.
const ExportSequence* ExportSequence::forFormat(ExportFormat format) {
    for (const ExportSequence& sequence : kSequences) {
        if (sequence.format == format) return &sequence;
    }
    return nullptr;
}

void ExportSequence::run(ExportContext& context, Feedback& feedback, Worker& worker,
                         const ExportSettings& settings, std::shared_ptr<const GridRows> rows,
                         std::function<void()> onDone,
                         std::shared_ptr<const SummaryTable> summarySheet) const {
    if (!rows || rows->rowCount() == 0) {
        Workspace::showNoDataDialog(feedback);
        if (onDone) onDone();
        return;
    }
    const std::optional<std::string> path = context.saveFilePath(dialogTitle, suggestedName);
    // A cancelled dialog, an empty path and a screen that vanished while the dialog was open all
    // end quietly: nothing is written, but the callback still runs.
    if (!path || path->empty() || !feedback.isScreenShown()) {
        if (onDone) onDone();
        return;
    }
    // The job takes the Excel writer whenever a summary accompanies rows. Without this reset, a
    // CSV export given a summary would write a workbook to its .csv path.
    if (format != ExportFormat::Excel) summarySheet.reset();
    // The initializers are positional and must follow the field order of RunningExport.
    _start(std::make_shared<RunningExport>(RunningExport{*this,
                                                         settings,
                                                         &feedback,
                                                         &worker,
                                                         std::move(rows),
                                                         std::move(summarySheet),
                                                         false,
                                                         std::move(onDone),
                                                         *path,
                                                         {}}));
}

void ExportSequence::runSummary(ExportContext& context, Feedback& feedback, Worker& worker,
                                const ExportSettings& settings, std::shared_ptr<const SummaryTable> summary,
                                std::function<void()> onDone) const {
    if (!summary || summary->empty()) {
        Workspace::showNoDataDialog(feedback);
        if (onDone) onDone();
        return;
    }
    const std::optional<std::string> path = context.saveFilePath(dialogTitle, summarySuggestedName);
    if (!path || path->empty() || !feedback.isScreenShown()) {
        if (onDone) onDone();
        return;
    }
    _start(std::make_shared<RunningExport>(RunningExport{*this,
                                                         settings,
                                                         &feedback,
                                                         &worker,
                                                         nullptr,
                                                         std::move(summary),
                                                         true,
                                                         std::move(onDone),
                                                         *path,
                                                         {}}));
}

// Each continuation holds its own shared pointer, which keeps rows, settings and path alive after
// the caller has returned.
void ExportSequence::_start(const std::shared_ptr<RunningExport>& running) {
    Workspace::showExportProgress(*running->feedback, running->sequence.progressMessage);
    // The pause comes between showing the progress and starting the write: 2000 ms for Excel, 0
    // for CSV and JSON.
    running->feedback->pause(running->sequence.pauseMilliseconds, [running] {
        running->worker->run(
            [running] {
                RunningExport& r = *running;
                if (r.summaryOnly) {
                    // Works on a copy so that the format comes from the sequence being run, even
                    // if the user's settings name another one.
                    ExportSettings settings = r.settings;
                    settings.format = r.sequence.format;
                    r.result = SummaryExporter::exportFile(*r.summary, settings, r.path);
                } else if (r.summary) {
                    r.result =
                        ExcelExporter::exportFileWithSummary(*r.rows, r.settings.excel, *r.summary, r.path);
                } else {
                    r.result = r.sequence.writeFile(*r.rows, r.settings, r.path);
                }
            },
            [running] { running->report(); });
    });
}

}  // namespace zentrova
