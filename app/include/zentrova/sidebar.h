#pragma once

#include <QScrollArea>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zentrova {

class FieldListModel;
class FieldListView;
class WorkSession;

// The column left of the grid that chooses what is shown: the import button, the time frame and its dates,
// the options, the calendars and the fields. Each control changes the workspace and asks for a rebuild;
// `sync` then sets every control from the workspace.
class Sidebar : public QScrollArea {
    Q_OBJECT
public:
    // `dialogHost` is the screen the time frame's note and the date pickers open over.
    Sidebar(WorkSession& session, QWidget* dialogHost, QWidget* parent = nullptr);

    void sync();
    // The controls from top to bottom, calendars included (their boxes come and go with imports).
    std::vector<QWidget*> tabOrder() const;

signals:
    // "Import Calendar(s)" was pressed.
    void importRequested();

private:
    void _showTimeframeInfoDialog();
    void _showSingleDatePickerDialog(bool isStart);
    void _syncCalendars();
    void _syncFields();

    WorkSession& _session;
    QWidget* _dialogHost;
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
};

}  // namespace zentrova
