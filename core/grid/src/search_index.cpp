#include "zentrova/search_index.h"

#include <algorithm>

#include "zentrova/row_search.h"

namespace zentrova {

std::shared_ptr<const SearchIndex> SearchIndex::build(const GridRows& rows,
                                                      const std::atomic<bool>* cancelled) {
    const size_t total = rows.rowCount();
    if (total > kMaxRows) return nullptr;
    const size_t width = rows.columns().size();
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    struct Piece {
        std::string text;
        std::vector<uint64_t> rowStart;  // relative to the piece
    };
    auto index = std::make_shared<SearchIndex>();
    index->_rowStart.reserve(total + 1);
    bool wasCancelled = false;
    rows.pipeline(
        kExportBlockRows,
        [&](size_t begin, size_t end) {
            Piece piece;
            if (stopped()) return piece;
            const GridRows::Block block = rows.block(begin, end);
            piece.rowStart.reserve(block.end() - begin);
            std::string_view lastCell;
            size_t lastFrom = 0, lastSize = 0;
            for (size_t row = begin; row < block.end(); ++row) {
                piece.rowStart.push_back(piece.text.size());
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
                    piece.text += '\0';
                }
            }
            return piece;
        },
        [&](const Piece& piece) {
            if (stopped()) {
                wasCancelled = true;
                return;
            }
            const uint64_t offset = index->_text.size();
            for (const uint64_t start : piece.rowStart) index->_rowStart.push_back(offset + start);
            index->_text += piece.text;
        });
    if (wasCancelled || stopped()) return nullptr;
    index->_rowStart.push_back(index->_text.size());
    index->_text.shrink_to_fit();
    return index;
}

std::vector<uint32_t> SearchIndex::rowsContaining(std::string_view folded) const {
    std::vector<uint32_t> rows;
    const size_t count = rowCount();
    if (folded.empty()) {
        rows.resize(count);
        for (size_t i = 0; i < count; ++i) rows[i] = static_cast<uint32_t>(i);
        return rows;
    }
    const std::string_view text = _text;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(folded, from);
        if (at == std::string_view::npos) break;
        // The row whose cells hold the match; the search goes on with the next row.
        const auto next = std::upper_bound(_rowStart.begin(), _rowStart.end(), uint64_t{at});
        const size_t row = static_cast<size_t>(next - _rowStart.begin()) - 1;
        rows.push_back(static_cast<uint32_t>(row));
        if (row + 1 >= _rowStart.size()) break;
        from = static_cast<size_t>(_rowStart[row + 1]);
    }
    return rows;
}

}  // namespace zentrova
