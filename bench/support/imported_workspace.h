#pragma once

#include <cstddef>
#include <string>

#include "zentrova/work_session.h"

namespace zentrova::bench {

// A main screen holding the generated web-calendar export of `events` events, imported through the file
// import (records appended, calendars and fields registered, the common fields selected) and rebuilt. Built
// once per size and process and kept, so several benchmarks share one parse.
WorkSession& importedWorkspace(size_t events);
// The same for the calendar file at `path`.
WorkSession& importedWorkspace(const std::string& path);

}  // namespace zentrova::bench
