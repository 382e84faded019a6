/*
 * Takes one export from the empty check to the closing dialog. run() asks for the target path,
 * shows the progress dialog, pauses, then hands the writing to the context's startWork; report()
 * follows with the success or error dialog. What must outlast run() sits in one shared
 * RunningExport. Each path through these steps ends by calling onDone, if one was given.
 */
#include "zentrova/export_sequence.h"

#include <optional>
#include <utility>

#include "zentrova/dynamic_event_data_source.h"
#include "zentrova/export_context.h"
#include "zentrova/home_logic.h"

namespace zentrova {

namespace {

// What the steps after a wait need; shared by the continuations so that it lives as long as the export.
struct RunningExport {
    ExportSequence sequence;
    ExportContext* context;
    std::shared_ptr<const DynamicEventDataSource> rows;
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
            HomeLogic::showExportErrorDialog(c, *result.error);
            return finish();
        }
        if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
        c.closeTopDialog();
        // Asked again because the screen may have gone while the top dialog was being closed.
        if (sequence.checksScreenAfterWriting && !c.isScreenShown()) return finish();
        HomeLogic::showExportSuccessDialog(c, path, result.notice);
        finish();
    }
};

}  // namespace

void ExportSequence::run(ExportContext& context, std::shared_ptr<const DynamicEventDataSource> rows,
                         std::function<void()> onDone) const {
    if (!rows || rows->rowCount() == 0) {
        HomeLogic::showNoDataDialog(context);
        if (onDone) onDone();
        return;
    }
    const std::optional<std::string> path = context.saveFilePath(dialogTitle, suggestedName);
    // A cancelled dialog, an empty path or a vanished screen ends the export without a message.
    if (!path || path->empty() || !context.isScreenShown()) {
        if (onDone) onDone();
        return;
    }

    // The sequence is copied in, since exportToFile calls run() on a temporary.
    auto running = std::make_shared<RunningExport>(
        RunningExport{*this, &context, std::move(rows), std::move(onDone), *path, {}});
    HomeLogic::showExportProgressionDialog(context, progressMessage);
    context.pause(pauseMilliseconds, [running] {
        running->context->startWork(
            [running] { running->result = running->sequence.writeFile(*running->rows, running->path); },
            [running] { running->report(); });
    });
}

}  // namespace zentrova
