#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "zentrova/platform_services.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/work_session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace zentrova {

class EventGridView;
class ExportBar;
class LinkCard;
class QtExportContext;
class QtFeedback;
class QtWorker;
class ReportBar;
class Sidebar;
class SummaryView;
class ViewSwitch;

// The one screen: the sidebar that chooses what is shown, the import report's bar, the grid or the summary,
// and the export bar, each a part of its own; this class puts them together, runs the imports and the export,
// and wires the parts' requests to them. Every handler changes the workspace (or starts an import or an
// export) and rebuilds; the rebuild sets every control from the workspace, so no control is ever updated on
// its own.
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
    bool isBusy() const;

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
    QWidget* _buildWorkArea();
    void _onExportPressed();
    void _saveChartAsPng();
    void _showAddCalendarsDialog();
    void _startIcsImport(std::vector<PickedFile> files);
    void _syncView();
    void _syncStatus();
    void _onSearchEdited(const QString& text);
    void _updateTabOrder();
    bool _isShown() const;

    PlatformServices _services;
    WorkSession _session;
    PosixFileReader _reader;
    // "Import from Link…": the card and the link import, which holds the credentials only while it runs.
    std::unique_ptr<LinkCard> _linkCard;
    // Declared after the reader: a parse still running when the screen goes reads through it.
    std::unique_ptr<QtWorker> _worker;
    std::unique_ptr<QtFeedback> _feedback;
    std::unique_ptr<QtExportContext> _exportContext;
    bool _importing = false;
    bool _exporting = false;
    bool _closing = false;

    Sidebar* _sidebar = nullptr;
    ReportBar* _reportBar = nullptr;
    ViewSwitch* _viewSwitch = nullptr;
    QStackedWidget* _views = nullptr;
    EventGridView* _grid = nullptr;
    SummaryView* _summary = nullptr;
    // Above the grid: rows whose shown cells contain the text; Cancel stops a long search and clears it.
    QLineEdit* _search = nullptr;
    QPushButton* _cancelSearch = nullptr;
    // Below the grid: "4 of 12 events shown · 2 calendars" and the merge and search notes.
    QLabel* _status = nullptr;
    // What the last rebuild has to say (series cut at the cap); hidden when nothing.
    QLabel* _notice = nullptr;
    ExportBar* _exportBar = nullptr;
};

}  // namespace zentrova
