#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "zentrova/export_options.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace zentrova {

class Workspace;

// The settings of one export format. Every change is written into the workspace at once, then `changed`
// tells the screen to rebuild; the settings of the other formats stay as they were.
class ExportOptionsPanel : public QWidget {
    Q_OBJECT
public:
    // `summarySheet`, when given, is where the Excel panel keeps "Add a summary sheet"; it outlives the
    // panel.
    ExportOptionsPanel(Workspace& workspace, ExportFormat format, bool* summarySheet = nullptr,
                       QWidget* parent = nullptr);
    ExportFormat format() const { return _format; }
    // The summary sheet goes with an export of rows only: the box is hidden while the summary is shown.
    void setSummarySheetOffered(bool offered);
    QCheckBox* summarySheetBox() const { return _summarySheetBox; }
    // Shows the workspace's current values.
    void sync();
    // The panel's controls in reading order.
    std::vector<QWidget*> controls() const;

signals:
    void changed();

private:
    // A drop-down over one setting's table: which row the settings hold, and storing a row's value.
    struct Choice {
        QComboBox* box;
        std::function<int(const ExportSettings&)> index;
        std::function<void(ExportSettings&, int)> store;
    };
    struct Flag {
        QCheckBox* box;
        bool CsvOptions::*member;
    };

    void _buildCsv();
    void _buildExcel();
    void _buildJson();
    // `field` picks the setting out of the settings.
    template <class Rows, class Field>
    QComboBox* _addChoice(const Rows& rows, Field field);
    QCheckBox* _addFlag(const CsvFlag& flag);
    void _change(const std::function<void(ExportSettings&)>& edit);

    Workspace& _workspace;
    ExportFormat _format;
    bool* _summarySheet = nullptr;
    QCheckBox* _summarySheetBox = nullptr;
    std::vector<Choice> _choices;
    std::vector<Flag> _flags;
    QPushButton* _spreadsheetPreset = nullptr;  // CSV only
    QCheckBox* _byteOrderMark = nullptr;        // CSV only
};

}  // namespace zentrova
