#pragma once

#include <QFont>
#include <QTableView>
#include <vector>

#include "zentrova/event_grid_model.h"

class QLabel;

namespace zentrova {

// The event grid: read-only, sorted by a header click, columns fitted to the rows in view (120 to 500 px),
// wrapped cells that make their rows taller, grid lines, the row under the pointer highlighted.
// Only rows in view are ever measured: a big calendar has far too many rows to walk on every change.
class EventGridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kMinColumnWidth = 120;
    static constexpr int kMaxColumnWidth = 500;
    static constexpr int kCellPadding = 8;
    static constexpr int kSortMarkerWidth = 28;

    explicit EventGridView(QWidget* parent = nullptr);

    EventGridModel& gridModel() { return _model; }
    // Shows a rebuild's rows: unsorted, widths fitted afresh. A non-empty `refusal` says why the table has no
    // rows; it stands in the middle of the empty grid until the next snapshot.
    void showSnapshot(std::shared_ptr<const ViewSnapshot> snapshot, const QString& refusal = {});
    // The refusal shown over the grid (hidden when there is none).
    QLabel* refusalLabel() const { return _refusal; }
    int hoveredRow() const { return _hoverRow; }

    // A column's width for its key and the cells in view, clamped to 120..500.
    static int fittedWidth(const QFontMetricsF& headerMetrics, const QFontMetricsF& cellMetrics,
                           const QString& key, const QStringList& cellsInView);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _onHeaderClicked(int column);
    void _onSorted();
    void _installRowsHeader();
    void _fitColumns();
    void _fitRowsInView();
    void _resetRowHeights();
    int _rowsInViewFromTop() const;
    void _setHoverRow(int row);
    void _placeRefusal();

    EventGridModel _model;
    QFont _measureFont;  // widths and heights are measured in a slightly larger type than cells show
    QFont _measureHeaderFont;
    std::vector<bool> _measured;    // view rows whose height is fitted
    std::vector<int> _resizedRows;  // view rows taller than one line
    bool _fitting = false;
    int _hoverRow = -1;
    QLabel* _refusal = nullptr;
};

}  // namespace zentrova
