#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/large_block.h"

namespace zentrova {

// Owns the bytes that many small texts point into: one allocation strategy for the many short values of a
// calendar. Texts never move once stored. Texts and raw room (record entries, lists) fill blocks of their
// own, so that a pass over the entries of many records does not wade through their texts.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    std::string_view store(std::string_view text) {
        // Fast path: the text fits the current block (most texts are short).
        if (text.size() <= _text.left && !text.empty()) {
            char* p = _text.at;
            std::memcpy(p, text.data(), text.size());
            _text.at += text.size();
            _text.left -= text.size();
            return {p, text.size()};
        }
        return _storeSlow(text);
    }
    // Room for n views, e.g. the items of a list value.
    std::string_view* allocViews(size_t n);
    // Raw room for trivially copyable things (the entries of records) that live as long as the arena.
    void* allocate(size_t size, size_t align) { return _allocate(size, align, _raw); }
    // Forgets every stored text (views into the arena become invalid) but keeps the blocks used since the
    // last reset for the texts stored next, so that an arena refilled again and again does not go back to
    // the allocator (and the kernel's page faults) each time.
    void reset();

private:
    struct Cursor {
        char* at = nullptr;
        size_t left = 0;
    };
    char* _allocate(size_t size, size_t align, Cursor& cursor);
    std::string_view _storeSlow(std::string_view text);
    struct SpareBlock {
        LargeBlock data;
        size_t size;
    };
    std::vector<LargeBlock> _blocks;
    std::vector<size_t> _blockSizes;  // parallel to _blocks; 0 for a block of one big value
    std::vector<SpareBlock> _spare;   // kept by reset(), reused in order
    Cursor _text;
    Cursor _raw;
    size_t _nextBlock = 16 * 1024;
};

// Process-wide pool of texts that the workspace writes after import ("duration" texts, file names, numbers).
// Equal texts are stored once; the pool only grows, which suits the small variety of such texts.
std::string_view internText(std::string_view text);

}  // namespace zentrova
