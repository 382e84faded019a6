/*
 * Builds the controls for one export format and ties them to the workspace's export settings. An
 * edit flows from a control through _change(), which stores the altered settings and emits
 * changed(); sync() goes the other way, with signals blocked so that showing a value does not
 * store it again. _addChoice() and _addFlag() record their boxes in _choices and _flags, which
 * sync() and controls() walk later. The summary sheet box differs: it writes to a bool outside the
 * panel.
 */
#include "zentrova/export_options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "heading_style.h"
#include "qt_text.h"
#include "zentrova/workspace.h"

namespace zentrova {

namespace {

QLabel* boldLabel(const QString& text) {
    return style::headingLabel(text, style::kSectionPixels);
}

// The drop-down under the name of its label (without the colon), for assistive technologies.
QComboBox* named(QComboBox* box, const QString& label) {
    // trimmed() returns a copy, so the visible caption keeps its colon: "Field Delimiter: " is
    // named "Field Delimiter".
    box->setAccessibleName(label.trimmed().remove(QLatin1Char(':')));
    return box;
}

// A label above its drop-down, both at the right of their space.
QWidget* labelledChoice(const QString& label, QComboBox* box) {
    named(box, label);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setBuddy(box);
    layout->addWidget(caption, 0, Qt::AlignRight);
    layout->addWidget(box, 0, Qt::AlignRight);
    layout->addStretch(1);
    return column;
}

}  // namespace

// A null `summarySheet` leaves out the summary box. Otherwise its bool has to live as long as the
// panel, since sync() and the box's slot use it.
ExportOptionsPanel::ExportOptionsPanel(Workspace& workspace, ExportFormat format, bool* summarySheet,
                                       QWidget* parent)
    : QWidget(parent), _workspace(workspace), _format(format), _summarySheet(summarySheet) {
    switch (format) {
        case ExportFormat::Csv:
            _buildCsv();
            break;
        case ExportFormat::Excel:
            _buildExcel();
            break;
        case ExportFormat::Json:
            _buildJson();
            break;
    }
    // The boxes start on their first row or unticked, whatever the settings say, so the stored
    // values are shown once the boxes exist.
    sync();
}

void ExportOptionsPanel::_buildCsv() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* left = new QGridLayout;
    left->setVerticalSpacing(2);
    auto row = [left](int r, const QString& label, QComboBox* box) {
        QLabel* caption = boldLabel(label);
        caption->setBuddy(box);
        left->addWidget(caption, r, 0);
        left->addWidget(named(box, label), r, 1, Qt::AlignLeft);
    };
    row(0, "Field Delimiter: ",
        _addChoice(
            kDelimiterChoices, [](auto& s) -> auto& { return s.csv.delimiter; }));
    row(1, "Line Terminator: ",
        _addChoice(
            kLineTerminatorChoices, [](auto& s) -> auto& { return s.csv.lineTerminator; }));
    row(2, "Text Encoding: ",
        _addChoice(
            kEncodingChoices, [](auto& s) -> auto& { return s.csv.encoding; }));
    // One click to CSV that a spreadsheet opens right in this locale; the controls then show what it set.
    _spreadsheetPreset = new QPushButton("For spreadsheets");
    _spreadsheetPreset->setAccessibleName("For spreadsheets");
    _spreadsheetPreset->setToolTip(
        "UTF-8 with a byte order mark, Windows line ends, and the delimiter of this computer's number "
        "format");
    connect(_spreadsheetPreset, &QPushButton::clicked, this, [this] {
        const std::string locale = numericLocaleFromEnvironment();
        // Replaces the CSV options in one edit, so changed() goes out once; _change() moves no
        // control itself, hence the sync() after it.
        _change([&](ExportSettings& s) { s.csv = spreadsheetCsvOptions(locale, s.csv); });
        sync();
    });
    left->addWidget(_spreadsheetPreset, 3, 1, Qt::AlignLeft);
    left->setColumnStretch(1, 1);
    left->setRowStretch(4, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    for (const CsvFlag& flag : kCsvFlags) right->addWidget(_addFlag(flag));
    // For the UTF encodings only: UTF-16 always has its mark, the others cannot have one.
    _byteOrderMark = new QCheckBox("Byte order mark");
    connect(_byteOrderMark, &QCheckBox::toggled, this,
            [this](bool on) { _change([on](ExportSettings& s) { s.csv.byteOrderMark = on; }); });
    right->addWidget(_byteOrderMark);
    right->addStretch(1);

    // Adding both columns to the panel's own layout gives their widgets the panel as parent; the
    // width is shared 4 to 3.
    layout->addLayout(left, 4);
    layout->addLayout(right, 3);
}

void ExportOptionsPanel::_buildExcel() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    if (_summarySheet) {
        _summarySheetBox = new QCheckBox("Add a summary sheet");
        _summarySheetBox->setToolTip("Writes the summary, as the Summary view shows it, as a second sheet");
        // This choice is not part of ExportSettings, so it bypasses _change() but still emits
        // changed().
        connect(_summarySheetBox, &QCheckBox::toggled, this, [this](bool on) {
            *_summarySheet = on;
            emit changed();
        });
        layout->addWidget(_summarySheetBox, 0, Qt::AlignTop);
        layout->addSpacing(16);
    }
    layout->addWidget(labelledChoice(
        "Date Representation:",
        _addChoice(
            kDateRepresentationChoices, [](auto& s) -> auto& { return s.excel.dateRepresentation; })));
}

// Hiding leaves the tick and the bool behind it as they are, so a later offer shows the same
// choice. Does nothing in a panel built without the box.
void ExportOptionsPanel::setSummarySheetOffered(bool offered) {
    if (_summarySheetBox) _summarySheetBox->setVisible(offered);
}

void ExportOptionsPanel::_buildJson() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(
        labelledChoice("Formatting:", _addChoice(
                                          kJsonStyleChoices, [](auto& s) -> auto& { return s.json.style; })),
        1);
    layout->addWidget(labelledChoice("Null fields:", _addChoice(
                                                         kJsonEmptyValueChoices, [](auto& s) -> auto& {
                                                             return s.json.emptyValues;
                                                         })),
                      1);
}

// Item i of the drop-down stands for rows[i]. Both lambdas keep a reference to `rows`, so the
// table must outlive the panel. The selectors passed as `field` take auto&, so one lambda reads
// const settings and writes mutable ones.
template <class Rows, class Field>
QComboBox* ExportOptionsPanel::_addChoice(const Rows& rows, Field field) {
    auto* box = new QComboBox;
    // Filled before the signal is connected: the first item moves the index from -1 to 0, which
    // would otherwise store rows[0] over the user's setting.
    for (const auto& row : rows) box->addItem(toQString(row.label));
    Choice choice{
        box,
        [&rows, field](const ExportSettings& settings) { return choiceIndex(rows, field(settings)); },
        [&rows, field](ExportSettings& settings, int index) {
            // No choice (the drop-down emptied) stands for the setting's default.
            ExportSettings defaults;
            field(settings) = index < 0 ? field(defaults) : rows[static_cast<size_t>(index)].value;
        },
    };
    // The index itself, so keyboard, wheel and an assistive technology choose as a click does; sync() blocks
    // it.
    connect(box, &QComboBox::currentIndexChanged, this, [this, store = choice.store](int index) {
        _change([&](ExportSettings& s) { store(s, index); });
    });
    _choices.push_back(std::move(choice));
    return box;
}

QCheckBox* ExportOptionsPanel::_addFlag(const CsvFlag& flag) {
    auto* box = new QCheckBox(toQString(flag.label));
    connect(box, &QCheckBox::toggled, this, [this, member = flag.member](bool on) {
        _change([&](ExportSettings& s) { s.csv.*member = on; });
    });
    _flags.push_back({box, flag.member});
    return box;
}

// Edits a copy, so the fields `edit` does not touch keep their values. changed() follows the
// store, so a listener that reads the workspace finds the new settings.
void ExportOptionsPanel::_change(const std::function<void(ExportSettings&)>& edit) {
    ExportSettings settings = _workspace.exportSettings();
    edit(settings);
    _workspace.setExportSettings(settings);
    emit changed();
}

std::vector<QWidget*> ExportOptionsPanel::controls() const {
    std::vector<QWidget*> all;
    for (const Choice& choice : _choices) all.push_back(choice.box);
    if (_spreadsheetPreset) all.push_back(_spreadsheetPreset);
    for (const Flag& flag : _flags) all.push_back(flag.box);
    if (_byteOrderMark) all.push_back(_byteOrderMark);
    // Goes first because it stands left of the drop-down. isHidden() asks about the box itself,
    // where isVisible() would also be false while the panel is not on screen.
    if (_summarySheetBox && !_summarySheetBox->isHidden()) all.insert(all.begin(), _summarySheetBox);
    return all;
}

// For use after the settings change outside these controls. Boxes that this format's layout did
// not create are null and skipped.
void ExportOptionsPanel::sync() {
    const ExportSettings& settings = _workspace.exportSettings();
    for (const Choice& choice : _choices) {
        const QSignalBlocker block(choice.box);
        choice.box->setCurrentIndex(choice.index(settings));
    }
    for (const Flag& flag : _flags) {
        const QSignalBlocker block(flag.box);
        flag.box->setChecked(settings.csv.*flag.member);
    }
    if (_summarySheetBox) {
        const QSignalBlocker block(_summarySheetBox);
        _summarySheetBox->setChecked(*_summarySheet);
    }
    if (_byteOrderMark) {
        const QSignalBlocker block(_byteOrderMark);
        const TextEncoding encoding = settings.csv.encoding;
        // Three cases: an encoding that always has the mark shows it ticked and locked, even with
        // byteOrderMark false; one that may take it shows the stored value, open to edits; the
        // rest show it unticked and locked. The stored value stays as it was and shows again once
        // the encoding leaves a choice.
        _byteOrderMark->setChecked(alwaysHasByteOrderMark(encoding) ||
                                   (takesByteOrderMark(encoding) && settings.csv.byteOrderMark));
        _byteOrderMark->setEnabled(takesByteOrderMark(encoding) && !alwaysHasByteOrderMark(encoding));
    }
}

}  // namespace zentrova
