/*
 * Presents a computed summary as a read-only table, with a row of totals at the bottom and, if
 * _hasTotalColumn() says so, a column of them at the right. setTable() replaces the whole summary
 * at once. rowCount() and columnCount() add the labels and totals around the summary's own cells,
 * and data() and headerData() take them off again to find a value, so both sides have to change
 * together.
 */
#include "zentrova/summary_table_model.h"

#include <QFont>
#include <cmath>

#include "qt_text.h"

namespace zentrova {

void SummaryTableModel::setTable(SummaryTable table) {
    beginResetModel();
    _table = std::move(table);
    endResetModel();
}

QString SummaryTableModel::valueText(const SummaryTable& table, double value) {
    if (table.options.measure == SummaryMeasure::Hours) return QString::number(value, 'f', 2);
    return QString::number(std::llround(value));
}

// An empty table has no rows at all, not even the total. Otherwise the total row's index equals
// the summary's own row count, by which data() recognises it.
int SummaryTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || _table.empty()) return 0;
    return int(_table.rowCount()) + 1;
}

int SummaryTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return 1 + int(_table.columnCount()) + (_hasTotalColumn() ? 1 : 0);
}

QVariant SummaryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const size_t r = size_t(index.row());
    const int c = index.column();
    const bool totalRow = r == _table.rowCount();
    const bool totalColumn = _hasTotalColumn() && c == columnCount() - 1;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                          : Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole && (totalRow || totalColumn)) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role != Qt::DisplayRole) return {};
    if (c == 0) return totalRow ? QString(SummaryTable::kTotalLabel) : toQString(_table.rowLabels[r]);
    double value = 0;
    if (totalRow) {
        // Column 0 holds the labels, so view column 3 is summary column 2. Without a total column
        // the total row shows the grand total.
        value = totalColumn || !_hasTotalColumn() ? _table.grandTotal : _table.columnTotals[size_t(c - 1)];
    } else if (totalColumn) {
        value = _table.rowTotals[r];
    } else {
        value = _table.value(r, size_t(c - 1));
    }
    return valueText(_table, value);
}

QVariant SummaryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                : Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (section == 0) return toQString(_table.rowDimensionLabel);
    if (_hasTotalColumn() && section == columnCount() - 1) return QString(SummaryTable::kTotalLabel);
    return toQString(_table.columnLabels[size_t(section - 1)]);
}

}  // namespace zentrova
