#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zentrova/feedback.h"
#include "zentrova/work_session.h"
#include "zentrova/worker.h"

namespace zentrova {

// The grid's rows as Qt sees them, from the rebuild's snapshot, which the model holds. Cells are formatted
// when the view asks for them, a block of rows at a time, and a bounded number of formatted rows is kept, so
// a table of millions of rows costs what is on screen. A sort is a row order over the snapshot's rows; the
// next snapshot drops it.
class EventGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit EventGridModel(QObject* parent = nullptr);

    // Shows another rebuild's rows, unsorted.
    void setSnapshot(std::shared_ptr<const ViewSnapshot> snapshot);
    const GridRows& rows() const { return *_rows; }
    const ViewSnapshot* snapshot() const { return _snapshot.get(); }

    // A header click: the column ascending, or the other direction when it is sorted by it already. A
    // table of many rows is sorted on the worker given to useWorker(), behind a card with Cancel (shown
    // when the sort takes more than a moment); `sorted` is emitted once the new order is shown.
    void sortBy(int column);
    // The same in a given direction (a search keeps the order the rows were sorted in).
    void sortTo(int column, bool ascending);
    void useWorker(Worker* worker, Feedback* feedback);
    int sortColumn() const { return _sortColumn; }
    bool sortedAscending() const { return _ascending; }

    // The cell shown at this row of the view (sorted order); valid until the next call.
    std::string_view cellText(int row, int column) const;
    std::string_view columnKey(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
signals:
    void sorted();

public:
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    size_t _sourceRow(int row) const { return _order.empty() ? size_t(row) : _order[size_t(row)]; }

    std::shared_ptr<const ViewSnapshot> _snapshot;
    std::shared_ptr<const GridRows> _rows;
    const GridRows::Block& _blockFor(size_t sourceRow) const;
    void _applyOrder(std::vector<uint32_t> order, int column, bool ascending);

    Worker* _worker = nullptr;
    Feedback* _feedback = nullptr;
    bool _sorting = false;
    uint64_t _generation = 0;  // which snapshot a sort on the worker was started for

    std::vector<uint32_t> _order;  // view row -> source row; empty while unsorted
    // Formatted rows, the least recently used dropped first: runs of source rows while unsorted, single
    // rows when sorted (neighbours in view are then far apart in the source).
    struct CachedBlock {
        std::shared_ptr<const GridRows::Block> block;
        uint64_t lastUse = 0;
    };
    mutable std::vector<CachedBlock> _cache;
    mutable uint64_t _uses = 0;
    int _sortColumn = -1;
    bool _ascending = true;
};

}  // namespace zentrova
