#pragma once

namespace zentrova {

// Hands memory the allocator keeps free back to the system, so that dropping a large table shows in the
// program's resident memory, not only in the allocator's counters.
void returnFreeMemory();

}  // namespace zentrova
