#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "zentrova/event_record.h"
#include "zentrova/field_key.h"
#include "zentrova/large_block.h"
#include "zentrova/text_arena.h"

namespace zentrova {

// The cells of a big grid fill hundreds of megabytes: they go on huge pages.
using CellBuffer = std::vector<std::string_view, LargeAllocator<std::string_view>>;

// The grid's rows: one row per event, one display text per column, computed once at construction and never
// changed. It is also the only input of every writer. Cells are views: unchanged texts point into the
// records' own storage, formatted texts into an arena the source owns; so rows stay compact.
//
// A cell is the empty text when the record lacks the column's key or holds none there. Otherwise it is the
// value's text form, or, when formatOutput is set and the key does not contain "_raw", its display text
// (DisplayFormatter).
class DynamicEventDataSource {
public:
    DynamicEventDataSource() = default;  // no events, no columns
    DynamicEventDataSource(const std::vector<EventRecord*>& events, std::vector<FieldKey> columns,
                           bool formatOutput);

    const std::vector<FieldKey>& columns() const { return _columns; }
    size_t rowCount() const { return _columns.empty() ? 0 : _rows; }
    bool empty() const { return rowCount() == 0; }
    bool formatOutput() const { return _formatOutput; }
    // Display text of a cell, in construction order (never reordered).
    std::string_view cell(size_t row, size_t column) const { return _cells[row * _columns.size() + column]; }
    // The column's position, or -1.
    int columnIndex(FieldKey key) const;

private:
    std::vector<FieldKey> _columns;
    bool _formatOutput = true;
    size_t _rows = 0;
    // Row-major cells. The buffer and the arena go back to a pool when the last copy of the source is gone:
    // the screen builds a new source on every change, and reusing warm memory spares the page faults that
    // would otherwise dominate the build of a large calendar.
    std::shared_ptr<CellBuffer> _cellBuffer;
    const std::string_view* _cells = nullptr;
    std::vector<std::shared_ptr<const void>> _storage;  // keeps record storage alive while rows exist
    std::vector<std::shared_ptr<TextArena>> _arenas;    // formatted texts, one arena per building thread
};

}  // namespace zentrova
