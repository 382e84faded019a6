#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zentrova {

// A hash map from text views to small values, for the per-cell paths that look up the same few texts
// hundreds of thousands of times (display caches, grouping equal cells). Open addressing with linear
// probing and a cheap word-wise hash: several times faster than std::unordered_map on short texts.
// The map stores views only: the texts must outlive it. Entries are never removed.
template <class V>
class TextHashMap {
public:
    explicit TextHashMap(size_t expected = 16) {
        size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        _slots.resize(capacity);
    }

    // The value of `key`, inserting `make()` when it is absent.
    template <class Make>
    V& findOrInsert(std::string_view key, Make&& make) {
        const uint64_t h = hash(key);
        size_t i = static_cast<size_t>(h) & (_slots.size() - 1);
        while (true) {
            Slot& s = _slots[i];
            if (!s.used) break;
            if (s.hash == h && s.key.size() == key.size() &&
                (s.key.data() == key.data() || std::memcmp(s.key.data(), key.data(), key.size()) == 0)) {
                return s.value;
            }
            i = (i + 1) & (_slots.size() - 1);
        }
        if ((_size + 1) * 2 > _slots.size()) {
            _grow();
            return findOrInsert(key, make);
        }
        Slot& s = _slots[i];
        s.used = true;
        s.hash = h;
        s.key = key;
        s.value = make();
        ++_size;
        return s.value;
    }

    // The value of `key`, or nullptr when it is absent.
    V* find(std::string_view key) {
        const uint64_t h = hash(key);
        for (size_t i = static_cast<size_t>(h) & (_slots.size() - 1);; i = (i + 1) & (_slots.size() - 1)) {
            Slot& s = _slots[i];
            if (!s.used) return nullptr;
            if (s.hash == h && s.key.size() == key.size() &&
                (s.key.data() == key.data() || std::memcmp(s.key.data(), key.data(), key.size()) == 0)) {
                return &s.value;
            }
        }
    }

    size_t size() const { return _size; }

    static uint64_t hash(std::string_view text) {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
        const char* p = text.data();
        const size_t size = text.size();
        uint64_t h = size * kMul;
        auto mix = [&h](uint64_t w) {
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        };
        size_t i = 0;
        for (; i + 8 <= size; i += 8) mix(load8(p + i));
        // The tail by fixed-size loads (a variable-size copy would cost a library call).
        if (i < size) {
            if (size >= 8) {
                mix(load8(p + size - 8));
            } else if (size >= 4) {
                mix((uint64_t{load4(p)} << 32) | load4(p + size - 4));
            } else {
                mix(static_cast<uint8_t>(p[0]) | (uint64_t{static_cast<uint8_t>(p[size / 2])} << 8) |
                    (uint64_t{static_cast<uint8_t>(p[size - 1])} << 16));
            }
        }
        h ^= h >> 32;
        h *= kMul;
        return h ^ (h >> 29);
    }

private:
    static uint64_t load8(const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static uint32_t load4(const char* p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }

    struct Slot {
        uint64_t hash = 0;
        std::string_view key;
        V value{};
        bool used = false;
    };

    void _grow() {
        std::vector<Slot> old(_slots.size() * 2);
        old.swap(_slots);
        for (Slot& s : old) {
            if (!s.used) continue;
            size_t i = static_cast<size_t>(s.hash) & (_slots.size() - 1);
            while (_slots[i].used) i = (i + 1) & (_slots.size() - 1);
            _slots[i] = std::move(s);
        }
    }

    std::vector<Slot> _slots;
    size_t _size = 0;
};

}  // namespace zentrova
