/*
 * Answers the import and export pipeline from the command line instead of a window. Arguments
 * become picked files, InputReader opens each through the reader for links or for files, and the
 * feedback classes write to standard error and keep the outcome in public members. ExportRun reads
 * those afterwards to choose the exit status.
 */
#include "console_ports.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "zentrova/link_address.h"

namespace zentrova::cli {

std::vector<PickedFile> argumentSources(const std::vector<std::string>& paths) {
    std::vector<PickedFile> files;
    for (const auto& p : paths) {
        if (p == "-") {
            files.push_back({"stdin", "/dev/stdin"});
        } else if (looksLikeLink(p)) {
            std::string error;
            // A link that cannot be normalized is kept as typed, and the error text is dropped
            // here.
            const std::string url = normalizeLink(p, error).value_or(p);
            files.push_back({linkName(url), url});
        } else {
            files.push_back({std::filesystem::path(p).filename().string(), p});
        }
    }
    return files;
}

std::unique_ptr<ByteSource> InputReader::open(const std::string& path, std::string& error) {
    // Uses the same test as argumentSources().
    return (looksLikeLink(path) ? _links : _files).open(path, error);
}

void CommandLineContext::showProgress(std::string_view, std::string_view body, ProgressBody) {
    if (_progress) std::cerr << oneLine(std::string(body)) << std::endl;
}

void CommandLineContext::showDialog(const FeedbackDialog& dialog) {
    switch (dialog.kind) {
        case FeedbackDialog::Kind::Success:
            succeeded = true;
            if (!dialog.notice.empty()) std::cerr << "zentrova-export: " << dialog.notice << std::endl;
            break;
        case FeedbackDialog::Kind::Error:
            error = dialog.content;
            break;
        case FeedbackDialog::Kind::Notice:  // the only one an export shows: no rows
            noData = true;
            break;
    }
}

std::string CommandLineContext::oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void CommandLineImportFeedback::showDialog(const FeedbackDialog& dialog) {
    // Other kinds leave failed unset, so the run goes on.
    if (dialog.kind != FeedbackDialog::Kind::Error) return;
    std::cerr << "zentrova-export: " << dialog.content << "\n";
    failed = true;
}

}  // namespace zentrova::cli
