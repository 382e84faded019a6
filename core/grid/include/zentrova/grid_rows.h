#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zentrova/event_record.h"
#include "zentrova/field_key.h"
#include "zentrova/large_block.h"
#include "zentrova/text_arena.h"

namespace zentrova {

// The cells of a big grid fill hundreds of megabytes: they go on huge pages. The building threads write every
// cell, so the room is never zero-filled first: that would be a pass over all of it on one thread, and the
// first touch of fresh memory (the kernel clears each page then) is best spread over the building threads.
struct CellBuffer {
    LargeBlock block;
    size_t capacity = 0;  // in cells
    uint64_t* data() const { return reinterpret_cast<uint64_t*>(block.get()); }
};

// The grid's rows: one row per event, one display text per column, computed once at construction and never
// changed. It is also the only input of every writer. Cells are views: unchanged texts point into the
// records' own storage, formatted texts into an arena the source owns; so rows stay compact. Each view is
// packed into eight bytes (see cell()), half a std::string_view: fresh memory is the largest cost of
// building a big grid, and the cells are most of it.
//
// A cell is the empty text when the record lacks the column's key or holds none there. Otherwise it is the
// value's text form, or, when formatOutput is set and the key does not contain "_raw", its display text
// (DisplayFormatter).
class GridRows {
public:
    GridRows() = default;  // no events, no columns
    GridRows(const std::vector<EventRecord*>& events, std::vector<FieldKey> columns, bool formatOutput);

    const std::vector<FieldKey>& columns() const { return _columns; }
    size_t rowCount() const { return _columns.empty() ? 0 : _rows; }
    bool empty() const { return rowCount() == 0; }
    bool formatOutput() const { return _formatOutput; }
    // Display text of a cell, in construction order (never reordered).
    std::string_view cell(size_t row, size_t column) const {
        // The address in the upper 48 bits, the length in the lower 16; a text too long for them, or at an
        // address above 2^48, is a view in a side table: the table in the top bit, its index in between.
        const uint64_t packed = _cells[row * _columns.size() + column];
        const size_t length = packed & kLengthMask;
        if (length == kLengthMask) [[unlikely]]
            return _wideTexts[packed >> 63][(packed & ~(uint64_t{1} << 63)) >> 16];
        return {reinterpret_cast<const char*>(static_cast<uintptr_t>(packed >> 16)), length};
    }
    // The column's position, or -1.
    int columnIndex(FieldKey key) const;

private:
    std::vector<FieldKey> _columns;
    bool _formatOutput = true;
    size_t _rows = 0;
    // Row-major cells. The buffer and the arena go back to a pool when the last copy of the source is gone:
    // the screen builds a new source on every change, and reusing warm memory spares the page faults that
    // would otherwise dominate the build of a large calendar.
    static constexpr uint64_t kLengthMask = 0xFFFF;
    std::shared_ptr<CellBuffer> _cellBuffer;
    const uint64_t* _cells = nullptr;
    std::array<std::vector<std::string_view>, 2> _wideTexts;  // one table per building thread
    std::vector<std::shared_ptr<const void>> _storage;        // keeps record storage alive while rows exist
    std::vector<std::shared_ptr<TextArena>> _arenas;  // formatted texts, one arena per building thread
};

}  // namespace zentrova
