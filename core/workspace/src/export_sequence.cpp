#include "zentrova/export_sequence.h"

#include <optional>
#include <utility>

#include "zentrova/csv_exporter.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/export_context.h"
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
    ExportSettings settings;  // as they were when the export started
    ExportContext* context;
    std::shared_ptr<const GridRows> rows;
    std::function<void()> onDone;
    std::string path;
    ExportResult result;

    void finish() {
        if (onDone) onDone();
    }

    void report() {
        ExportContext& c = *context;
        if (!result.written()) {
            if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
            c.closeTopDialog();
            Workspace::showExportErrorDialog(c, *result.error);
            return finish();
        }
        if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
        c.closeTopDialog();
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

void ExportSequence::run(ExportContext& context, const ExportSettings& settings,
                         std::shared_ptr<const GridRows> rows, std::function<void()> onDone) const {
    if (!rows || rows->rowCount() == 0) {
        Workspace::showNoDataDialog(context);
        if (onDone) onDone();
        return;
    }
    const std::optional<std::string> path = context.saveFilePath(dialogTitle, suggestedName);
    if (!path || path->empty() || !context.isScreenShown()) {
        if (onDone) onDone();
        return;
    }

    auto running = std::make_shared<RunningExport>(
        RunningExport{*this, settings, &context, std::move(rows), std::move(onDone), *path, {}});
    Workspace::showExportProgressionDialog(context, progressMessage);
    context.pause(pauseMilliseconds, [running] {
        running->context->startWork(
            [running] {
                running->result =
                    running->sequence.writeFile(*running->rows, running->settings, running->path);
            },
            [running] { running->report(); });
    });
}

}  // namespace zentrova
