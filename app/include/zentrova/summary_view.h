#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "zentrova/summary_options.h"
#include "zentrova/summary_table.h"

class QCheckBox;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace zentrova {

class GridRows;
class SummaryTableModel;
class Worker;

// The "Summary" view: the choosers (group by, then by, measure) and the counting rules on the left; on the
// right the chart with its "Save Chart as PNG…" button above the table. Every change of a control or of the
// shown rows computes the summary on the worker; a newer request supersedes the one running, whose result is
// dropped, so the window never waits and always ends up showing the latest choice.
class SummaryView : public QWidget {
    Q_OBJECT
public:
    explicit SummaryView(QWidget* parent = nullptr);
    ~SummaryView() override;

    // Where the summary is computed; without one (tests of the layout), on the caller's thread.
    void useWorker(Worker* worker) { _worker = worker; }
    // The rows the grid shows and the time frame they were chosen by (hours outside it do not count).
    // Recomputes now if the view is shown, else when it is next shown.
    void setRows(std::shared_ptr<const GridRows> rows, std::optional<int64_t> clipFrom = std::nullopt,
                 std::optional<int64_t> clipUntil = std::nullopt);
    // The Events view's search that narrowed the rows (empty: none), said above the chart with a way to
    // clear it: a summary of fewer events than the calendars hold must not look like all of them.
    void setSearch(const QString& query);

    // The choices of the controls with the time frame, as the computation takes them.
    SummaryOptions options() const;
    // Sets the controls (without a computation of its own; the next one uses them).
    void setOptions(const SummaryOptions& options);

    // Shows a computed summary in the table and the chart, as a finished computation does.
    void showTable(SummaryTable table);
    // What is shown now (the last finished computation).
    const SummaryTable& shown() const;
    QChartView* chartView() const { return _chartView; }
    QTableView* table() const { return _table; }
    QPushButton* savePngButton() const { return _savePng; }
    QLabel* searchNotice() const { return _searchText; }
    QPushButton* clearSearchButton() const { return _clearSearch; }
    QLineEdit* patternField() const { return _pattern; }
    // The controls in reading order, for the screen's Tab order.
    std::vector<QWidget*> controls() const;
    // Asks a running computation to stop; its result is not shown, and nothing more is computed.
    void stopComputing();
    // A computation is running or waiting.
    bool isComputing() const { return _running; }

signals:
    // A computed summary is on screen (table and chart).
    void summaryShown();
    // The user asked to save the chart as a PNG.
    void savePngRequested();
    // The user asked to clear the search that narrows the summary.
    void clearSearchRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildControls();
    void _onControlChanged();
    void _requestCompute();
    void _startCompute();
    void _syncEnabledRules();

    Worker* _worker = nullptr;
    std::shared_ptr<const GridRows> _rows;
    std::optional<int64_t> _clipFrom;
    std::optional<int64_t> _clipUntil;
    // Each request gets the next number; a result is shown only if no newer request came meanwhile.
    uint64_t _requested = 0;
    bool _running = false;
    bool _stale = true;
    bool _stopped = false;
    std::shared_ptr<std::atomic<bool>> _cancel;

    QComboBox* _groupBy = nullptr;
    QComboBox* _thenBy = nullptr;
    QComboBox* _measure = nullptr;
    QLabel* _patternLabel = nullptr;
    QLineEdit* _pattern = nullptr;
    QComboBox* _weekStart = nullptr;
    QComboBox* _round = nullptr;
    QWidget* _searchBar = nullptr;
    QLabel* _searchText = nullptr;
    QPushButton* _clearSearch = nullptr;
    QCheckBox* _overlapsOnce = nullptr;
    QComboBox* _allDay = nullptr;
    QSpinBox* _allDayHours = nullptr;
    QCheckBox* _leaveOutFree = nullptr;
    QCheckBox* _leaveOutCancelled = nullptr;
    QCheckBox* _leaveOutDeclined = nullptr;
    QChartView* _chartView = nullptr;
    QLabel* _chartCaption = nullptr;
    QPushButton* _savePng = nullptr;
    QTableView* _table = nullptr;
    SummaryTableModel* _model = nullptr;
    QLabel* _notes = nullptr;
};

}  // namespace zentrova
