#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/byte_source.h"
#include "zentrova/event_record.h"
#include "zentrova/ics_parser.h"

namespace zentrova {

// What the file import needs from its surroundings besides a Worker (which runs the parses) and Feedback.
// The Qt app reads files and links; tests read texts they hold; the command-line tool also standard input.

// One source of an import, as the screen chose it (the file dialog, a drop, the command line's arguments).
struct PickedFile {
    std::string name;  // as the file dialog reports it
    std::string path;
};

class FileReader {
public:
    virtual ~FileReader() = default;
    // The file's bytes, read front to back as the parse goes; nullptr with `error` set when the file cannot
    // be opened. Called on the worker.
    virtual std::unique_ptr<ByteSource> open(const std::string& path, std::string& error) = 0;
};

// What a parse job hands back: the records, or the reason the file could not be read or parsed.
struct ParsedFile {
    std::vector<EventRecord> records;
    std::string error;        // empty when the file was read and parsed
    bool readFailed = false;  // the error is the reader's: the file could not be read at all
    bool repaired = false;    // the file was not valid UTF-8; invalid bytes became U+FFFD
    // How the bytes were read: "UTF-8", "UTF-16", "Windows-1252 (not valid UTF-8)", ...
    std::string encoding = "UTF-8";
    bool notUtf8 = false;          // neither valid UTF-8 nor marked as UTF-16 or UTF-32
    IcsParser::FileReport report;  // what the parse counted (so far, when it failed)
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
    std::vector<std::string> repairedFiles;  // names of files that were not valid UTF-8 (decoded with U+FFFD)
    std::vector<std::string> emptyFiles;     // paths of files that were read but hold no event
    // Files that were not valid UTF-8, with how they were read (ParsedFile::encoding).
    std::vector<FileImportFailure> notUtf8Files;
};

}  // namespace zentrova
