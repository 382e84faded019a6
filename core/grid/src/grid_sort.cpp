#include "zentrova/grid_sort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zentrova/text_arena.h"
#include "zentrova/text_hash_map.h"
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

std::vector<uint32_t> sortedRowOrder(const GridRows& source, size_t column, bool ascending,
                                     const std::atomic<bool>* cancelled) {
    const size_t rows = source.rowCount();
    std::vector<uint32_t> order(rows);
    if (column >= source.columns().size()) {
        for (size_t i = 0; i < rows; ++i) order[i] = static_cast<uint32_t>(i);
        return order;
    }
    // The column's cells, formatted a block at a time; each distinct text is kept once (the occurrences of
    // a series repeat their master's texts millions of times), and each row remembers which it shows.
    std::vector<SortKey> distinct;
    std::vector<uint32_t> textOfRow(rows);
    TextArena texts;
    TextHashMap<uint32_t> seen(1024);
    // A block has room for every column, so a wide table's blocks are fewer rows (kMaxBlockCells).
    const size_t blockRows = std::clamp<size_t>(kMaxBlockCells / source.columns().size(), 1, 4096);
    for (size_t begin = 0; begin < rows; begin += blockRows) {
        if (cancelled && *cancelled) return {};
        const GridRows::Block block = source.block(begin, begin + blockRows, column);
        for (size_t i = begin; i < block.end(); ++i) {
            const std::string_view cell = block.cell(i, column);
            if (const uint32_t* known = seen.find(cell)) {
                textOfRow[i] = *known;
                continue;
            }
            // The map holds views: a new text goes in under its own copy (the block's go with the block).
            const std::string_view text = texts.store(cell);
            const auto id = static_cast<uint32_t>(distinct.size());
            distinct.push_back(SortKey{packWord(text, 0), packWord(text, 8), id, text});
            seen.findOrInsert(text, [id] { return id; });
            textOfRow[i] = id;
        }
    }
    if (cancelled && *cancelled) return {};
    // Distinct texts are all different, so their order is total without a tie-break.
    std::sort(distinct.begin(), distinct.end(), [&](const SortKey& a, const SortKey& b) {
        const int c = compareKeys(a, b);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<uint32_t> rank(distinct.size());
    for (size_t r = 0; r < distinct.size(); ++r) rank[distinct[r].row] = static_cast<uint32_t>(r);
    // Rows with equal texts keep their construction order in both directions: a stable counting sort by
    // rank.
    std::vector<uint32_t> start(distinct.size() + 1, 0);
    for (size_t i = 0; i < rows; ++i) ++start[rank[textOfRow[i]] + 1];
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    for (size_t i = 0; i < rows; ++i) order[start[rank[textOfRow[i]]]++] = static_cast<uint32_t>(i);
    if (cancelled && *cancelled) return {};
    return order;
}

}  // namespace zentrova
