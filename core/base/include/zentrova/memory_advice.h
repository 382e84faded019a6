#pragma once

#include <cstddef>

namespace zentrova {

// Asks the kernel to back a large buffer with huge pages before it is first written. Big calendars fill
// hundreds of megabytes at once, and with 4 KiB pages the page faults alone can cost more than parsing
// (on virtual machines especially). Does nothing for small buffers or where the kernel declines.
void adviseHugePages(void* data, size_t size);

// Hands memory the allocator keeps free back to the system, so that dropping a large table shows in the
// program's resident memory, not only in the allocator's counters.
void returnFreeMemory();

}  // namespace zentrova
