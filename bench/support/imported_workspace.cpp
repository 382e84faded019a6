#include "imported_workspace.h"

#include <map>
#include <memory>

#include "bench_data.h"
#include "zentrova/ics_parser.h"
#include "zentrova/log.h"

namespace zentrova::bench {

HomeScreenState& importedWorkspace(size_t events) {
    static std::map<size_t, std::unique_ptr<HomeScreenState>> cache;
    auto& slot = cache[events];
    if (slot) return *slot;
    // Each rebuild logs a line; keep the benchmark's table readable.
    setLogSink([](std::string_view) {});
    slot = std::make_unique<HomeScreenState>();
    HomeLogic& logic = slot->logic();
    logic.importedEvents =
        IcsParser().parse(readWholeFile(calendarPath(IcsGenerator::Style::Google, events)));
    logic._updateCalendarsFromEvents();
    slot->rebuild();  // makes the new fields known
    logic.setOnlyCommonFields();
    slot->rebuild();
    return *slot;
}

}  // namespace zentrova::bench
