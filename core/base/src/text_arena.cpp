#include "zentrova/text_arena.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_set>

namespace zentrova {

char* TextArena::_allocate(size_t size, size_t align, Cursor& cursor) {
    size_t pad = cursor.at ? (align - reinterpret_cast<uintptr_t>(cursor.at) % align) % align : 0;
    if (!cursor.at || size + pad > cursor.left) {
        const bool regular = size + align < _nextBlock;
        bool reused = false;
        // Blocks kept by reset() come first; one too small for this value is given up.
        while (regular && !reused && !_spare.empty()) {
            SpareBlock block = std::move(_spare.back());
            _spare.pop_back();
            if (size + align > block.size) continue;
            cursor.at = block.data.get();
            cursor.left = block.size;
            _blocks.push_back(std::move(block.data));
            _blockSizes.push_back(block.size);
            reused = true;
        }
        if (!reused) {
            // Big values get a block of their own so that the current block is not wasted.
            const size_t blockSize = std::max(size + align, _nextBlock);
            _blocks.push_back(makeLargeBlock(blockSize));
            _blockSizes.push_back(regular ? blockSize : 0);
            if (!regular) {
                // Dedicated block: keep the current cursor for later small values.
                char* p = _blocks.back().get();
                p += (align - reinterpret_cast<uintptr_t>(p) % align) % align;
                return p;
            }
            cursor.at = _blocks.back().get();
            cursor.left = blockSize;
            // Growing to 4 MiB puts a big calendar's blocks on huge pages while a small one stays small.
            if (_nextBlock < 4 * 1024 * 1024) _nextBlock *= 2;
        }
        pad = (align - reinterpret_cast<uintptr_t>(cursor.at) % align) % align;
    }
    char* p = cursor.at + pad;
    cursor.at = p + size;
    cursor.left -= size + pad;
    return p;
}

void TextArena::reset() {
    // Only the blocks used since the last reset are kept, so the arena follows what its texts need now.
    // Spare blocks are taken from the back: keep them in the order they were first used.
    _spare.clear();
    for (size_t i = _blocks.size(); i-- > 0;) {
        if (_blockSizes[i] != 0) _spare.push_back({std::move(_blocks[i]), _blockSizes[i]});
    }
    _blocks.clear();
    _blockSizes.clear();
    _text = {};
    _raw = {};
}

std::string_view TextArena::_storeSlow(std::string_view text) {
    if (text.empty()) return {};
    char* p = _allocate(text.size(), 1, _text);
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

std::string_view* TextArena::allocViews(size_t n) {
    auto* p = reinterpret_cast<std::string_view*>(
        _allocate(n * sizeof(std::string_view), alignof(std::string_view), _raw));
    for (size_t i = 0; i < n; ++i) new (p + i) std::string_view();
    return p;
}

std::string_view internText(std::string_view text) {
    static std::mutex mutex;
    static std::deque<std::string> storage;
    static std::unordered_set<std::string_view> index;
    if (text.empty()) return {};
    std::lock_guard lock(mutex);
    if (auto it = index.find(text); it != index.end()) return *it;
    storage.emplace_back(text);
    index.insert(storage.back());
    return storage.back();
}

}  // namespace zentrova
