#include "zentrova/memory_advice.h"

#include <malloc.h>

#include <sys/mman.h>

#include <cstdint>

namespace zentrova {

void adviseHugePages(void* data, size_t size) {
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last <= first) return;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void returnFreeMemory() {
    ::malloc_trim(0);
}

}  // namespace zentrova
