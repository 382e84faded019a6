/*
 * Shows a row of joined buttons with one checked, and reports a change made by the user through
 * currentChanged. A click or an arrow key checks a segment, and the button group's toggled signal
 * then updates _current and the focus stops before listeners hear of it. setCurrent moves the
 * switch from code without telling them. A segment's group id is also its index in _segments, so
 * one number serves throughout.
 */
#include "zentrova/view_switch.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>

namespace zentrova {

namespace {

const char* kSwitchStyle = R"(
QPushButton#segment { background: #e8ebf3; color: #1f2a44; border: 1px solid #c3c9d8; padding: 4px 18px; }
QPushButton#segment:checked { background: #3557c5; color: white; border-color: #3557c5; }
QPushButton#segment:focus { border: 2px solid #213b91; }
QPushButton#segment[first="true"] { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }
QPushButton#segment[last="true"] { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }
)";

}  // namespace

ViewSwitch::ViewSwitch(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    setObjectName("viewSwitch");
    setAccessibleName("View");
    setStyleSheet(kSwitchStyle);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setObjectName("segment");
        // The style sheet rounds the outer corners by these two properties: of three labels, 0 is
        // first and 2 is last, while a lone label is both.
        b->setProperty("first", i == 0);
        b->setProperty("last", i == labels.size() - 1);
        b->setCheckable(true);
        b->installEventFilter(this);
        b->setCursor(Qt::PointingHandCursor);
        b->setAccessibleName(labels[i]);
        b->setAccessibleDescription("Shows the " + labels[i].toLower() + " view");
        group->addButton(b, i);
        layout->addWidget(b);
        _segments.push_back(b);
    }
    // Checked before the connect below, so building the switch emits no currentChanged.
    if (!_segments.empty()) _segments.front()->setChecked(true);
    _updateFocusStops();
    // toggled, not clicked: an arrow key checks the next segment without a click.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // Going from 0 to 2 toggles 0 off and 2 on; only the second passes, so one move gives one
        // currentChanged.
        if (!on || id == _current) return;
        _current = id;
        _updateFocusStops();
        emit currentChanged(id);
    });
}

bool ViewSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int last = count() - 1;
    // Stays -1 for a key that is not handled here. The ends do not wrap: on the last of three,
    // Right gives min(3, 2) = 2.
    int next = -1;
    if (key == Qt::Key_Left || key == Qt::Key_Up) next = std::max(_current - 1, 0);
    if (key == Qt::Key_Right || key == Qt::Key_Down) next = std::min(_current + 1, last);
    if (key == Qt::Key_Home) next = 0;
    if (key == Qt::Key_End) next = last;
    if (next < 0) return QWidget::eventFilter(watched, event);
    _choose(next);
    return true;
}

void ViewSwitch::_choose(int index) {
    _segments[size_t(index)]->setFocus(Qt::TabFocusReason);
    // Checking it emits the group's toggled signal, which tells the screen.
    _segments[size_t(index)]->setChecked(true);
}

void ViewSwitch::_updateFocusStops() {
    // One Tab stop for the whole switch, on the segment that is on; the others are reached by arrow key.
    for (int i = 0; i < count(); ++i)
        _segments[size_t(i)]->setFocusPolicy(i == _current ? Qt::StrongFocus : Qt::ClickFocus);
}

void ViewSwitch::setCurrent(int index) {
    if (index < 0 || index >= count() || index == _current) return;
    const QSignalBlocker block(this);
    // Set before the check, so the toggled handler finds id == _current and returns; the blocker
    // silences this widget's signals, not the group's.
    _current = index;
    _segments[size_t(index)]->setChecked(true);
    _updateFocusStops();
}

}  // namespace zentrova
