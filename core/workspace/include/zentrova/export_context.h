#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

// What only an export needs from the screen (or from the command-line tool, or a test); its progress and
// dialogs go through Feedback and its file work through a Worker, like the imports'.
class ExportContext {
public:
    virtual ~ExportContext() = default;
    // The file save dialog; nullopt or an empty text when cancelled.
    virtual std::optional<std::string> saveFilePath(std::string_view dialogTitle,
                                                    std::string_view suggestedName) = 0;
};

}  // namespace zentrova
