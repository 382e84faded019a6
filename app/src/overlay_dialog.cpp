/*
 * Shows modal dialogs as child widgets that cover their host, with a dimmed background and a card
 * in the middle. A dialog is built hidden, given a body and buttons, and then opened, which puts
 * it on a shared list of open dialogs. The last one on that list for a host is its topmost: it
 * alone filters input meant for the widgets behind it, and the host's other children are disabled.
 * dismiss() undoes this in order and lets the dialog delete itself, so a pointer to it must not be
 * kept after closing.
 */
#include "zentrova/overlay_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "heading_style.h"

namespace zentrova {

namespace {
// Open dialogs in the order they were opened; the last one of a host is its topmost.
std::vector<OverlayDialog*>& openDialogs() {
    static std::vector<OverlayDialog*> dialogs;
    return dialogs;
}

// The host's children that a dialog disabled, so closing it enables those and no others.
std::vector<QPointer<QWidget>>& disabledBehind() {
    // The list is shared by all hosts. A QPointer turns null when its widget is destroyed, and
    // _updateHost then drops the entry.
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}
}  // namespace

// Runs after each change to the list of open dialogs. Say A opens, then B: A's opening disables
// the content, and B's disables A but does not record the content twice, as it is already
// disabled. Closing B enables A, now the topmost, and closing A enables the content. A control
// that was disabled before A opened is never recorded, so it stays disabled.
void OverlayDialog::_updateHost(QWidget* host) {
    // The barrier stops clicks and keys; an assistive technology acts on controls directly, so everything
    // behind the topmost dialog is disabled as well, the dialogs under it included.
    OverlayDialog* top = topmost(host);
    auto& disabled = disabledBehind();
    for (QObject* object : host->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child == top) continue;
        if (top && child->isEnabled()) {
            child->setEnabled(false);
            disabled.push_back(child);
        }
    }
    // Packs the entries to be kept towards the front in one pass. Those of other hosts are kept
    // too, as this call must not enable them.
    auto keep = disabled.begin();
    for (QPointer<QWidget>& child : disabled) {
        if (!child) continue;
        if (child->parentWidget() == host && (!top || child == top)) {
            child->setEnabled(true);
        } else {
            *keep++ = child;
        }
    }
    disabled.erase(keep, disabled.end());
}

OverlayDialog::OverlayDialog(QWidget* host, const QString& title, bool dismissible)
    : QWidget(host), _host(host), _dismissible(dismissible) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets the dialog hold the keyboard itself, which open() and the event filter rely on.
    setFocusPolicy(Qt::StrongFocus);
    _card = new QFrame(this);
    _card->setObjectName("dialogCard");
    _card->setStyleSheet("#dialogCard { background: palette(window); border-radius: 12px; }");
    _cardLayout = new QVBoxLayout(_card);
    _cardLayout->setContentsMargins(24, 20, 24, 16);
    _cardLayout->setSpacing(16);
    _title = new QLabel(title, _card);
    _title->setFont(style::headingFont(_title->font(), style::kTitlePixels));
    _cardLayout->addWidget(_title);
    _buttons = new QHBoxLayout;
    _buttons->addStretch(1);
    _cardLayout->addLayout(_buttons);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(_card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    // A child hidden explicitly is not shown along with its host, so nothing appears before
    // open().
    hide();
}

OverlayDialog::~OverlayDialog() {
    // The host is not touched here: a dialog still open is deleted with its host, which is going too.
    auto& dialogs = openDialogs();
    // Finds nothing to remove after dismiss(); it matters for a dialog destroyed while still open,
    // which would leave a dangling pointer in the list.
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
}

void OverlayDialog::setBody(QWidget* body) {
    body->setParent(_card);
    // The title is at index 0 and the button row follows, so index 1 puts the body between them.
    _cardLayout->insertWidget(1, body);
}

// A click dismisses the dialog before it runs the action, so the action may open another dialog
// without this one counting as topmost. Deletion is deferred, so the action can still read the
// dialog's fields while it runs, but not later. An empty action just closes.
QPushButton* OverlayDialog::addButton(const QString& text, std::function<void()> action, bool primary) {
    auto* button = new QPushButton(text, _card);
    button->setDefault(primary);
    button->setMinimumWidth(88);
    _buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        dismiss();
        if (action) action();
    });
    return button;
}

void OverlayDialog::open() {
    setGeometry(_host->rect());
    _host->installEventFilter(this);
    qApp->installEventFilter(this);
    // Must come before _updateHost, which looks up the topmost dialog in this list.
    openDialogs().push_back(this);
    // Taken before _updateHost, because disabling the focused control makes it lose the focus.
    _focusBefore = QApplication::focusWidget();
    _updateHost(_host);
    show();
    raise();
    QWidget* first = _card->nextInFocusChain();
    if (first && _card->isAncestorOf(first) && first->focusPolicy() != Qt::NoFocus) {
        first->setFocus();
    } else {
        // The dialog keeps the keyboard itself when that widget lies outside the card or takes no
        // focus, so Escape still reaches keyPressEvent.
        setFocus();
    }
}

// Builds and opens a message dialog whose buttons do nothing but close it. With no buttons and
// dismissible false, the user cannot close it and the caller has to call dismiss().
OverlayDialog* OverlayDialog::alert(QWidget* host, const QString& title, const QString& text,
                                    const QStringList& buttons, bool dismissible, const QString& detail) {
    auto* dialog = new OverlayDialog(host, title, dismissible);
    auto* label = new QLabel(text);
    label->setObjectName("dialogText");
    label->setWordWrap(true);
    label->setMinimumWidth(300);
    label->setMaximumWidth(560);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (detail.isEmpty()) {
        dialog->setBody(label);
    } else {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        auto* small = new QLabel(detail);
        small->setObjectName("dialogDetail");
        small->setWordWrap(true);
        small->setMaximumWidth(560);
        small->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont font = small->font();
        // Detail text is set smaller than the message: 10 points become 8.5.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        small->setFont(font);
        layout->addWidget(small);
        dialog->setBody(body);
    }
    for (const QString& button : buttons) dialog->addButton(button, {}, true);
    dialog->open();
    return dialog;
}

QString OverlayDialog::title() const {
    return _title->text();
}

// Searches from the newest dialog back and skips those of other hosts and those being closed. Null
// means that the host has no open dialog.
OverlayDialog* OverlayDialog::topmost(const QWidget* host) {
    const auto& dialogs = openDialogs();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if ((*it)->_host == host && !(*it)->_closing) return *it;
    }
    return nullptr;
}

void OverlayDialog::dismiss() {
    // Slots on closed() or a button's action may call this again; the second call must not repeat
    // the steps.
    if (_closing) return;
    _closing = true;
    auto& dialogs = openDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
    qApp->removeEventFilter(this);
    hide();
    // Has to run before the focus is handed back, since the earlier control is still disabled
    // until then.
    _updateHost(_host);
    // The keyboard goes back where it was, when that control is there again.
    if (_focusBefore && _focusBefore->isEnabled() && _focusBefore->isVisible() && !topmost(_host))
        _focusBefore->setFocus(Qt::OtherFocusReason);
    // Sent before close(), which schedules the deletion, so receivers still find a whole object.
    emit closed();
    close();
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 0x8A is 138 of 255, so the host shows through about 54 percent black.
    painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    if (_dismissible && !_card->geometry().contains(event->position().toPoint())) dismiss();
    // Accepted in either case, or the press would travel on to the host.
    event->accept();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (_dismissible) dismiss();
        // Escape stops here even when the dialog may not be dismissed, so the host does not act on
        // it.
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlayDialog::_isTopmost() const {
    return topmost(_host) == this;
}

// True for descendants of the host outside this dialog. The host itself and widgets of other
// windows do not count, so their input passes.
bool OverlayDialog::_isBehind(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget != this && !isAncestorOf(widget) && _host->isAncestorOf(widget);
}

// Installed on the application, so it sees events before their receivers do; returning true
// swallows them. The resize test comes first because dialogs under the topmost one must follow the
// host's size as well.
bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        setGeometry(_host->rect());
        return false;
    }
    if (_closing || !_isTopmost() || !_isBehind(watched)) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return true;  // the screen behind a modal dialog takes no input
        case QEvent::FocusIn:
            setFocus();  // Tab must not walk out of the dialog
            return false;
        default:
            return false;
    }
}

}  // namespace zentrova
