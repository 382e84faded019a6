#pragma once

#include <cstdint>
#include <optional>

namespace zentrova {

// Hands memory the allocator keeps free back to the system, so that dropping a large table shows in the
// program's resident memory, not only in the allocator's counters.
void returnFreeMemory();

// The bytes this process can still take before the system runs short: what the kernel counts as available
// (free memory and caches it can drop), less where the process's control group allows less. nullopt when
// the system does not say.
std::optional<uint64_t> availableMemory();

}  // namespace zentrova
