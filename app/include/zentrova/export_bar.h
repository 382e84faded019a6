#pragma once

#include <QWidget>
#include <vector>

class QComboBox;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace zentrova {

class ExportOptionsPanel;
class WorkSession;

// The bar under the grid: the chosen format's options, the format and Export. A wide window puts them in one
// row; a narrow one puts the options over the format and Export.
class ExportBar : public QWidget {
    Q_OBJECT
public:
    explicit ExportBar(WorkSession& session, QWidget* parent = nullptr);

    // Sets the format and its options from the workspace; `offerSummarySheet`: the rows, not the summary, are
    // shown, so an Excel export may add the summary as a second sheet.
    void sync(bool offerSummarySheet);
    void arrange(bool stacked);
    // "Add a summary sheet" of the Excel options.
    bool addSummarySheet() const { return _addSummarySheet; }
    // The options from left to right, then the format and Export.
    std::vector<QWidget*> tabOrder() const;

signals:
    // Export was pressed.
    void exportRequested();

private:
    WorkSession& _session;
    // An export of rows gets the summary as a second sheet; kept while the options panel comes and goes.
    bool _addSummarySheet = false;
    QVBoxLayout* _optionsSlot = nullptr;
    ExportOptionsPanel* _options = nullptr;
    QComboBox* _format = nullptr;
    QPushButton* _exportButton = nullptr;
    QGridLayout* _layout = nullptr;
    QWidget* _spacer = nullptr;
    QWidget* _optionsHolder = nullptr;
    QWidget* _formatColumn = nullptr;
    QWidget* _exportColumn = nullptr;
    bool _stacked = false;
};

}  // namespace zentrova
