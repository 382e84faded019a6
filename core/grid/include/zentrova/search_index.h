#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/grid_rows.h"

namespace zentrova {

// Every shown cell of a table, case-folded, in one buffer: a search for text in any column is then one pass
// over memory instead of formatting every cell again on each keystroke. Made once per table (on a worker)
// and read by any number of searches at once.
class SearchIndex {
public:
    // The most rows an index is made for: beyond it (a decade of expanded occurrences) the texts would not
    // fit in memory, and searches format the cells as they go.
    static constexpr size_t kMaxRows = 1'000'000;

    // Formats every cell a block at a time, on two threads; nullptr once `cancelled` is set, or when the
    // table has more than kMaxRows rows.
    static std::shared_ptr<const SearchIndex> build(const GridRows& rows,
                                                    const std::atomic<bool>* cancelled = nullptr);

    size_t rowCount() const { return _rows; }
    size_t bytes() const;
    // Whether rowsContaining() can answer for this folded text (it holds no byte that separates cells).
    static bool canFind(std::string_view folded) { return folded.find('\0') == std::string_view::npos; }
    // The rows with a cell that contains `folded` (case-folded already), in order; every row for the empty
    // text.
    std::vector<uint32_t> rowsContaining(std::string_view folded) const;

private:
    // The cells of a block of rows, each folded and followed by a NUL byte, row after row. Blocks stay apart:
    // one buffer for the whole table would be copied as it grows, and its peak stays with the process.
    struct Piece {
        size_t firstRow = 0;
        std::string text;
        std::vector<uint32_t> rowStart;  // where each row's cells begin in `text`
    };
    std::vector<Piece> _pieces;
    size_t _rows = 0;
};

}  // namespace zentrova
