#include "zentrova/export_sequence.h"

#include <optional>
#include <utility>

#include "zentrova/csv_exporter.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/export_context.h"
#include "zentrova/feedback.h"
#include "zentrova/grid_rows.h"
#include "zentrova/json_exporter.h"
#include "zentrova/workspace.h"

namespace zentrova {

namespace {

constexpr ExportSequence kSequences[] = {
    {
        .format = ExportFormat::Csv,
        .dialogTitle = "Save CSV File",
        .suggestedName = "exported_calendar.csv",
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
        .progressMessage = "Generating JSON...",
        .pauseMilliseconds = 0,
        .checksScreenAfterWriting = false,
        .writeFile =
            [](const GridRows& rows, const ExportSettings& settings, const std::string& path) {
                return JsonExporter::exportFile(rows, settings.json, path);
            },
    },
};

// What the steps after a wait need; shared by the continuations so that it lives as long as the export.
struct RunningExport {
    const ExportSequence& sequence;
    ExportSequence::WriteJob write;  // holds the rows and the settings as they were when the export started
    Feedback* feedback;
    Worker* worker;
    std::function<void()> onDone;
    std::string path;
    ExportResult result;

    void finish() {
        if (onDone) onDone();
    }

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
        if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
        Workspace::showExportSuccessDialog(c, path, result.notice);
        finish();
    }
};

}  // namespace

const ExportSequence* ExportSequence::forFormat(ExportFormat format) {
    for (const ExportSequence& sequence : kSequences) {
        if (sequence.format == format) return &sequence;
    }
    return nullptr;
}

void ExportSequence::run(ExportContext& context, Feedback& feedback, Worker& worker,
                         const ExportSettings& settings, std::shared_ptr<const GridRows> rows,
                         std::function<void()> onDone) const {
    WriteJob write;
    if (rows) {
        write = [this, settings, rows](const std::string& path) { return writeFile(*rows, settings, path); };
    }
    runWriting(context, feedback, worker, std::move(rows), {}, std::move(write), std::move(onDone));
}

void ExportSequence::runWriting(ExportContext& context, Feedback& feedback, Worker& worker,
                                std::shared_ptr<const GridRows> rows, std::string_view suggested,
                                WriteJob write, std::function<void()> onDone) const {
    if (!rows || rows->rowCount() == 0) {
        Workspace::showNoDataDialog(feedback);
        if (onDone) onDone();
        return;
    }
    const std::optional<std::string> path =
        context.saveFilePath(dialogTitle, suggested.empty() ? suggestedName : suggested);
    if (!path || path->empty() || !feedback.isScreenShown()) {
        if (onDone) onDone();
        return;
    }

    auto running = std::make_shared<RunningExport>(
        RunningExport{*this, std::move(write), &feedback, &worker, std::move(onDone), *path, {}});
    Workspace::showExportProgressionDialog(feedback, progressMessage);
    feedback.pause(pauseMilliseconds, [running] {
        running->worker->run([running] { running->result = running->write(running->path); },
                             [running] { running->report(); });
    });
}

}  // namespace zentrova
