#pragma once

#include <cstddef>
#include <cstdint>

#include "zentrova/event_record.h"

namespace zentrova {

// At least as many occurrences as RecurrenceExpander::expand() gives the series in [from, to] (instants),
// worked out from its rules alone, without iterating them: what a table of expanded series will need is
// then known before it is built. Never more than RecurrenceExpander::kMaxOccurrences; 0 for a record that is
// not a series.
size_t occurrenceBound(const EventRecord& master, int64_t from, int64_t to);

}  // namespace zentrova
