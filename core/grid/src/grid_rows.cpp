/*
 * Produces the cells of a grid from its rows, one block of rows at a time. The constructors and
 * withRows set the rows and columns and then call _prepare, which works out per-column tables;
 * _block reads those tables and must not run before it. For each row _block gathers pointers to
 * the values its columns show, lets a row's own times and attendee replace those of the record,
 * and has a DisplayFormatter write the text. A block stores packed references to its texts and
 * shares ownership of an arena that returns to a pool when the last holder lets go.
 */
#include "zentrova/grid_rows.h"

#include <algorithm>
#include <mutex>

#include "zentrova/display_formatter.h"
#include "zentrova/zone_cells.h"

namespace zentrova {

namespace {

// Stands for "no column" in _columnOfKey, and in _sameAs for a column that repeats no earlier one.
constexpr uint32_t kNoColumn = UINT32_MAX;

// Arenas of dropped blocks, for the next ones: a writer formats thousands of blocks one after another, and
// warm memory spares a page fault per 4 KiB.
class ArenaPool {
public:
    static ArenaPool& instance() {
        static ArenaPool* pool = new ArenaPool;  // never destroyed: blocks may outlive static objects
        return *pool;
    }
    // Hands out a pooled arena, or a new one when the pool is empty. The lock covers just the pool
    // access, so allocation does not hold up other threads. The custom deleter gives the arena
    // back instead of freeing it.
    std::shared_ptr<TextArena> arena() {
        std::unique_ptr<TextArena> arena;
        {
            std::lock_guard lock(_mutex);
            if (!_arenas.empty()) {
                arena = std::move(_arenas.back());
                _arenas.pop_back();
            }
        }
        if (!arena) arena = std::make_unique<TextArena>();
        return {arena.release(), [](TextArena* a) { instance()._giveBack(a); }};
    }

private:
    // Ownership is taken first, so an arena that finds the pool full is freed on return. It is
    // reset before it enters the pool, since arena() hands it out without clearing it.
    void _giveBack(TextArena* arena) {
        std::unique_ptr<TextArena> owned(arena);
        owned->reset();
        std::lock_guard lock(_mutex);
        // A writer's two blocks in flight and the grid's cached ones.
        if (_arenas.size() < 8) _arenas.push_back(std::move(owned));
    }

    std::mutex _mutex;
    std::vector<std::unique_ptr<TextArena>> _arenas;
};

// The keys an occurrence shows from its own times, in GridRows::_occurrenceColumns order.
const std::array<FieldKey, 4>& occurrenceKeys() {
    static const std::array<FieldKey, 4> list = {keys::dtstart, keys::dtend, recurrenceIdKey(),
                                                 keys::duration};
    return list;
}

}  // namespace

// A null row list counts as an empty one, so _rows is safe to dereference everywhere else. The
// owners are kept for the lifetime of this object.
GridRows::GridRows(std::shared_ptr<const std::vector<GridRow>> rows, std::vector<FieldKey> columns,
                   bool formatOutput, std::vector<std::shared_ptr<const void>> owners)
    : _rows(rows ? std::move(rows) : std::make_shared<const std::vector<GridRow>>()),
      _columns(std::move(columns)),
      _formatOutput(formatOutput),
      _owners(std::move(owners)) {
    _prepare();
}

// The record pointers must not be null. The storage behind the records is collected into _owners,
// each storage once, so that it stays alive with the grid.
GridRows::GridRows(const std::vector<EventRecord*>& events, std::vector<FieldKey> columns, bool formatOutput)
    : _columns(std::move(columns)), _formatOutput(formatOutput) {
    auto rows = std::make_shared<std::vector<GridRow>>(events.begin(), events.end());
    const void* lastStorage = nullptr;
    for (const EventRecord* record : events) {
        record->forEachStorage([&](const std::shared_ptr<const void>& s) {
            // A run of records on the same storage stops here and skips the linear search below.
            if (s.get() == lastStorage) return;
            lastStorage = s.get();
            if (std::find(_owners.begin(), _owners.end(), s) == _owners.end()) _owners.push_back(s);
        });
    }
    _rows = std::move(rows);
    _prepare();
}

// Reads _columns and _formatOutput, so both must be set before the call.
void GridRows::_prepare() {
    const size_t width = _columns.size();
    _sameAs.assign(width, kNoColumn);
    _formatted.assign(width, 0);
    _rules.assign(width, 0);
    for (size_t c = 0; c < width; ++c) {
        const FieldKey key = _columns[c];
        // The raw date texts of the parser are shown as they were read.
        _formatted[c] = _formatOutput && key.text().find("_raw") == std::string_view::npos;
        _rules[c] = static_cast<uint8_t>(DisplayFormatter::ruleFor(key));
        if (!key.valid()) continue;
        if (key.id() >= _columnOfKey.size()) _columnOfKey.resize(key.id() + 1, kNoColumn);
        // The first column of a key is the one that gets its value; later ones point back to it.
        // For the columns summary, dtstart, summary, the third has _sameAs = 0 and the others have
        // kNoColumn.
        if (_columnOfKey[key.id()] == kNoColumn) {
            _columnOfKey[key.id()] = static_cast<uint32_t>(c);
        } else {
            _sameAs[c] = _columnOfKey[key.id()];
        }
    }
    for (size_t k = 0; k < 4; ++k) {
        const uint32_t id = occurrenceKeys()[k].id();
        if (id < _columnOfKey.size() && _columnOfKey[id] != kNoColumn)
            _occurrenceColumns[k] = static_cast<int32_t>(_columnOfKey[id]);
    }
    // The computed columns, by how their cells are made; a key listed twice is made once, at its first
    // column.
    _zoneFields.assign(width, 0);
    for (size_t c = 0; c < width; ++c) {
        const ComputedColumn* computed = computedColumn(_columns[c]);
        if (!computed) continue;
        switch (computed->cell) {
            case CellKind::Attendee:
                if (_sameAs[c] == kNoColumn) _attendeeColumns[size_t(computed->attendeeField())] = int32_t(c);
                break;
            case CellKind::Hours:
                if (_sameAs[c] == kNoColumn) _hoursColumn = int32_t(c);
                break;
            case CellKind::Zone:
                // _block takes zero to mean that the column is not a zone column. Repeated zone
                // columns are not merged; each makes its own cells.
                _zoneFields[c] = static_cast<uint8_t>(computed->zoneField());
                break;
        }
    }
    _rowColumns.assign(width, 0);
    // Marks the columns whose cells can differ between rows of the same record. _block copies the
    // others from the row above within a run, so a new kind of per-row column must be marked here
    // or it would repeat the first row's text. Going through the first column marks repeated
    // columns as well.
    for (size_t c = 0; c < width; ++c) {
        const uint32_t first = _sameAs[c] == kNoColumn ? uint32_t(c) : _sameAs[c];
        for (const int32_t t : _occurrenceColumns) _rowColumns[c] |= t >= 0 && uint32_t(t) == first;
        for (const int32_t t : _attendeeColumns) _rowColumns[c] |= t >= 0 && uint32_t(t) == first;
        _rowColumns[c] |= _hoursColumn >= 0 && uint32_t(_hoursColumn) == first;
        // An occurrence's own start gives its cells.
        if (_zoneFields[c]) _rowColumns[c] = 1;
    }
}

GridRows::Block GridRows::block(size_t begin, size_t end, std::optional<size_t> onlyColumn) const {
    const size_t width = _columns.size();
    const size_t firstColumn = onlyColumn ? *onlyColumn : 0;
    // A column past the end gives an empty range: with 5 columns and onlyColumn 7 the loop would
    // run from 7 to 5, so all cells stay empty.
    const size_t lastColumn = onlyColumn ? std::min(*onlyColumn + 1, width) : width;
    return _block(begin, end, firstColumn, lastColumn, nullptr);
}

GridRows::Block GridRows::block(size_t begin, size_t end, const std::vector<uint8_t>& wanted) const {
    // Columns beyond the end of a shorter list count as not wanted, and their cells stay empty.
    const size_t width = std::min(wanted.size(), _columns.size());
    return _block(begin, end, 0, width, wanted.data());
}

// Makes a grid with the same columns and settings over other rows. The owners are carried over
// unchanged; none is added for the new rows. The tables are computed afresh by _prepare.
std::shared_ptr<const GridRows> GridRows::withRows(std::shared_ptr<const std::vector<GridRow>> rows) const {
    auto other = std::make_shared<GridRows>();
    other->_rows = rows ? std::move(rows) : std::make_shared<const std::vector<GridRow>>();
    other->_columns = _columns;
    other->_formatOutput = _formatOutput;
    other->_owners = _owners;
    other->_prepare();
    return other;
}

GridRows::Block GridRows::_block(size_t begin, size_t end, size_t firstColumn, size_t lastColumn,
                                 const uint8_t* wanted) const {
    Block block;
    // Any range is allowed. With 10 rows, 8 to 20 becomes 8 to 10, and 15 to 20 becomes the empty
    // range 10 to 10. Callers stepping in fixed sizes need not shorten their last block.
    end = std::min(end, rowCount());
    begin = std::min(begin, end);
    const size_t width = _columns.size();
    block._begin = begin;
    block._end = end;
    block._width = width;
    if (begin == end) return block;
    // There is room for the full width even when one column is wanted, so a cell's position does
    // not depend on the selection. Cells start at 0, which is the packed form of empty text.
    block._cells.resize((end - begin) * width);
    block._arena = ArenaPool::instance().arena();

    DisplayFormatter formatter(*block._arena);
    std::vector<const Value*> found(width);
    std::array<Value, 4> replaced;
    // Packs a text into one word: the address in the upper 48 bits and the length in the lower 16.
    // Five bytes at 0x7f0000001000 give 0x7f00000010000005. A text too long, or at an address too
    // high, goes to _wideTexts; its cell then holds the index there, with kLengthMask as the mark.
    // The characters themselves are not copied.
    const auto pack = [&](std::string_view text) -> uint64_t {
        if (text.empty()) return 0;
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text.data()));
        if (text.size() < Block::kLengthMask && address >> 48 == 0) return address << 16 | text.size();
        block._wideTexts.push_back(text);
        return uint64_t{block._wideTexts.size() - 1} << 16 | Block::kLengthMask;
    };
    uint64_t* cells = block._cells.data();
    // Occurrences of one series, and the attendees of one event, come in runs and differ only in their
    // times or their attendee: after the first of a run, the other cells are the row above's, and only the
    // time and attendee columns are made.
    const EventRecord* previous = nullptr;
    bool previousWasOccurrence = false;
    std::array<const Value*, 4> sourceValues{};
    std::array<Value, kAttendeeFieldCount> attendeeValues;
    Value hours;
    for (size_t r = begin; r < end; ++r, cells += width) {
        const GridRow& row = (*_rows)[r];
        const Occurrence* occurrence = row.occurrence();
        const bool inRun = occurrence || row.isAttendeeRow();
        const EventRecord* source = inRun ? &row.record() : nullptr;
        // Both the record and the kind of row must match the row above. Plain rows have a null
        // source and so are made in full, as is the first row of a block, because previous starts
        // as null.
        const bool sameSource = source && source == previous && previousWasOccurrence == bool(occurrence);
        previous = source;
        previousWasOccurrence = occurrence;
        if (!sameSource) {
            // found holds one pointer per column. Within a run it is kept from the row before, and
            // just the time, attendee and hours entries are set again.
            std::fill(found.begin(), found.end(), nullptr);
            for (const auto& entry : row.record()) {
                const uint32_t id = entry.key().id();
                if (id >= _columnOfKey.size()) continue;
                const uint32_t c = _columnOfKey[id];
                if (c != kNoColumn && !found[c])
                    found[c] = &entry.value();  // the first entry of a key counts
            }
            // Keeps the record's own values apart, because the entries in found are overwritten
            // for each occurrence. Without this, the second occurrence of a run would be worked
            // out from the first one's times.
            for (size_t k = 0; k < 4; ++k)
                sourceValues[k] = _occurrenceColumns[k] < 0 ? nullptr : found[size_t(_occurrenceColumns[k])];
        }
        if (occurrence) {
            for (size_t k = 0; k < 4; ++k) {
                const int32_t c = _occurrenceColumns[k];
                if (c < 0) continue;
                const std::optional<Value> v =
                    GridRow::occurrenceValue(*occurrence, occurrenceKeys()[k], sourceValues[k]);
                if (v) replaced[k] = *v;
                // An occurrence without a value for this key shows an empty cell rather than the
                // record's value.
                found[size_t(c)] = v ? &replaced[k] : nullptr;
            }
        }
        if (row.isAttendeeRow()) {
            for (size_t k = 0; k < kAttendeeFieldCount; ++k) {
                const int32_t c = _attendeeColumns[k];
                if (c < 0) continue;
                // k doubles as the AttendeeField number, matching the way _prepare filled
                // _attendeeColumns.
                const std::optional<Value> v = row.attendeeValue(static_cast<AttendeeField>(k));
                if (v) attendeeValues[k] = *v;
                found[size_t(c)] = v ? &attendeeValues[k] : nullptr;
            }
        }
        // Start and end are asked from the row and not taken from found, so the hours work even
        // when neither is among the columns.
        if (_hoursColumn >= 0) {
            const std::optional<Value> start = row.find(keys::dtstart);
            const std::optional<Value> stop = row.find(keys::dtend);
            hours = Value::text(durationHoursText(start ? &*start : nullptr, stop ? &*stop : nullptr));
            found[size_t(_hoursColumn)] = &hours;
        }
        for (size_t c = firstColumn; c < lastColumn; ++c) {
            if (wanted && !wanted[c]) continue;
            if (sameSource && !_rowColumns[c]) {
                // The row above has already filled this cell, or left it empty, under the same
                // column selection. It lies inside this block, since the first row is never in a
                // run.
                cells[c] = (cells - width)[c];  // the row above, in this block
                continue;
            }
            if (_zoneFields[c]) [[unlikely]] {
                const std::string text = zoneCellText(static_cast<ZoneField>(_zoneFields[c]), row);
                // The text is a local string and a cell keeps just an address, so it is stored in
                // the block's arena before packing.
                if (!text.empty()) cells[c] = pack(block._arena->store(text));
                continue;
            }
            // A repeated column reads the value gathered for its first column.
            const Value* v = _sameAs[c] == kNoColumn ? found[c] : found[_sameAs[c]];
            if (!v || v->isNone()) continue;
            const auto rule = static_cast<DisplayFormatter::Rule>(_rules[c]);
            cells[c] = pack(_formatted[c] ? formatter.format(rule, *v) : formatter.textForm(*v));
        }
    }
    return block;
}

void GridRows::forEachBlock(size_t blockRows, const std::function<void(const Block&)>& f) const {
    pipeline(
        blockRows, [this](size_t begin, size_t end) { return block(begin, end); }, f);
}

// Builds a block of one row and one column, and copies the text because the block ends with the
// statement. A position outside the grid gives empty text.
std::string GridRows::cellText(size_t row, size_t column) const {
    if (row >= rowCount() || column >= _columns.size()) return {};
    return std::string(block(row, row + 1, column).cell(row, column));
}

// Returns the first column with this key, or -1 when the grid does not have it.
int GridRows::columnIndex(FieldKey key) const {
    for (size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i] == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zentrova
