#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace zentrova {

// A failure of generating or writing an export file. what() is the reason as the user reads it after
// "Failed to save:".
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of writing one export: written, or the reason it was not.
struct ExportResult {
    std::optional<std::string> error;
    // Something the reader should know about a written file (cells cut to a format's limit); empty if none.
    std::string notice;

    bool written() const { return !error.has_value(); }
};

// Runs a write and turns whatever it throws into the result's reason, so that no exception crosses a worker
// thread or reaches a caller that only wants to know whether the file is there.
ExportResult captureExport(const std::function<void()>& write) noexcept;

}  // namespace zentrova
