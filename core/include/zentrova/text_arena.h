#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// Owns the bytes that many small texts point into: one allocation strategy for the many short values of a
// calendar. Texts never move once stored. An arena may also adopt whole buffers (the text of a file), so
// that values read from it can point into it without a copy.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    std::string_view store(std::string_view text);
    // Room for n views, e.g. the items of a list value.
    std::string_view* allocViews(size_t n);
    // Keeps `buffer` alive for the arena's life and returns a view of it.
    std::string_view adopt(std::string buffer);
    // As adopt, for an owner that still edits the bytes in place before it hands out views of them.
    std::span<char> adoptWritable(std::string buffer);
    size_t bytesUsed() const { return _used; }

private:
    char* _allocate(size_t size, size_t align);
    std::vector<std::unique_ptr<char[]>> _blocks;
    std::vector<std::unique_ptr<std::string>> _adopted;
    char* _cursor = nullptr;
    size_t _left = 0;
    size_t _used = 0;
    size_t _nextBlock = 16 * 1024;
};

// Process-wide pool of texts that the workspace writes after import ("duration" texts, file names, numbers).
// Equal texts are stored once; the pool only grows, which suits the small variety of such texts.
std::string_view internText(std::string_view text);

}  // namespace zentrova
