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

    size_t size() const { return _size; }

    static uint64_t hash(std::string_view text) {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
        uint64_t h = text.size() * kMul;
        const char* p = text.data();
        size_t n = text.size();
        while (n >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * kMul;
            h ^= h >> 29;
            p += 8;
            n -= 8;
        }
        if (n > 0) {
            uint64_t w = 0;
            std::memcpy(&w, p, n);
            h = (h ^ w) * kMul;
        }
        h ^= h >> 32;
        h *= kMul;
        return h ^ (h >> 29);
    }

  private:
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
