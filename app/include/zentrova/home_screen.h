#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "zentrova/platform_services.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/workspace_view.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zentrova {

class EventGridView;
class FieldListModel;
class FieldListView;
class ExportOptionsPanel;
class QtExportContext;
class QtFeedback;
class QtWorker;

// The one screen: the sidebar that chooses what is shown, the grid, and the export bar. Every handler changes
// the workspace (or starts an import or an export) and rebuilds; the rebuild sets every control from the
// workspace, so no control is ever updated on its own.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // Below this width the export bar puts its options over the format and Export.
    static constexpr int kStackedExportBarWidth = 1400;

    explicit HomeScreen(PlatformServices services, QWidget* parent = nullptr);
    ~HomeScreen() override;

    WorkspaceView& state() { return _state; }
    EventGridView* grid() const { return _grid; }
    // An import or an export is running: a second one does not start.
    bool isBusy() const { return _importing || _exporting || _state.isExpanding(); }

    // Runs the rebuild cycle and shows its result.
    void rebuild();
    // "Import from File(s)": the files picked in the open dialog, with the progress dialog and, at the end,
    // an error dialog naming the files that could not be read.
    void importFromIcsFiles();
    // Imports files named on the command line or dropped on the window, as "Import from File(s)" does.
    void importFiles(const QStringList& paths);
    // "Import from Calendar App": the desktop calendar through the program's calendar source.
    void importFromCalendarApp();
    // The window is closing: nothing more is shown, running work ends quietly.
    void shutDown();

signals:
    // An import has finished and its dialog is closed.
    void importFinished();
    // An export has shown its last dialog or stopped.
    void exportFinished();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildTopBar();
    QWidget* _buildSidebar();
    QWidget* _buildWorkArea();
    QWidget* _buildExportBar();
    void _onExportPressed();
    void _showAddCalendarsDialog();
    void _showTimeframeInfoDialog();
    void _showSingleDatePickerDialog(bool isStart);
    void _startIcsImport(std::unique_ptr<FilePicker> picker);
    void _syncView();
    void _syncCalendars();
    void _syncFields();
    void _syncExportOptions();
    void _arrangeExportBar(bool stacked);
    void _updateTabOrder();
    bool _isShown() const;

    PlatformServices _services;
    WorkspaceView _state;
    PosixFileReader _reader;
    // Declared after the reader: a parse still running when the screen goes reads through it.
    std::unique_ptr<QtWorker> _worker;
    std::unique_ptr<QtFeedback> _feedback;
    std::unique_ptr<QtExportContext> _exportContext;
    std::unique_ptr<FilePicker> _picker;
    bool _importing = false;
    bool _exporting = false;
    bool _closing = false;

    QPushButton* _import = nullptr;
    QComboBox* _timeframe = nullptr;
    QToolButton* _info = nullptr;
    QPushButton* _startDate = nullptr;
    QPushButton* _endDate = nullptr;
    QCheckBox* _includeAllDay = nullptr;
    QCheckBox* _onlyWithParticipants = nullptr;
    QCheckBox* _formatOutput = nullptr;
    QCheckBox* _expandRecurring = nullptr;
    QComboBox* _rows = nullptr;
    QVBoxLayout* _calendarList = nullptr;
    std::vector<QCheckBox*> _calendarBoxes;
    QPushButton* _remove = nullptr;
    std::vector<std::pair<QPushButton*, int>> _fieldButtons;  // with their place, row by row
    FieldListModel* _fields = nullptr;
    FieldListView* _fieldList = nullptr;
    EventGridView* _grid = nullptr;
    // What the last rebuild has to say (series cut at the cap); hidden when nothing.
    QLabel* _notice = nullptr;
    QVBoxLayout* _optionsSlot = nullptr;
    ExportOptionsPanel* _options = nullptr;
    QComboBox* _exportFormat = nullptr;
    QPushButton* _exportButton = nullptr;
    QWidget* _exportBar = nullptr;
    QGridLayout* _exportBarLayout = nullptr;
    QWidget* _exportBarSpacer = nullptr;
    QWidget* _optionsHolder = nullptr;
    QWidget* _formatColumn = nullptr;
    QWidget* _exportColumn = nullptr;
    bool _exportBarStacked = false;
};

}  // namespace zentrova
