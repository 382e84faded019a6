#pragma once

#include <QWidget>
#include <vector>

class QPushButton;

namespace zentrova {

// A segmented switch between the screen's views ("Events | Summary"): one segment is always on. Tab reaches
// the segment that is on; the arrow keys move to the next and turn it on, as in a group of radio buttons.
class ViewSwitch : public QWidget {
    Q_OBJECT
public:
    ViewSwitch(const QStringList& labels, QWidget* parent = nullptr);

    int current() const { return _current; }
    // Turns a segment on without a signal: the screen shows what it already chose.
    void setCurrent(int index);
    QPushButton* segment(int index) const { return _segments[size_t(index)]; }
    int count() const { return int(_segments.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The user turned another segment on (click, arrow key, Space, an assistive technology's Press).
    void currentChanged(int index);

private:
    void _updateFocusStops();
    void _choose(int index);

    std::vector<QPushButton*> _segments;
    int _current = 0;
};

}  // namespace zentrova
