#include "zentrova/zone_registry.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zentrova {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<RegisteredZone>> owned;
    // The number of each (source, written, resolved), so that a file of many zones registers each in constant
    // time rather than comparing it with every zone before it.
    std::unordered_map<std::string, uint16_t> numberOf;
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
    // The two texts with their lengths in front, so that no pair of texts runs into another.
    std::string key;
    key.reserve(written.size() + resolved.size() + 24);
    key += std::to_string(static_cast<int>(source));
    key += ':';
    key += std::to_string(written.size());
    key += ':';
    key += written;
    key += resolved;
    std::lock_guard lock(r.mutex);
    if (const auto known = r.numberOf.find(key); known != r.numberOf.end()) return known->second;
    if (r.owned.size() + 1 >= r.byNumber.size()) return kNone;
    r.owned.push_back(std::make_unique<RegisteredZone>(
        RegisteredZone{std::string(written), source, std::string(resolved), std::move(offsetSecondsAt)}));
    const auto number = static_cast<uint16_t>(r.owned.size());
    r.byNumber[number].store(r.owned.back().get(), std::memory_order_release);
    r.numberOf.emplace(std::move(key), number);
    return number;
}

const RegisteredZone* ZoneRegistry::find(uint16_t number) {
    return registry().byNumber[number].load(std::memory_order_acquire);
}

}  // namespace zentrova
