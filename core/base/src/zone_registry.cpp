#include "zentrova/zone_registry.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zentrova {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<RegisteredZone>> owned;
    // Readers (cells formatted on workers) look up without the lock.
    std::array<std::atomic<const RegisteredZone*>, 65536> byNumber{};
};

Registry& registry() {
    static Registry* instance = new Registry();  // lives as long as the records that name its zones
    return *instance;
}

}  // namespace

uint16_t ZoneRegistry::add(std::string_view written, ZoneSource source, std::string_view resolved,
                           std::function<int32_t(int64_t)> offsetSecondsAt) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < r.owned.size(); ++i) {
        const RegisteredZone& zone = *r.owned[i];
        if (zone.source == source && zone.written == written && zone.resolved == resolved)
            return static_cast<uint16_t>(i + 1);
    }
    if (r.owned.size() + 1 >= r.byNumber.size()) return kNone;
    r.owned.push_back(std::make_unique<RegisteredZone>(
        RegisteredZone{std::string(written), source, std::string(resolved), std::move(offsetSecondsAt)}));
    const auto number = static_cast<uint16_t>(r.owned.size());
    r.byNumber[number].store(r.owned.back().get(), std::memory_order_release);
    return number;
}

const RegisteredZone* ZoneRegistry::find(uint16_t number) {
    return registry().byNumber[number].load(std::memory_order_acquire);
}

}  // namespace zentrova
