#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zentrova/workspace_view.h"

namespace zentrova {

// The grid's rows as Qt sees them: cells are read straight from the rebuild's snapshot, which the model
// holds, so no cell is ever copied. A sort is a row order over the snapshot's rows; the next snapshot drops
// it.
class EventGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit EventGridModel(QObject* parent = nullptr);

    // Shows another rebuild's rows, unsorted.
    void setSnapshot(std::shared_ptr<const ViewSnapshot> snapshot);
    const GridRows& rows() const { return *_rows; }

    // A header click: the column ascending, or the other direction when it is sorted by it already.
    void sortBy(int column);
    int sortColumn() const { return _sortColumn; }
    bool sortedAscending() const { return _ascending; }

    // The cell shown at this row of the view (sorted order).
    std::string_view cellText(int row, int column) const;
    std::string_view columnKey(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    size_t _sourceRow(int row) const { return _order.empty() ? size_t(row) : _order[size_t(row)]; }

    std::shared_ptr<const ViewSnapshot> _snapshot;
    std::shared_ptr<const GridRows> _rows;
    std::vector<uint32_t> _order;  // view row -> source row; empty while unsorted
    int _sortColumn = -1;
    bool _ascending = true;
};

}  // namespace zentrova
