#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zentrova {

class DynamicEventDataSource;
class ExportContext;
class HomeLogic;

// The steps every writer's export goes through, with the dialogs around them: no rows -> "No Data"; the save
// dialog; progress; a pause; generating and writing the file; closing the progress; success or error. Each
// writer supplies its texts and the work that writes the file (which throws on failure).
struct ExportSequence {
    std::string_view dialogTitle;
    std::string_view suggestedName;
    std::string_view progressMessage;
    int pauseMilliseconds = 0;
    // The CSV writer stops silently when the screen has gone away while it wrote.
    bool checksScreenAfterWriting = false;
    std::function<void(const std::string& path)> writeFile;

    void run(ExportContext& context, const DynamicEventDataSource& dataSource, const HomeLogic& logic) const;
};

}  // namespace zentrova
