#pragma once

#include <cstddef>
#include <memory>
#include <new>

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

// The same for standard containers: a vector that grows past 2 MiB lands on huge pages.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace zentrova
