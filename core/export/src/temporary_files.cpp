#include "zentrova/temporary_files.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace zentrova {

namespace {

// A handful of slots is plenty: one export writes at most two temporary files at a time.
struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
    char path[PATH_MAX];
};
std::array<Slot, 8> slots;

}  // namespace

int TemporaryFiles::add(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (size_t i = 0; i < slots.size(); ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(2, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void TemporaryFiles::remove(int ticket) {
    if (ticket < 0 || static_cast<size_t>(ticket) >= slots.size()) return;
    slots[static_cast<size_t>(ticket)].state.store(0, std::memory_order_release);
}

void TemporaryFiles::removeAllNow() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
    }
}

}  // namespace zentrova
