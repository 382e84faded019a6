#include "zentrova/large_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace zentrova {

namespace {

size_t mappedSize(size_t size) {
    return (size + kHugePageSize - 1) & ~(kHugePageSize - 1);
}

}  // namespace

void* allocateLarge(size_t size) {
    if (size < kHugePageSize) return ::operator new(size == 0 ? 1 : size);
    const size_t length = mappedSize(size);
    // Map one huge page more than needed, then give back the unaligned head and the tail, so that the
    // block starts on a huge-page boundary and every page of it can be a huge one.
    const size_t padded = length + kHugePageSize;
    void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePageSize - 1) & ~(uintptr_t{kHugePageSize} - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const uintptr_t end = begin + padded;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void freeLarge(void* data, size_t size) noexcept {
    if (data == nullptr) return;
    if (size < kHugePageSize) {
        ::operator delete(data);
        return;
    }
    ::munmap(data, mappedSize(size));
}

}  // namespace zentrova
