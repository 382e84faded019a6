#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace zentrova {

// A modal dialog drawn inside the window: a dimming barrier over the whole screen with a card in its middle.
// The barrier takes every click and keeps the keyboard from the widgets behind it; a click on the barrier
// closes a dismissible dialog (Escape too), and does nothing else. The dialog deletes itself once closed.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    OverlayDialog(QWidget* host, const QString& title, bool dismissible);
    ~OverlayDialog() override;

    // The card's content under the title.
    void setBody(QWidget* body);
    // Adds a button in the row under the body; a click closes the dialog, then runs `action`.
    QPushButton* addButton(const QString& text, std::function<void()> action = {}, bool primary = false);
    // Shows the dialog over everything else on the host and gives it the keyboard.
    void open();
    QString title() const;
    QFrame* card() const { return _card; }

    // Opens a dialog with a text and buttons that only close it; a `detail` goes under the text, smaller.
    static OverlayDialog* alert(QWidget* host, const QString& title, const QString& text,
                                const QStringList& buttons, bool dismissible = true,
                                const QString& detail = {});
    // The topmost dialog open on this host, or nullptr.
    static OverlayDialog* topmost(const QWidget* host);

public slots:
    void dismiss();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _isTopmost() const;
    bool _isBehind(QObject* object) const;
    // Enables only the topmost dialog of the host among its children, or all of them when none is open.
    static void _updateHost(QWidget* host);

    QWidget* _host;
    QPointer<QWidget> _focusBefore;
    bool _dismissible;
    bool _closing = false;
    QFrame* _card;
    QLabel* _title;
    QVBoxLayout* _cardLayout;
    QHBoxLayout* _buttons;
};

}  // namespace zentrova
