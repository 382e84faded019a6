#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/event_record.h"

namespace zentrova {

// What the file import needs from its surroundings. The Qt app answers with real dialogs and a worker
// thread (waiting in a local event loop so the spinner keeps moving); tests with fakes; the command-line tool
// with its arguments.

struct PickedFile {
    std::string name;  // as the file dialog reports it
    std::string path;
};

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Several .ics files in the dialog's order; empty when cancelled or nothing was picked.
    virtual std::vector<PickedFile> pickIcsFiles() = 0;
};

class FileReader {
public:
    virtual ~FileReader() = default;
    // The whole file's bytes; nullopt with `error` set when it cannot be read.
    virtual std::optional<std::string> readWholeFile(const std::string& path, std::string& error) = 0;
};

class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;
    // Runs `parse` on a worker that shares nothing with the caller and returns its records once done.
    virtual std::vector<EventRecord> runParse(std::function<std::vector<EventRecord>()> parse) = 0;
};

// Runs the job on the calling thread: for tests and the command-line tool.
class InlineRunner : public BackgroundRunner {
public:
    std::vector<EventRecord> runParse(std::function<std::vector<EventRecord>()> parse) override { return parse(); }
};

struct FileImportFailure {
    std::string name;
    std::string path;
    std::string reason;
};

struct IcsImportResult {
    size_t filesPicked = 0;
    size_t recordsImported = 0;               // appended to importedEvents, in file and event order
    std::vector<FileImportFailure> failures;  // files that could not be read; the others were imported
    std::vector<std::string> repairedFiles;   // names of files that were not valid UTF-8 (decoded with U+FFFD)
};

}  // namespace zentrova
