#pragma once

#include <cstddef>
#include <memory>

namespace zentrova {

// Memory for the few big buffers of a large calendar (text blocks, record entries, grid cells). Blocks of
// 2 MiB and more are mapped straight from the kernel, aligned to 2 MiB and marked for transparent huge
// pages: filling hundreds of megabytes through 4 KiB pages costs as much in page faults as the parsing
// itself. Smaller blocks come from the ordinary heap.
inline constexpr size_t kHugePageSize = 2 * 1024 * 1024;

// Throws std::bad_alloc when the memory is not there.
void* allocateLarge(size_t size);
void freeLarge(void* data, size_t size) noexcept;

struct LargeBlockDeleter {
    size_t size = 0;
    void operator()(char* data) const noexcept { freeLarge(data, size); }
};
using LargeBlock = std::unique_ptr<char[], LargeBlockDeleter>;

inline LargeBlock makeLargeBlock(size_t size) {
    return LargeBlock(static_cast<char*>(allocateLarge(size)), LargeBlockDeleter{size});
}

}  // namespace zentrova
