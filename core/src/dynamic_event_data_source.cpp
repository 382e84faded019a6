#include "zentrova/dynamic_event_data_source.h"

#include <algorithm>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "zentrova/display_formatter.h"

namespace zentrova {

namespace {

// Keeps the cell buffer and the arena of the last source that was dropped, for the next one.
class Recycler {
  public:
    static Recycler& instance() {
        static Recycler* recycler = new Recycler;  // never destroyed: sources may outlive static objects
        return *recycler;
    }

    std::shared_ptr<std::vector<std::string_view>> cells() {
        std::unique_ptr<std::vector<std::string_view>> buffer;
        {
            std::lock_guard lock(_mutex);
            buffer = std::move(_cells);
        }
        if (!buffer) buffer = std::make_unique<std::vector<std::string_view>>();
        return {buffer.release(), [](std::vector<std::string_view>* b) { instance()._giveBack(b); }};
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
    void _giveBack(std::vector<std::string_view>* buffer) {
        std::unique_ptr<std::vector<std::string_view>> owned(buffer);
        std::lock_guard lock(_mutex);
        if (!_cells || _cells->capacity() < owned->capacity()) std::swap(_cells, owned);
    }
    void _giveBack(TextArena* arena) {
        std::unique_ptr<TextArena> owned(arena);
        owned->reset();
        std::lock_guard lock(_mutex);
        if (_arenas.size() < kMaxArenas) _arenas.push_back(std::move(owned));
    }

    std::mutex _mutex;
    std::unique_ptr<std::vector<std::string_view>> _cells;
    static constexpr size_t kMaxArenas = 4;  // one per part of a build
    std::vector<std::unique_ptr<TextArena>> _arenas;
};

}  // namespace

namespace {

constexpr uint32_t kNoColumn = UINT32_MAX;

// Where each column finds its value in a record, and whether it is formatted.
struct ColumnLayout {
    // Column of each key id (first occurrence), so that one pass over a record's entries finds every cell
    // instead of one search per column. A key listed twice copies its first column.
    std::vector<uint32_t> columnOfKey;
    std::vector<uint32_t> sameAs;
    std::vector<uint8_t> formatted;

    ColumnLayout(const std::vector<FieldKey>& columns, bool formatOutput)
        : sameAs(columns.size(), kNoColumn), formatted(columns.size(), 0) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const FieldKey key = columns[c];
            // The raw date texts of the parser are shown as they were read.
            formatted[c] = formatOutput && key.text().find("_raw") == std::string_view::npos;
            if (!key.valid()) continue;
            if (key.id() >= columnOfKey.size()) columnOfKey.resize(key.id() + 1, kNoColumn);
            if (columnOfKey[key.id()] == kNoColumn) {
                columnOfKey[key.id()] = static_cast<uint32_t>(c);
            } else {
                sameAs[c] = columnOfKey[key.id()];
            }
        }
    }
};

void addStorage(std::vector<std::shared_ptr<const void>>& storage, const std::shared_ptr<const void>& s) {
    for (const auto& known : storage) {
        if (known == s) return;
    }
    storage.push_back(s);
}

// Fills the cells of events [begin, end) and collects the storage owners of their records.
void fillRows(const std::vector<EventRecord*>& events, size_t begin, size_t end,
              const std::vector<FieldKey>& columns, const ColumnLayout& layout, TextArena& arena,
              std::string_view* cells, std::vector<std::shared_ptr<const void>>& storage) {
    const size_t width = columns.size();
    DisplayFormatter formatter(arena);
    std::vector<const Value*> found(width);
    std::string_view* cell = cells + begin * width;
    const void* lastStorage = nullptr;
    for (size_t r = begin; r < end; ++r) {
        const EventRecord& record = *events[r];
        record.forEachStorage([&](const std::shared_ptr<const void>& s) {
            if (s.get() == lastStorage) return;
            lastStorage = s.get();
            addStorage(storage, s);
        });
        std::fill(found.begin(), found.end(), nullptr);
        for (const auto& entry : record) {
            const uint32_t id = entry.key().id();
            if (id >= layout.columnOfKey.size()) continue;
            const uint32_t c = layout.columnOfKey[id];
            if (c != kNoColumn && !found[c]) found[c] = &entry.value();  // the first entry of a key counts
        }
        // Every cell is written, so a recycled buffer needs no clearing.
        for (size_t c = 0; c < width; ++c, ++cell) {
            const Value* v = layout.sameAs[c] == kNoColumn ? found[c] : found[layout.sameAs[c]];
            if (!v || v->isNone()) {
                *cell = {};
            } else {
                *cell = layout.formatted[c] ? formatter.format(columns[c], *v) : formatter.textForm(*v);
            }
        }
    }
}

// Large sources are built in parts on the machine's cores: the screen rebuilds after every click.
size_t partsFor(size_t cells) {
    constexpr size_t kCellsPerPart = 50'000;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(cells / kCellsPerPart, 1, std::min<size_t>(cores, 4));
}

}  // namespace

DynamicEventDataSource::DynamicEventDataSource(const std::vector<EventRecord*>& events,
                                               std::vector<FieldKey> columns, bool formatOutput)
    : _columns(std::move(columns)), _formatOutput(formatOutput) {
    if (_columns.empty() || events.empty()) return;
    const size_t width = _columns.size();
    const ColumnLayout layout(_columns, _formatOutput);
    _cellBuffer = Recycler::instance().cells();
    _cellBuffer->resize(events.size() * width);
    _cells = _cellBuffer->data();
    _rows = events.size();

    const size_t parts = partsFor(_rows * width);
    std::vector<std::vector<std::shared_ptr<const void>>> storage(parts);
    for (size_t i = 0; i < parts; ++i) _arenas.push_back(Recycler::instance().arena());
    auto fillPart = [&](size_t part) {
        fillRows(events, _rows * part / parts, _rows * (part + 1) / parts, _columns, layout, *_arenas[part],
                 _cellBuffer->data(), storage[part]);
    };
    std::vector<std::future<void>> workers;
    for (size_t part = 1; part < parts; ++part) {
        try {
            workers.push_back(std::async(std::launch::async, fillPart, part));
        } catch (const std::system_error&) {
            fillPart(part);  // no thread to be had: do the part here
        }
    }
    fillPart(0);
    for (auto& worker : workers) worker.get();
    for (const auto& part : storage) {
        for (const auto& s : part) addStorage(_storage, s);
    }
}

int DynamicEventDataSource::columnIndex(FieldKey key) const {
    for (size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i] == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zentrova
