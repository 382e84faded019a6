/*
 * Interns field names as small integer ids in one process-wide table. Ids are handed out in order
 * and nothing is removed, so an id and its text stay valid for the life of the table. Readers
 * share a lock; adding a name takes it exclusively.
 */
#include "zentrova/field_key.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentrova/text_util.h"

namespace zentrova {

namespace {

struct KeyTable {
    std::shared_mutex mutex;
    std::deque<std::string> texts;  // deque: element addresses stay stable as it grows
    // Indexed by id: the id of the lower-case spelling, or the id itself if the text is already
    // lower case.
    std::vector<uint32_t> lowered;
    // The map's keys are views into texts, so a string must be stored there before it is indexed.
    std::unordered_map<std::string_view, uint32_t> ids;

    KeyTable() {
        // Position is the id, so "dtstart" is 2, and the order must agree with the constants in
        // keys. The assertion checks only the count. Names must be lower case, as a capital would
        // insert a second entry and shift the ids after it.
        static constexpr std::string_view kWellKnown[] = {
            "x-wr-calname", "component_type",   "dtstart",     "dtend",        "dtstamp",
            "created",      "last-modified",    "dtstart_raw", "dtend_raw",    "dtstamp_raw",
            "created_raw",  "lastmodified_raw", "allday",      "has_reminder", "attendee",
            "duration",     "action",           "trigger",     "transp",       "rrule",
            "description",  "organizer",        "summary",     "uid",          "calendar-color",
            "location"};
        static_assert(std::size(kWellKnown) == keys::kWellKnownCount);
        for (auto k : kWellKnown) insert(k);
    }

    uint32_t insert(std::string_view text) {
        if (texts.size() >= FieldKey::kMaxKeys) return FieldKey::kInvalid;
        const auto id = static_cast<uint32_t>(texts.size());
        texts.emplace_back(text);
        ids.emplace(texts.back(), id);
        lowered.push_back(id);
        const std::string lower = asciiLower(text);
        if (lower != text) {
            auto it = ids.find(lower);
            // The recursion is one level deep, since lowered text lowers to itself. It may
            // reallocate the vector, which is fine because the right side is evaluated before
            // lowered[id].
            lowered[id] = it != ids.end() ? it->second : insert(lower);
        }
        return id;
    }
};

KeyTable& table() {
    static KeyTable t;
    return t;
}

}  // namespace

FieldKey FieldKey::lookup(std::string_view text) {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    auto it = t.ids.find(text);
    return it != t.ids.end() ? FieldKey(it->second) : FieldKey();
}

FieldKey FieldKey::intern(std::string_view text) {
    auto& t = table();
    {
        std::shared_lock lock(t.mutex);
        auto it = t.ids.find(text);
        if (it != t.ids.end()) return FieldKey(it->second);
    }
    std::unique_lock lock(t.mutex);
    // Another thread may have added the name between the two locks, so look again before
    // inserting.
    auto it = t.ids.find(text);
    if (it != t.ids.end()) return FieldKey(it->second);
    return FieldKey(t.insert(text));
}

std::string_view FieldKey::text() const {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    return _id < t.texts.size() ? std::string_view(t.texts[_id]) : std::string_view{};
}

FieldKey FieldKey::lowered() const {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    return _id < t.lowered.size() ? FieldKey(t.lowered[_id]) : *this;
}

}  // namespace zentrova
