/*
 * Shows the settings of one export format and writes each change straight into the HomeLogic it
 * was given. The constructor picks a builder by the format's name; the builder's helpers create
 * each control, tie it by reference to one field of the logic and remember the pair. User input
 * goes from control to field and is then announced by changed(), while sync() carries values the
 * other way. The logic must outlive the panel, because the handlers and the remembered pairs point
 * into it.
 */
#include "zentrova/export_options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "qt_text.h"
#include "zentrova/home_logic.h"

namespace zentrova {

namespace {

QLabel* boldLabel(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A label above its drop-down, both at the right of their space.
QWidget* labelledChoice(const QString& label, QComboBox* box) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(label), 0, Qt::AlignRight);
    layout->addWidget(box, 0, Qt::AlignRight);
    layout->addStretch(1);
    return column;
}

}  // namespace

// The match is exact: any name but these three, "csv" included, leaves a panel without controls.
// The builders fill the controls without selecting the stored values, so sync() has to come last.
ExportOptionsPanel::ExportOptionsPanel(HomeLogic& logic, const std::string& format, QWidget* parent)
    : QWidget(parent), _logic(logic), _format(format) {
    if (format == "CSV") {
        _buildCsv();
    } else if (format == "Excel") {
        _buildExcel();
    } else if (format == "JSON") {
        _buildJson();
    }
    sync();
}

void ExportOptionsPanel::_buildCsv() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* left = new QGridLayout;
    left->setVerticalSpacing(2);
    left->addWidget(boldLabel("Field Delimiter: "), 0, 0);
    left->addWidget(_addChoice(kDelimiterOptions, _logic.csvDelimiter, ","), 0, 1, Qt::AlignLeft);
    left->addWidget(boldLabel("Line Terminator: "), 1, 0);
    left->addWidget(_addChoice(kLineTerminatorOptions, _logic.csvLineTerminator, "Unix (LF)"), 1, 1,
                    Qt::AlignLeft);
    left->addWidget(boldLabel("Text Encoding: "), 2, 0);
    left->addWidget(_addChoice(kEncodingOptions, _logic.csvEncoding, "Unicode UTF-8"), 2, 1, Qt::AlignLeft);
    left->setColumnStretch(1, 1);
    // Row 3 is empty and takes the spare height, which keeps rows 0 to 2 together at the top.
    left->setRowStretch(3, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(_addFlag("Always enclose fields with quotes (\")", _logic.csvAlwaysQuote));
    right->addWidget(_addFlag("Strip Linebreaks inside fields", _logic.csvStripLinebreaks));
    right->addWidget(_addFlag("Protect against formulas", _logic.csvProtectFormulas));
    right->addStretch(1);

    // The width is shared 4 to 3: 700 free pixels would give about 400 to the drop-downs and 300
    // to the check boxes.
    layout->addLayout(left, 4);
    layout->addLayout(right, 3);
}

void ExportOptionsPanel::_buildExcel() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(labelledChoice(
        "Date Representation:",
        _addChoice(kDateRepresentationOptions, _logic.excelDateRepresentation, "Serial Numeric")));
}

void ExportOptionsPanel::_buildJson() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(
        labelledChoice("Formatting:", _addChoice(kJsonStyleOptions, _logic.jsonStyle, "Pretty-print")), 1);
    layout->addWidget(
        labelledChoice("Null fields:", _addChoice(kJsonEmptyValueOptions, _logic.jsonEmptyValues, "Include")),
        1);
}

// Items show the entry's label and carry its value as item data; the value is what the field
// receives.
QComboBox* ExportOptionsPanel::_addChoice(std::span<const OptionEntry> entries, std::string& field,
                                          std::string initial) {
    auto* box = new QComboBox;
    for (const OptionEntry& entry : entries) box->addItem(toQString(entry.label), toQString(entry.value));
    connect(box, &QComboBox::activated, this, [this, box, &field, initial](int index) {
        field = index < 0 ? initial : box->itemData(index).toString().toStdString();
        emit changed();
    });
    // The handler above already holds its own copy of initial, so the move must stay after the
    // connect.
    _choices.push_back({box, &field, std::move(initial)});
    return box;
}

QCheckBox* ExportOptionsPanel::_addFlag(const QString& label, bool& field) {
    auto* box = new QCheckBox(label);
    connect(box, &QCheckBox::toggled, this, [this, &field](bool on) {
        field = on;
        emit changed();
    });
    _flags.push_back({box, &field});
    return box;
}

// Without the blocker, setChecked would emit toggled, and a mere refresh would write the field
// again and emit changed().
void ExportOptionsPanel::sync() {
    for (const Choice& choice : _choices) {
        const QSignalBlocker block(choice.box);
        // findData returns -1 for a value that is not among the options, which leaves the box with
        // nothing selected.
        choice.box->setCurrentIndex(choice.box->findData(QString::fromStdString(*choice.field)));
    }
    for (const Flag& flag : _flags) {
        const QSignalBlocker block(flag.box);
        flag.box->setChecked(*flag.field);
    }
}

}  // namespace zentrova
