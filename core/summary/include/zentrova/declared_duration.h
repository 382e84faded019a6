#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zentrova/event_record.h"

namespace zentrova {

// The length an event declares with DURATION instead of an end, in microseconds: from the reader's detail
// when it kept one, else from a "duration" entry that still holds the file's text ("PT1H30M", "P1D").
std::optional<int64_t> declaredDuration(const EventRecord& record);

}  // namespace zentrova
