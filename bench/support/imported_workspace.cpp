#include "imported_workspace.h"

#include <filesystem>
#include <map>
#include <memory>

#include "bench_data.h"
#include "zentrova/import_ports.h"
#include "zentrova/log.h"
#include "zentrova/posix_file_reader.h"

namespace zentrova::bench {

namespace {

// The file dialog's answer: always the one generated calendar.
class OneFilePicker : public FilePicker {
public:
    explicit OneFilePicker(std::string path) : _path(std::move(path)) {}
    std::vector<PickedFile> pickIcsFiles() override {
        return {{std::filesystem::path(_path).filename().string(), _path}};
    }

private:
    std::string _path;
};

}  // namespace

WorkspaceView& importedWorkspace(size_t events) {
    static std::map<size_t, std::unique_ptr<WorkspaceView>> cache;
    auto& slot = cache[events];
    if (slot) return *slot;
    // Imports and rebuilds log lines; keep the benchmark's table readable.
    setLogSink([](std::string_view) {});
    slot = std::make_unique<WorkspaceView>();
    OneFilePicker picker(calendarPath(IcsGenerator::Style::Google, events));
    PosixFileReader reader;
    InlineWorker worker;
    slot->workspace().importIcsFile(picker, reader, worker, nullptr, nullptr, nullptr);
    slot->rebuild();
    return *slot;
}

}  // namespace zentrova::bench
