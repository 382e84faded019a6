#pragma once

#include <cstddef>

#include "zentrova/home_screen_state.h"

namespace zentrova::bench {

// A main screen holding the generated web-calendar export of `events` events, imported the way a file import
// leaves it: records appended, calendars registered and selected, fields known and the common fields
// selected, then rebuilt. Built once per size and process and kept, so several benchmarks share one parse.
HomeScreenState& importedWorkspace(size_t events);

}  // namespace zentrova::bench
