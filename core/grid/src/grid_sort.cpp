#include "zentrova/grid_sort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zentrova/text_arena.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// Texts are compared in UTF-16 code-unit order through utf16OrderByte: a strict total order for any bytes,
// which the sort needs.
inline uint8_t sortByte(char c) {
    return utf16OrderByte(c);
}

// The first 16 bytes of a cell as two big-endian words, so that most comparisons never touch the texts.
// Shorter texts are padded with zero bytes: a smaller key always means a smaller text; equal keys leave the
// decision to the rest of the texts.
struct SortKey {
    uint64_t high;
    uint64_t low;
    uint32_t row;
    std::string_view text;
};

constexpr size_t kKeyBytes = 16;

uint64_t packWord(std::string_view text, size_t from) {
    uint64_t word = 0;
    for (size_t i = from; i < from + 8; ++i) word = (word << 8) | (i < text.size() ? sortByte(text[i]) : 0);
    return word;
}

int compareKeys(const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    // Same first 16 bytes: find the first difference a word at a time.
    const size_t n = std::min(a.text.size(), b.text.size());
    size_t i = kKeyBytes;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.text.data() + i, 8);
        std::memcpy(&y, b.text.data() + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i) {
        if (a.text[i] != b.text[i]) return sortByte(a.text[i]) < sortByte(b.text[i]) ? -1 : 1;
    }
    return a.text.size() < b.text.size() ? -1 : (a.text.size() > b.text.size() ? 1 : 0);
}

}  // namespace

std::vector<uint32_t> sortedRowOrder(const GridRows& source, size_t column, bool ascending) {
    const size_t rows = source.rowCount();
    std::vector<uint32_t> order(rows);
    if (column >= source.columns().size()) {
        for (size_t i = 0; i < rows; ++i) order[i] = static_cast<uint32_t>(i);
        return order;
    }
    // One key per row, of this column only: its cells are formatted a block at a time and their texts kept
    // in one arena (the blocks' own go with them).
    std::vector<SortKey> keys(rows);
    TextArena texts;
    constexpr size_t kBlockRows = 4096;
    for (size_t begin = 0; begin < rows; begin += kBlockRows) {
        const GridRows::Block block = source.block(begin, begin + kBlockRows, column);
        for (size_t i = begin; i < block.end(); ++i) {
            const std::string_view text = texts.store(block.cell(i, column));
            keys[i] = SortKey{packWord(text, 0), packWord(text, 8), static_cast<uint32_t>(i), text};
        }
    }
    // Equal texts are ordered by row, which makes the sort stable in both directions (and std::sort with a
    // total order is faster than a stable sort).
    auto compare = [](const SortKey& a, const SortKey& b) {
        if (a.text.data() == b.text.data() && a.text.size() == b.text.size())
            return 0;  // shared display texts
        return compareKeys(a, b);
    };
    if (ascending) {
        std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
            const int c = compare(a, b);
            return c != 0 ? c < 0 : a.row < b.row;
        });
    } else {
        std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
            const int c = compare(a, b);
            return c != 0 ? c > 0 : a.row < b.row;
        });
    }
    for (size_t i = 0; i < rows; ++i) order[i] = keys[i].row;
    return order;
}

}  // namespace zentrova
