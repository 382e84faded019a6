#pragma once

#include <QAbstractTableModel>

#include "zentrova/summary_table.h"

namespace zentrova {

// The summary as a table: the first dimension's groups down the side, then one column per group of the
// second dimension (or the measure alone), then totals — a "Total" column and a "Total" row with two
// dimensions, a "Total" row with one.
class SummaryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTable(SummaryTable table);
    const SummaryTable& table() const { return _table; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A value as the table writes it: hours with two decimals, events as a whole number.
    static QString valueText(const SummaryTable& table, double value);

private:
    bool _hasTotalColumn() const { return _table.hasSecondDimension(); }
    SummaryTable _table;
};

}  // namespace zentrova
