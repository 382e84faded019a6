#include "output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zentrova/atomic_file_writer.h"
#include "zentrova/export_error.h"
#include "zentrova/temporary_files.h"

namespace zentrova::cli {

namespace {

// An interrupted or cut-off run removes its temporary files, then ends as the signal would have ended it,
// so the caller sees the conventional status (130 for Ctrl-C, 141 for a closed pipe, 143 for SIGTERM).
void endOnSignal(int signal) {
    TemporaryFiles::removeAllNow();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void removeTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

// The input that the output would overwrite, if any.
std::optional<std::string> inputThatIsOutput(const ExportOptions& o) {
    struct stat out {};
    if (o.output == "-" || ::stat(o.output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return std::nullopt;
    for (const auto& input : o.inputs) {
        struct stat in {};
        if (input == "-" || ::stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) return input;
    }
    return std::nullopt;
}

// What the report would overwrite: an input file or the table itself. Regular files are compared by device
// and inode, so another name for the same file is caught; a name that does not exist yet only by its text.
std::optional<std::string> fileThatIsReport(const ExportOptions& o) {
    if (!o.report || *o.report == "-") return std::nullopt;
    struct stat report {};
    const bool exists = ::stat(o.report->c_str(), &report) == 0;
    if (exists && !S_ISREG(report.st_mode)) return std::nullopt;
    const auto same = [&](const std::string& other) {
        if (other == "-") return false;
        if (!exists) return other == *o.report;
        struct stat st {};
        return ::stat(other.c_str(), &st) == 0 && st.st_dev == report.st_dev && st.st_ino == report.st_ino;
    };
    for (const auto& input : o.inputs)
        if (same(input)) return "the input file \"" + input + "\"";
    if (!o.output.empty() && same(o.output)) return "the output \"" + o.output + "\"";
    return std::nullopt;
}

// Writes the import report as every output is written (a temporary file renamed over a file). A FIFO is
// opened without waiting: one that no program reads fails at once instead of holding the run forever.
bool writeReportFile(const std::string& path, const std::string& json, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = errno == ENXIO ? "no program is reading it" : std::strerror(errno);
            return false;
        }
        // A reader is there: from now on the pipe is written as any other.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::string_view rest = json;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                ::close(fd);
                return false;
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        ::close(fd);
        return true;
    }
    try {
        AtomicFileWriter::writeWhole(path, json);
    } catch (const ExportError& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace zentrova::cli
