/*
 * Lays out the export format's options, the format chooser and the Export button, in one row or
 * stacked for a narrow window. The session's export settings hold the chosen format: a user's
 * choice is written there and a rebuild requested, while sync() brings the controls in line with
 * the settings. The options panel is first created by sync(), so until then its holder is empty.
 */
#include "zentrova/export_bar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "qt_text.h"
#include "screen_parts.h"
#include "zentrova/export_options_panel.h"
#include "zentrova/work_session.h"

namespace zentrova {

ExportBar::ExportBar(WorkSession& session, QWidget* parent) : QWidget(parent), _session(session) {
    setObjectName("exportBar");
    _layout = new QGridLayout(this);
    _layout->setContentsMargins(8, 8, 8, 8);
    _layout->setSpacing(8);

    _spacer = new QWidget;
    _optionsHolder = new QWidget;
    _optionsSlot = new QVBoxLayout(_optionsHolder);
    _optionsSlot->setContentsMargins(0, 0, 0, 0);

    _formatColumn = new QWidget;
    auto* formatLayout = new QVBoxLayout(_formatColumn);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(4);
    auto* formatLabel = new QLabel("Export Format: ");
    formatLayout->addWidget(formatLabel, 0, Qt::AlignRight);
    _format = new QComboBox;
    formatLabel->setBuddy(_format);
    _format->setAccessibleName("Export Format");
    for (const FormatChoice& choice : kFormatChoices) _format->addItem(toQString(choice.label));
    // Connected after the items are added, because the first item added changes the current index
    // and would overwrite the session's format. The settings are copied, changed and stored back,
    // so the other export settings stay; index -1 (nothing selected) falls back to the default
    // format.
    connect(_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        ExportSettings settings = _session.workspace().exportSettings();
        settings.format =
            index < 0 ? ExportSettings{}.format : kFormatChoices[static_cast<size_t>(index)].value;
        _session.workspace().setExportSettings(settings);
        _session.requestRebuild();
    });
    formatLayout->addWidget(_format, 0, Qt::AlignRight);
    formatLayout->addStretch(1);

    _exportColumn = new QWidget;
    auto* exportLayout = new QVBoxLayout(_exportColumn);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    _exportButton = parts::button("Export", "primary");
    _exportButton->setMinimumSize(180, 40);
    connect(_exportButton, &QPushButton::clicked, this, &ExportBar::exportRequested);
    exportLayout->addWidget(_exportButton, 0, Qt::AlignRight);
    exportLayout->addStretch(1);
    arrange(false);
}

void ExportBar::arrange(bool stacked) {
    // The count test lets the constructor's call through while the layout is still empty, even if
    // _stacked already equals the argument.
    if (_stacked == stacked && _layout->count() > 0) return;
    _stacked = stacked;
    for (QWidget* part : {_spacer, _optionsHolder, _formatColumn, _exportColumn}) _layout->removeWidget(part);
    // Stretches belong to the columns and outlive the removed widgets, so those of the other
    // arrangement are cleared first.
    for (int c = 0; c < 4; ++c) _layout->setColumnStretch(c, 0);
    if (stacked) {
        // A narrow window: the format's options over the whole width, the format and Export under them.
        _spacer->hide();
        _layout->addWidget(_optionsHolder, 0, 0, 1, 3);
        _layout->addWidget(_formatColumn, 1, 1);
        _layout->addWidget(_exportColumn, 1, 2);
        // Column 0 is empty in the second row; giving it the spare width pushes the format and
        // Export to the right.
        _layout->setColumnStretch(0, 1);
        // Undoes the fixed height of the one-row arrangement, which set both minimum and maximum
        // to 98.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        _spacer->show();
        _layout->addWidget(_spacer, 0, 0);
        _layout->addWidget(_optionsHolder, 0, 1);
        _layout->addWidget(_formatColumn, 0, 2);
        _layout->addWidget(_exportColumn, 0, 3);
        const int stretches[] = {1, 3, 1, 1};
        for (int c = 0; c < 4; ++c) _layout->setColumnStretch(c, stretches[c]);
        setFixedHeight(98);
    }
}

// Ask again after sync() has changed the format: an earlier list names the controls of the
// replaced panel.
std::vector<QWidget*> ExportBar::tabOrder() const {
    std::vector<QWidget*> order;
    if (_options) {
        for (QWidget* control : _options->controls()) order.push_back(control);
    }
    order.push_back(_format);
    order.push_back(_exportButton);
    return order;
}

void ExportBar::sync(bool offerSummarySheet) {
    const ExportFormat format = _session.workspace().exportSettings().format;
    {
        // Without the blocker, setting the index would run the handler above, writing the settings
        // again and requesting a rebuild the user did not ask for.
        const QSignalBlocker block(_format);
        _format->setCurrentIndex(choiceIndex(kFormatChoices, format));
    }
    // A panel serves one format, so it is replaced only when the format differs. The summary sheet
    // flag belongs to the bar and is passed by address, so it outlives each panel.
    if (!_options || _options->format() != format) {
        if (_options) parts::retire(_options);
        _options = new ExportOptionsPanel(_session.workspace(), format, &_addSummarySheet);
        connect(_options, &ExportOptionsPanel::changed, this, [this] { _session.requestRebuild(); });
        _optionsSlot->addWidget(_options);
        _options->show();
    }
    _options->sync();
    _options->setSummarySheetOffered(offerSummarySheet);
}

}  // namespace zentrova
