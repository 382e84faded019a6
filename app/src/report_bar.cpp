/*
 * Shows a dismissible notice that sums up the last import and, on request, a table of its rows in
 * a dialog. The bar keeps no copy of the report: summary and rows are read from the session's
 * workspace when they are needed. showReport() has to be called after an import, since nothing
 * here watches the workspace for one.
 */
#include "zentrova/report_bar.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

#include "qt_text.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/work_session.h"

namespace zentrova {

ReportBar::ReportBar(const WorkSession& session, QWidget* dialogHost, QWidget* parent)
    : QFrame(parent), _session(session), _dialogHost(dialogHost) {
    setObjectName("importReportBar");
    setStyleSheet("#importReportBar { background: #fff4ce; border-bottom: 1px solid #e0c36a; }");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    layout->setSpacing(8);
    _text = new QLabel;
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_text, 1);
    auto* details = new QPushButton("Details\u2026");
    details->setObjectName("importReportDetails");
    connect(details, &QPushButton::clicked, this, &ReportBar::_showDetails);
    layout->addWidget(details);
    auto* close = new QToolButton;
    close->setObjectName("importReportDismiss");
    close->setText("\u2715");
    close->setAccessibleName("Dismiss");
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    layout->addWidget(close);
    // Hidden until showReport() finds a report worth telling. The Dismiss button merely hides the
    // bar as well, so a later report can bring it back.
    hide();
}

void ReportBar::showReport() {
    const ImportReport& report = _session.workspace().lastImportReport();
    if (!report.worthTelling()) {
        hide();
        return;
    }
    _text->setText(toQString(report.summary()));
    show();
}

void ReportBar::_showDetails() {
    // Asked for anew at each click, so the table lists the workspace's current report even if the
    // bar's text was set from an earlier one.
    const std::vector<ImportReport::Row> rows = _session.workspace().lastImportReport().rows();
    auto* dialog = new OverlayDialog(_dialogHost, "Import Report", true);
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 3);
    table->setObjectName("importReportTable");
    table->setHorizontalHeaderLabels({"Source", "Item", "Detail"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ImportReport::Row& row = rows[static_cast<size_t>(r)];
        table->setItem(r, 0, new QTableWidgetItem(toQString(row.source)));
        table->setItem(r, 1, new QTableWidgetItem(toQString(row.item)));
        table->setItem(r, 2, new QTableWidgetItem(toQString(row.detail)));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    int width = table->verticalHeader()->width() + 4;
    for (int c = 0; c < 3; ++c) width += table->columnWidth(c);
    const int height = table->horizontalHeader()->height() + 4 + table->verticalHeader()->length();
    // The content sets the minimum size within bounds, so a long report scrolls instead of making
    // the dialog ever taller. Columns adding up to 1200 pixels give 900, and a few short rows
    // adding up to 70 give 80.
    table->setMinimumSize(std::clamp(width, 420, 900), std::clamp(height, 80, 480));
    dialog->setBody(table);
    dialog->addButton("OK", {}, true);
    dialog->open();
}

}  // namespace zentrova
