#include "zentrova/event_grid_model.h"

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
    _sortColumn = -1;
    _ascending = true;
    endResetModel();
}

void EventGridModel::sortBy(int column) {
    if (column < 0 || column >= columnCount()) return;
    const bool ascending = column == _sortColumn ? !_ascending : true;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    _order = sortedRowOrder(*_rows, size_t(column), ascending);
    _sortColumn = column;
    _ascending = ascending;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::string_view EventGridModel::cellText(int row, int column) const {
    return _rows->cell(_sourceRow(row), size_t(column));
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
