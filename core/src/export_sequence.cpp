/*
 * Runs an export from start to finish: it checks for rows, asks for a path, shows progress, runs
 * the supplied writing callback and reports the outcome. The path and the failure text are the
 * only state carried between the steps.
 */
#include "zentrova/export_sequence.h"

#include <exception>
#include <new>
#include <optional>

#include "zentrova/dynamic_event_data_source.h"
#include "zentrova/export_context.h"
#include "zentrova/home_logic.h"

namespace zentrova {

void ExportSequence::run(ExportContext& context, const DynamicEventDataSource& dataSource,
                         const HomeLogic& logic) const {
    if (dataSource.rowCount() == 0) {
        logic.showNoDataDialog(context);
        return;
    }
    const std::optional<std::string> path = context.saveFilePath(dialogTitle, suggestedName);
    if (!path || path->empty() || !context.isScreenShown()) return;

    logic.showExportProgressionDialog(context, progressMessage);
    context.pause(pauseMilliseconds);

    // The work may run on a worker thread, so no exception crosses it: the failure comes back as its text.
    std::optional<std::string> failure;
    // failure is a local captured by reference and read right after this call, so runWork has to
    // finish the work before it returns.
    context.runWork([&] {
        try {
            writeFile(*path);
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so its handler must come first or e.what()
            // would replace this text.
            failure = "Not enough memory to generate the file.";
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unknown error.";
        }
    });

    if (failure) {
        if (checksScreenAfterWriting && !context.isScreenShown()) return;
        context.closeTopDialog();
        logic.showExportErrorDialog(context, *failure);
        return;
    }
    if (checksScreenAfterWriting && !context.isScreenShown()) return;
    context.closeTopDialog();
    if (checksScreenAfterWriting && !context.isScreenShown()) return;
    logic.showExportSuccessDialog(context, *path);
}

}  // namespace zentrova
