/*
 * Holds the folded text of all cells of a grid so that a text search becomes a plain substring
 * search. build fills one Piece per block of rows, each with its joined text, the offset at which
 * each row starts and the number of its first row. rowsContaining searches the pieces and turns
 * match offsets back into row numbers. Needles must be folded in the same way as the cells, with
 * appendFoldedCase.
 */
#include "zentrova/search_index.h"

#include <algorithm>

#include "zentrova/row_search.h"

namespace zentrova {

// Null means either too many rows or a cancelled build, so callers need another way to search. A
// partly built index is not returned.
std::shared_ptr<const SearchIndex> SearchIndex::build(const GridRows& rows,
                                                      const std::atomic<bool>* cancelled) {
    const size_t total = rows.rowCount();
    if (total > kMaxRows) return nullptr;
    const size_t width = rows.columns().size();
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    auto index = std::make_shared<SearchIndex>();
    index->_pieces.reserve(total / kExportBlockRows + 1);
    bool wasCancelled = false;
    rows.pipeline(
        kExportBlockRows,
        [&](size_t begin, size_t end) {
            Piece piece;
            piece.firstRow = begin;
            if (stopped()) return piece;
            const GridRows::Block block = rows.block(begin, end);
            piece.rowStart.reserve(block.end() - begin);
            std::string_view lastCell;
            size_t lastFrom = 0, lastSize = 0;
            for (size_t row = begin; row < block.end(); ++row) {
                // Offsets count from the start of this piece's text, not of the whole index.
                piece.rowStart.push_back(static_cast<uint32_t>(piece.text.size()));
                for (size_t c = 0; c < width; ++c) {
                    const std::string_view cell = block.cell(row, c);
                    // A series' occurrences repeat the row above's texts: copy the folded text once made.
                    if (cell.data() && cell.data() == lastCell.data() && cell.size() == lastCell.size()) {
                        piece.text.append(piece.text, lastFrom, lastSize);
                    } else {
                        const size_t from = piece.text.size();
                        appendFoldedCase(piece.text, cell);
                        lastCell = cell;
                        lastFrom = from;
                        lastSize = piece.text.size() - from;
                    }
                    // The separator keeps a needle without a zero byte from matching across two
                    // cells: "ab" is not found in neighbouring cells "a" and "b".
                    piece.text += '\0';
                }
            }
            piece.text.shrink_to_fit();
            return piece;
        },
        [&](Piece& piece) {
            if (stopped()) {
                wasCancelled = true;
                return;
            }
            // Pieces have to be appended in row order, since rowsContaining walks them as stored
            // and its result must be ascending.
            index->_rows += piece.rowStart.size();
            index->_pieces.push_back(std::move(piece));
        });
    if (wasCancelled || stopped()) return nullptr;
    return index;
}

// Counts the text and row offsets only, without the Piece objects or spare capacity.
size_t SearchIndex::bytes() const {
    size_t total = 0;
    for (const Piece& piece : _pieces) total += piece.text.size() + piece.rowStart.size() * sizeof(uint32_t);
    return total;
}

std::vector<uint32_t> SearchIndex::rowsContaining(std::string_view folded) const {
    std::vector<uint32_t> rows;
    if (folded.empty()) {
        rows.resize(_rows);
        for (size_t i = 0; i < _rows; ++i) rows[i] = static_cast<uint32_t>(i);
        return rows;
    }
    for (const Piece& piece : _pieces) {
        const std::string_view text = piece.text;
        size_t from = 0;
        while (true) {
            const size_t at = text.find(folded, from);
            // With row starts 0, 8 and 15, a match at 9 finds 15 as the next start, so it lies in
            // row 1 of the piece. Searching on from 15 lists a row once, however many matches it
            // has.
            if (at == std::string_view::npos) break;
            // The row whose cells hold the match; the search goes on with the next row.
            const auto next = std::upper_bound(piece.rowStart.begin(), piece.rowStart.end(), uint32_t(at));
            const size_t row = static_cast<size_t>(next - piece.rowStart.begin()) - 1;
            rows.push_back(static_cast<uint32_t>(piece.firstRow + row));
            if (next == piece.rowStart.end()) break;
            from = *next;
        }
    }
    return rows;
}

}  // namespace zentrova
