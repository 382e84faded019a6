#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "zentrova/link_import.h"
#include "zentrova/platform_services.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/work_session.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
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
class SummaryView;
class ViewSwitch;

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

    WorkSession& session() { return _session; }
    EventGridView* grid() const { return _grid; }
    SummaryView* summaryView() const { return _summary; }
    ViewSwitch* viewSwitch() const { return _viewSwitch; }
    // The views the switch above the table chooses between.
    enum class View { Events, Summary };
    View currentView() const;
    void showView(View view);
    // An import or an export is running: a second one does not start.
    bool isBusy() const { return _importing || _exporting || _session.isExpanding(); }

    // Runs the rebuild cycle and shows its result.
    void rebuild();
    // "Import from File(s)": the files picked in the open dialog, with the progress dialog and, at the end,
    // an error dialog naming the files that could not be read.
    void importFromIcsFiles();
    // Imports files named on the command line or dropped on the window, as "Import from File(s)" does.
    void importFiles(const QStringList& paths);
    // "Import from Calendar App": the desktop calendar through the program's calendar source.
    void importFromCalendarStore();
    // "Import from Link…": opens the card for a calendar's address or a CalDAV server.
    void importFromLink();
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildTopBar();
    QWidget* _buildSidebar();
    QWidget* _buildWorkArea();
    QFrame* _buildReportBar();
    // Shows the bar for the last import's report, or hides it when there is nothing to tell.
    void _showImportReport();
    void _showImportReportDetails();
    QWidget* _buildExportBar();
    void _onExportPressed();
    void _saveChartAsPng();
    void _showAddCalendarsDialog();
    void _showTimeframeInfoDialog();
    void _showSingleDatePickerDialog(bool isStart);
    void _startIcsImport(std::vector<PickedFile> files);
    // "Import from Link…": the card (again with what was typed and why it was refused), the look at the
    // address (a calendar file or a CalDAV server), the choice of a server's calendars, and the import.
    void _showLinkDialog(const QString& address = {}, const QString& user = {}, const QString& error = {});
    void _openLink(const std::string& url, Credentials credentials, bool atOnce);
    void _showCalendarChoice(const std::string& url, std::vector<CalDavCalendar> calendars,
                             const std::vector<std::string>& refused);
    void _startLinkImport();
    Fetcher& _fetcher();
    void _syncView();
    void _syncCalendars();
    void _syncFields();
    void _syncExportOptions();
    void _syncStatus();
    void _onSearchEdited(const QString& text);
    void _arrangeExportBar(bool stacked);
    void _updateTabOrder();
    bool _isShown() const;

    PlatformServices _services;
    WorkSession _session;
    PosixFileReader _reader;
    // The link import from the card to its end: it holds the credentials only while it runs, never stored.
    std::unique_ptr<LinkImport> _linkImport;
    // Declared after the reader: a parse still running when the screen goes reads through it.
    std::unique_ptr<QtWorker> _worker;
    std::unique_ptr<QtFeedback> _feedback;
    std::unique_ptr<QtExportContext> _exportContext;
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
    QCheckBox* _mergeDuplicates = nullptr;
    QComboBox* _rows = nullptr;
    QVBoxLayout* _calendarList = nullptr;
    std::vector<QCheckBox*> _calendarBoxes;
    QPushButton* _remove = nullptr;
    std::vector<std::pair<QPushButton*, int>> _fieldButtons;  // with their place, row by row
    FieldListModel* _fields = nullptr;
    FieldListView* _fieldList = nullptr;
    ViewSwitch* _viewSwitch = nullptr;
    QStackedWidget* _views = nullptr;
    EventGridView* _grid = nullptr;
    SummaryView* _summary = nullptr;
    // "Add a summary sheet" of the Excel options: an export of rows gets the summary as a second sheet.
    bool _addSummarySheet = false;
    // Above the grid: rows whose shown cells contain the text; Cancel stops a long search and clears it.
    QLineEdit* _search = nullptr;
    QPushButton* _cancelSearch = nullptr;
    // Below the grid: "4 of 12 events shown · 2 calendars" and the merge and search notes.
    QLabel* _status = nullptr;
    // What the last rebuild has to say (series cut at the cap); hidden when nothing.
    QLabel* _notice = nullptr;
    // What the last import repaired, set aside or guessed, until dismissed; hidden when nothing.
    QFrame* _reportBar = nullptr;
    QLabel* _reportText = nullptr;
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
