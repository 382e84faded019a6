#pragma once

// The ports the pipeline talks through, answered on the console: the file dialog's list from the command
// line, the readers of files and links, and the import's and export's dialogs on standard error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/export_context.h"
#include "zentrova/feedback.h"
#include "zentrova/import_ports.h"
#include "zentrova/quiet_feedback.h"

namespace zentrova::cli {

// The sources named on the command line, as a file dialog would return them, in the order given; "-" is
// standard input.
std::vector<PickedFile> argumentSources(const std::vector<std::string>& paths);

// Files through the file reader, links (already checked) through the link reader.
class InputReader : public FileReader {
public:
    InputReader(FileReader& files, FileReader& links) : _files(files), _links(links) {}
    std::unique_ptr<ByteSource> open(const std::string& path, std::string& error) override;

private:
    FileReader& _files;
    FileReader& _links;
};

// The export's dialogs, told on standard error where a user needs to know; the save dialog answers with -o.
class CommandLineContext : public ExportContext, public QuietFeedback {
public:
    CommandLineContext(std::string path, bool progress) : _path(std::move(path)), _progress(progress) {}
    std::optional<std::string> saveFilePath(std::string_view, std::string_view) override { return _path; }
    void showProgress(std::string_view, std::string_view body, ProgressBody) override;
    void showDialog(const FeedbackDialog& dialog) override;

    static std::string oneLine(std::string text);

    bool succeeded = false;
    bool noData = false;
    std::optional<std::string> error;

private:
    std::string _path;
    bool _progress;
};

// The calendar import's dialogs without a screen: only an error is worth telling.
class CommandLineImportFeedback : public QuietFeedback {
public:
    void showDialog(const FeedbackDialog& dialog) override;
    bool failed = false;
};

}  // namespace zentrova::cli
