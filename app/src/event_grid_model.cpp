#include "zentrova/event_grid_model.h"

#include <algorithm>

#include "qt_text.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/grid_sort.h"

namespace zentrova {

EventGridModel::EventGridModel(QObject* parent)
    : QAbstractTableModel(parent), _rows(std::make_shared<GridRows>()) {}

void EventGridModel::setSnapshot(std::shared_ptr<const ViewSnapshot> snapshot) {
    beginResetModel();
    _snapshot = std::move(snapshot);
    _rows = _snapshot && _snapshot->rows ? _snapshot->rows : std::make_shared<GridRows>();
    _order.clear();
    _cache.clear();
    _sortColumn = -1;
    _ascending = true;
    endResetModel();
}

void EventGridModel::sortBy(int column) {
    if (column < 0 || column >= columnCount()) return;
    const bool ascending = column == _sortColumn ? !_ascending : true;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    _order = sortedRowOrder(*_rows, size_t(column), ascending);
    _cache.clear();
    _sortColumn = column;
    _ascending = ascending;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

namespace {
// Rows formatted together while unsorted, and the most rows kept formatted (a few screens' worth).
constexpr size_t kRunRows = 64;
constexpr size_t kCachedRows = 4096;
}  // namespace

const GridRows::Block& EventGridModel::_blockFor(size_t sourceRow) const {
    ++_uses;
    for (CachedBlock& cached : _cache) {
        if (sourceRow >= cached.block->begin() && sourceRow < cached.block->end()) {
            cached.lastUse = _uses;
            return *cached.block;
        }
    }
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
    if (role == Qt::DisplayRole) return toQString(displayName(_rows->columns()[size_t(section)]));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

}  // namespace zentrova
