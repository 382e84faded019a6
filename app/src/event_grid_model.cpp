/*
 * Feeds a table view with the rows of a snapshot, formatting text only for rows that are asked for
 * and keeping a bounded number of them. A new snapshot resets the model to unsorted. A sort leaves
 * the rows where they are and produces an order of source row numbers instead. Small sorts run in
 * place and large ones on the worker; both end in _applyOrder. A generation counter ties a
 * worker's result to the snapshot it was computed from.
 */
#include "zentrova/event_grid_model.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "qt_text.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/grid_sort.h"
#include "zentrova/text_util.h"

namespace zentrova {

EventGridModel::EventGridModel(QObject* parent)
    : QAbstractTableModel(parent), _rows(std::make_shared<GridRows>()) {}

// A null snapshot, or one without rows, becomes an empty GridRows, so the other methods can use
// _rows without a null check. Raising the generation makes a sort still running for the old rows
// drop its result.
void EventGridModel::setSnapshot(std::shared_ptr<const ViewSnapshot> snapshot) {
    beginResetModel();
    _snapshot = std::move(snapshot);
    _rows = _snapshot && _snapshot->rows ? _snapshot->rows : std::make_shared<GridRows>();
    _order.clear();
    _cache.clear();
    ++_generation;
    _sortColumn = -1;
    _ascending = true;
    endResetModel();
}

void EventGridModel::useWorker(Worker* worker, Feedback* feedback) {
    _worker = worker;
    _feedback = feedback;
}

void EventGridModel::sortBy(int column) {
    // The same column again flips the direction and another column starts ascending. After
    // setSnapshot the sort column is -1, so the first click on a column sorts ascending.
    sortTo(column, column == _sortColumn ? !_ascending : true);
}

void EventGridModel::sortTo(int column, bool ascending) {
    // A request during a running sort is ignored, not queued: _sorting stays set until the
    // worker's callback, even if the snapshot changes meanwhile.
    if (column < 0 || column >= columnCount() || _sorting) return;
    // Up to this many rows a sort takes a few tens of milliseconds: done in place, the grid follows at once.
    constexpr size_t kRowsSortedInPlace = 200'000;
    if (!_worker || !_feedback || _rows->rowCount() <= kRowsSortedInPlace) {
        _applyOrder(sortedRowOrder(*_rows, size_t(column), ascending), column, ascending);
        return;
    }
    _sorting = true;
    Feedback* feedback = _feedback;
    const size_t rows = _rows->rowCount();
    auto progress =
        CancellableProgress::start(*feedback, "Sorting", "Sorting " + withThousands(rows) + " rows\u2026");
    const uint64_t generation = _generation;
    // The task holds its own shared pointer to the rows, so setSnapshot can replace _rows while
    // the sort still reads the old ones.
    _worker->compute(
        [source = _rows, column, ascending, progress]() -> std::optional<std::vector<uint32_t>> {
            try {
                return sortedRowOrder(*source, size_t(column), ascending, &progress->cancelFlag());
            } catch (const std::bad_alloc&) {
                return std::nullopt;  // said on the window's thread
            }
        },
        [this, progress, feedback, generation, column, ascending,
         rows](std::optional<std::vector<uint32_t>> order) {
            progress->finish();
            _sorting = false;
            if (!order) {
                feedback->showDialog({FeedbackDialog::Kind::Error,
                                      "Error",
                                      "Not enough memory to sort the " + withThousands(rows) +
                                          " rows; the grid keeps its order.",
                                      {"OK"},
                                      true,
                                      {}});
                return;
            }
            // Cancelled, or other rows were shown meanwhile: the grid stays as it is.
            if (progress->cancelled() || generation != _generation || order->size() != _rows->rowCount())
                return;
            _applyOrder(std::move(*order), column, ascending);
        });
}

void EventGridModel::_applyOrder(std::vector<uint32_t> order, int column, bool ascending) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    _order = std::move(order);
    // Blocks are found by source row, so their text would still be right, but 64-row blocks
    // counted against the limit for one-row blocks would keep far more than 4096 rows.
    _cache.clear();
    // Set before the signals below, because EventGridView reads the sort column and direction when
    // sorted() arrives.
    _sortColumn = column;
    _ascending = ascending;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit sorted();
}

namespace {
// Rows formatted together while unsorted, and the most rows kept formatted (a few screens' worth).
constexpr size_t kRunRows = 64;
constexpr size_t kCachedRows = 4096;
}  // namespace

// When the cache is full, the least recently used block gives way, with _uses as the clock. The
// returned reference holds only until its block is replaced or the cache is cleared.
const GridRows::Block& EventGridModel::_blockFor(size_t sourceRow) const {
    ++_uses;
    for (CachedBlock& cached : _cache) {
        if (sourceRow >= cached.block->begin() && sourceRow < cached.block->end()) {
            cached.lastUse = _uses;
            return *cached.block;
        }
    }
    // Unsorted, row 130 gives 130 / 64 * 64 = 128 and asks for rows 128 to 191, with up to 64 such
    // blocks kept. Sorted, neighbours on screen may lie far apart in the source, so each row is
    // its own block and up to 4096 are kept.
    const size_t run = _order.empty() ? kRunRows : 1;
    const size_t first = sourceRow / run * run;
    auto block = std::make_shared<const GridRows::Block>(_rows->block(first, first + run));
    if (_cache.size() < kCachedRows / run) {
        _cache.push_back({std::move(block), _uses});
        return *_cache.back().block;
    }
    auto oldest =
        std::min_element(_cache.begin(), _cache.end(),
                         [](const CachedBlock& a, const CachedBlock& b) { return a.lastUse < b.lastUse; });
    *oldest = {std::move(block), _uses};
    return *oldest->block;
}

std::string_view EventGridModel::cellText(int row, int column) const {
    const size_t source = _sourceRow(row);
    return _blockFor(source).cell(source, size_t(column));
}

std::string_view EventGridModel::columnKey(int column) const {
    return _rows->columns()[size_t(column)].text();
}

int EventGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows->rowCount());
}

int EventGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows->columns().size());
}

QVariant EventGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return toQString(cellText(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant EventGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    // The tooltip shows the whole name where the header has to shorten it.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return toQString(displayName(_rows->columns()[size_t(section)]));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

}  // namespace zentrova
