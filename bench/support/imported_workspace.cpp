/*
 * Turns a calendar file into a WorkSession on the first request for its path and hands back the
 * same object afterwards. The size overload only maps an event count to a path, so both overloads
 * share one cache.
 */
#include "imported_workspace.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_data.h"
#include "zentrova/import_ports.h"
#include "zentrova/log.h"
#include "zentrova/posix_file_reader.h"

namespace zentrova::bench {

WorkSession& importedWorkspace(const std::string& path) {
    static std::map<std::string, std::unique_ptr<WorkSession>> cache;
    // Indexing inserts a null pointer for an unseen path, which marks it as not built yet.
    auto& slot = cache[path];
    if (slot) return *slot;
    // Imports and rebuilds log lines; keep the benchmark's table readable.
    setLogSink([](std::string_view) {});
    slot = std::make_unique<WorkSession>();
    PosixFileReader reader;
    InlineWorker worker;
    slot->workspace().importSources({{std::filesystem::path(path).filename().string(), path}}, reader, worker,
                                    nullptr, nullptr, nullptr);
    slot->rebuild();
    return *slot;
}

WorkSession& importedWorkspace(size_t events) {
    return importedWorkspace(calendarPath(IcsGenerator::Style::Google, events));
}

}  // namespace zentrova::bench
