#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "zentrova/event_record.h"
#include "zentrova/field_key.h"
#include "zentrova/grid_row.h"
#include "zentrova/text_arena.h"

namespace zentrova {

// How many rows a writer formats at a time: enough to keep the per-block work small, few enough that a
// block's texts stay in the caches.
inline constexpr size_t kExportBlockRows = 4096;
// The most cells a block of pipeline() holds (eight bytes each): a table of 60,000 columns is formatted a
// few rows at a time, so that its blocks stay a few megabytes, whatever the rows times the columns.
inline constexpr size_t kMaxBlockCells = size_t{1} << 18;

// The grid's rows: one row per shown record, occurrence or attendee, one display text per column. It is also
// the only input of every writer. Rows are references (eight bytes each), never copies, and cells are
// formatted only when asked, a block of rows at a time: the grid formats the rows in view, a writer one block
// after another, a sort one column. So a table of millions of occurrences costs bytes per row, not bytes per
// cell. Never changed once built; safe to read from several threads.
//
// A cell is the empty text when the row lacks the column's key or holds none there. Otherwise it is the
// value's text form, or, when formatOutput is set and the key does not contain "_raw", its display text
// (DisplayFormatter).
class GridRows {
public:
    // The formatted cells of a run of rows. Its texts point into its own storage and into the rows' records,
    // so a block must not outlive the GridRows it came from.
    class Block {
    public:
        Block() = default;
        size_t begin() const { return _begin; }
        size_t end() const { return _end; }
        // Display text of a cell; `row` is an index of the whole table in [begin(), end()).
        std::string_view cell(size_t row, size_t column) const {
            // The address in the upper 48 bits, the length in the lower 16; a text too long for them, or at
            // an address above 2^48, is a view in a side table, its index in between.
            const uint64_t packed = _cells[(row - _begin) * _width + column];
            const size_t length = packed & kLengthMask;
            if (length == kLengthMask) [[unlikely]]
                return _wideTexts[packed >> 16];
            return {reinterpret_cast<const char*>(static_cast<uintptr_t>(packed >> 16)), length};
        }

    private:
        friend class GridRows;
        static constexpr uint64_t kLengthMask = 0xFFFF;
        size_t _begin = 0;
        size_t _end = 0;
        size_t _width = 0;
        std::vector<uint64_t> _cells;  // row-major; 0 is the empty text
        std::vector<std::string_view> _wideTexts;
        std::shared_ptr<TextArena> _arena;  // formatted texts
    };

    GridRows() = default;  // no rows, no columns
    // Rows over shown records and occurrences. `owners` keep alive what the rows point to (the records, the
    // occurrences and their texts).
    GridRows(std::shared_ptr<const std::vector<GridRow>> rows, std::vector<FieldKey> columns,
             bool formatOutput, std::vector<std::shared_ptr<const void>> owners);
    // Rows over records; their storage is kept alive.
    GridRows(const std::vector<EventRecord*>& events, std::vector<FieldKey> columns, bool formatOutput);

    const std::vector<FieldKey>& columns() const { return _columns; }
    size_t rowCount() const { return _columns.empty() ? 0 : _rows->size(); }
    bool empty() const { return rowCount() == 0; }
    bool formatOutput() const { return _formatOutput; }
    const GridRow& row(size_t index) const { return (*_rows)[index]; }
    // The column's position, or -1.
    int columnIndex(FieldKey key) const;

    // Formats the rows [begin, end), every column or only `onlyColumn` (the others are then empty).
    Block block(size_t begin, size_t end, std::optional<size_t> onlyColumn = std::nullopt) const;
    // Formats the rows [begin, end) in the columns whose `wanted` entry is set (one entry per column); the
    // others are empty.
    Block block(size_t begin, size_t end, const std::vector<uint8_t>& wanted) const;
    // The same columns and settings over other rows of the same records and occurrences (a subset of these
    // rows, for instance), kept alive by the same owners.
    std::shared_ptr<const GridRows> withRows(std::shared_ptr<const std::vector<GridRow>> rows) const;
    // Calls f(const Block&) for each block of `blockRows` rows, in order: pipeline() with block() as the
    // producer, so the next blocks are formatted beside the current one's handling.
    void forEachBlock(size_t blockRows, const std::function<void(const Block&)>& f) const;
    // Calls consume(produce(begin, end)) for each run [begin, end) of `blockRows` rows (fewer in a table
    // so wide that they would hold more than kMaxBlockCells cells), in order. `produce`
    // (which formats what it needs, e.g. block(begin, end)) runs on up to two other threads, ahead of the
    // calling thread, which only consumes: a writer that turns a block into bytes in `produce` then keeps
    // both cores busy and writes them in order. Without a thread to be had, the calling thread produces too.
    template <class Produce, class Consume>
    void pipeline(size_t blockRows, Produce&& produce, Consume&& consume) const {
        using Piece = std::invoke_result_t<Produce&, size_t, size_t>;
        const size_t rows = rowCount();
        blockRows = std::clamp<size_t>(
            blockRows, 1, std::max<size_t>(kMaxBlockCells / std::max<size_t>(_columns.size(), 1), 1));
        // A table of one block, or a machine of one core, gains nothing from another thread.
        const size_t inFlight = rows <= blockRows || std::thread::hardware_concurrency() < 2 ? 0 : 2;
        std::deque<std::future<Piece>> ahead;
        size_t next = 0;
        auto launch = [&] {
            const size_t begin = next;
            next += blockRows;
            const size_t end = std::min(begin + blockRows, rows);
            auto job = [begin, end, &produce] { return produce(begin, end); };
            try {
                if (inFlight) {
                    ahead.push_back(std::async(std::launch::async, std::move(job)));
                    return;
                }
            } catch (const std::system_error&) {
            }
            ahead.push_back(std::async(std::launch::deferred, std::move(job)));
        };
        while (next < rows && ahead.size() < std::max<size_t>(inFlight, 1)) launch();
        while (!ahead.empty()) {
            Piece piece = ahead.front().get();
            ahead.pop_front();
            if (next < rows) launch();
            consume(piece);
        }
    }
    // One cell's display text, formatted on its own (tests and single looks; a block is cheaper per cell).
    std::string cellText(size_t row, size_t column) const;

private:
    void _prepare();
    Block _block(size_t begin, size_t end, size_t firstColumn, size_t lastColumn,
                 const uint8_t* wanted) const;

    std::shared_ptr<const std::vector<GridRow>> _rows = std::make_shared<const std::vector<GridRow>>();
    std::vector<FieldKey> _columns;
    bool _formatOutput = true;
    std::vector<std::shared_ptr<const void>> _owners;
    // Per column, decided once: its key's column of first use (a key listed twice copies it), whether it is
    // formatted, and its formatting rule.
    std::vector<uint32_t> _columnOfKey;
    std::vector<uint32_t> _sameAs;
    std::vector<uint8_t> _formatted;
    std::vector<uint8_t> _rules;
    // The columns an occurrence fills from its own times instead of its source's entries.
    std::array<int32_t, 4> _occurrenceColumns{-1, -1, -1, -1};
    // The columns an attendee row fills from its attendee, in AttendeeField order.
    std::array<int32_t, kAttendeeFieldCount> _attendeeColumns{-1, -1, -1, -1, -1, -1};
    int32_t _hoursColumn = -1;         // the CellKind::Hours column, made from each row's times
    std::vector<uint8_t> _rowColumns;  // the columns those fill, their copies included
    std::vector<uint8_t> _zoneFields;  // ZoneField of each column: made from the row's times and zone
};

}  // namespace zentrova
