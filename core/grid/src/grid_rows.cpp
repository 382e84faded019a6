#include "zentrova/grid_rows.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "zentrova/display_formatter.h"

namespace zentrova {

namespace {

// Keeps the cell buffer and the arena of the last source that was dropped, for the next one. Fresh memory
// costs a page fault per 4 KiB on first touch; with a million rows that alone would take longer than the
// whole build.
class Recycler {
public:
    static Recycler& instance() {
        static Recycler* recycler = new Recycler;  // never destroyed: sources may outlive static objects
        return *recycler;
    }

    // A buffer of `size` cells (their contents undefined).
    std::shared_ptr<CellBuffer> cells(size_t size) {
        if (size > SIZE_MAX / sizeof(uint64_t)) throw std::bad_alloc();
        std::unique_ptr<CellBuffer> buffer;
        {
            std::lock_guard lock(_mutex);
            buffer = std::move(_cells);
        }
        // A much bigger buffer than needed (the user removed most events) goes back to the system.
        if (!buffer || buffer->capacity < size || buffer->capacity / 2 > size) {
            buffer.reset();  // the old memory goes before the new is mapped
            buffer = std::make_unique<CellBuffer>(CellBuffer{makeLargeBlock(size * sizeof(uint64_t)), size});
        }
        return {buffer.release(), [](CellBuffer* b) { instance()._giveBack(b); }};
    }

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
    // The latest source's memory is the best guess for the next one.
    void _giveBack(CellBuffer* buffer) {
        std::unique_ptr<CellBuffer> owned(buffer);
        std::lock_guard lock(_mutex);
        std::swap(_cells, owned);
    }
    void _giveBack(TextArena* arena) {
        std::unique_ptr<TextArena> owned(arena);
        owned->reset();
        std::lock_guard lock(_mutex);
        // One source in use and one being built, each with up to two building threads.
        if (_arenas.size() < 4) _arenas.push_back(std::move(owned));
    }

    std::mutex _mutex;
    std::unique_ptr<CellBuffer> _cells;
    std::vector<std::unique_ptr<TextArena>> _arenas;
};

constexpr uint32_t kNoColumn = UINT32_MAX;

}  // namespace

GridRows::GridRows(const std::vector<EventRecord*>& events, std::vector<FieldKey> columns, bool formatOutput)
    : _columns(std::move(columns)), _formatOutput(formatOutput) {
    if (_columns.empty() || events.empty()) return;
    const size_t width = _columns.size();

    // Column of each key id (first occurrence), so that one pass over a record's entries finds every cell
    // instead of one search per column. A key listed twice copies its first column.
    std::vector<uint32_t> columnOfKey;
    std::vector<uint32_t> sameAs(width, kNoColumn);
    std::vector<uint8_t> formatted(width, 0);
    std::vector<DisplayFormatter::Rule> rules(width);
    for (size_t c = 0; c < width; ++c) {
        const FieldKey key = _columns[c];
        // The raw date texts of the parser are shown as they were read.
        formatted[c] = _formatOutput && key.text().find("_raw") == std::string_view::npos;
        rules[c] = DisplayFormatter::ruleFor(key);
        if (!key.valid()) continue;
        if (key.id() >= columnOfKey.size()) columnOfKey.resize(key.id() + 1, kNoColumn);
        if (columnOfKey[key.id()] == kNoColumn) {
            columnOfKey[key.id()] = static_cast<uint32_t>(c);
        } else {
            sameAs[c] = columnOfKey[key.id()];
        }
    }

    _rows = events.size();
    _cellBuffer = Recycler::instance().cells(_rows * width);
    _cells = _cellBuffer->data();
    const void* lastStorage = nullptr;
    for (const EventRecord* record : events) {
        record->forEachStorage([&](const std::shared_ptr<const void>& s) {
            if (s.get() == lastStorage) return;
            lastStorage = s.get();
            if (std::find(_storage.begin(), _storage.end(), s) == _storage.end()) _storage.push_back(s);
        });
    }

    // Fills the rows [begin, end) with a formatter (and arena) of its own; `thread` names its table of
    // texts that do not pack into a cell.
    auto fill = [&](size_t begin, size_t end, TextArena& arena, uint64_t thread) {
        DisplayFormatter formatter(arena);
        std::vector<const Value*> found(width);
        std::vector<std::string_view>& wide = _wideTexts[thread];
        const auto pack = [&](std::string_view text) -> uint64_t {
            if (text.empty()) return 0;
            const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text.data()));
            if (text.size() < kLengthMask && address >> 48 == 0) return address << 16 | text.size();
            wide.push_back(text);
            return thread << 63 | uint64_t{wide.size() - 1} << 16 | kLengthMask;
        };
        uint64_t* cell = _cellBuffer->data() + begin * width;
        for (size_t r = begin; r < end; ++r) {
            std::fill(found.begin(), found.end(), nullptr);
            for (const auto& entry : *events[r]) {
                const uint32_t id = entry.key().id();
                if (id >= columnOfKey.size()) continue;
                const uint32_t c = columnOfKey[id];
                if (c != kNoColumn && !found[c])
                    found[c] = &entry.value();  // the first entry of a key counts
            }
            // Every cell is written, so a recycled buffer needs no clearing.
            for (size_t c = 0; c < width; ++c, ++cell) {
                const Value* v = sameAs[c] == kNoColumn ? found[c] : found[sameAs[c]];
                if (!v || v->isNone()) {
                    *cell = 0;
                } else {
                    *cell = pack(formatted[c] ? formatter.format(rules[c], *v) : formatter.textForm(*v));
                }
            }
        }
    };

    // The rebuild runs after every click while the user waits: big workspaces are built on two threads,
    // each half with its own formatter and arena (nothing is shared but the read-only records).
    constexpr size_t kRowsWorthASecondThread = 20'000;
    _arenas.push_back(Recycler::instance().arena());
    if (_rows < kRowsWorthASecondThread || std::thread::hardware_concurrency() < 2) {
        fill(0, _rows, *_arenas[0], 0);
        return;
    }
    _arenas.push_back(Recycler::instance().arena());
    const size_t half = _rows / 2;
    std::exception_ptr failure;
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                fill(half, _rows, *_arenas[1], 1);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had (its stack is memory too): this one fills every row.
        fill(0, _rows, *_arenas[0], 0);
        return;
    }
    try {
        fill(0, half, *_arenas[0], 0);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    if (failure) std::rethrow_exception(failure);
}

int GridRows::columnIndex(FieldKey key) const {
    for (size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i] == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zentrova
