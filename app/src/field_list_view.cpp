/*
 * Presents the list to assistive technologies as rows of check boxes they can read and toggle. A
 * factory installed by the first FieldListView supplies FieldListAccessible, which gets its rows
 * from rowInterface(); that creates a FieldRowAccessible on first request and keeps its id in
 * _rows under the row number. A toggle goes back through toggleRow() to the model's setData(), and
 * the model's dataChanged is announced for the rows in _rows. Because rows are kept by number, a
 * reset, insertion, removal or move drops them.
 */
#include "zentrova/field_list_view.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace zentrova {

namespace {

// Stores the row number and looks the index up afresh when asked. Once the list is destroyed the
// QPointer is null and the row reports itself invalid.
class FieldRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    FieldRowAccessible(FieldListView* list, int row) : _list(list), _row(row) {}

    bool isValid() const override { return _list && _index().isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _list ? _list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return _index().data(Qt::DisplayRole).toString();
        if (t == QAccessible::Description) return _index().data(Qt::ToolTipRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = _list->visualRect(_index());
        // visualRect() is relative to the viewport: a row at (0, 40) in a viewport whose corner is
        // at (300, 200) on the screen gives (300, 240).
        return QRect(_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        s.checked = _index().data(Qt::CheckStateRole).toInt() == Qt::Checked;
        s.focusable = true;
        s.focused = _list->hasFocus() && _list->currentIndex() == _index();
        s.disabled = !_list->isEnabled();
        // A row scrolled out of the viewport counts as invisible: one at y 240 in a viewport 200
        // high does not intersect it.
        s.invisible =
            !_list->isVisible() || !_list->viewport()->rect().intersects(_list->visualRect(_index()));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action base has its own address within the object, which `this`
        // passed as a plain void* would miss.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        // A disabled list (behind a dialog) takes no action, like every other control.
        if (name == toggleAction() && isValid() && _list->isEnabled()) _list->toggleRow(_row);
    }

private:
    QModelIndex _index() const {
        QAbstractItemModel* model = _list ? _list->model() : nullptr;
        return model ? model->index(_row, 0) : QModelIndex();
    }

    QPointer<FieldListView> _list;
    int _row;
};

class FieldListAccessible : public QAccessibleWidget {
public:
    explicit FieldListAccessible(FieldListView* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return _list()->model() ? _list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? _list()->rowInterface(index) : nullptr;
    }
    // Comparing pointers works because rowInterface() returns the same object for a row until
    // _forgetRows(); the search creates interfaces for the rows it passes.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (_list()->rowInterface(i) == child) return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = _list()->indexAt(_list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? _list()->rowInterface(index.row()) : nullptr;
    }

private:
    FieldListView* _list() const { return static_cast<FieldListView*>(widget()); }
};

// Qt offers it objects of other classes too; null leaves those to Qt's other factories.
QAccessibleInterface* fieldListFactory(const QString&, QObject* object) {
    if (auto* list = qobject_cast<FieldListView*>(object)) return new FieldListAccessible(list);
    return nullptr;
}

}  // namespace

FieldListView::FieldListView(QWidget* parent) : QListView(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(fieldListFactory);
        return true;
    }();
    (void)installed;
}

FieldListView::~FieldListView() {
    _forgetRows();
}

void FieldListView::setModel(QAbstractItemModel* model) {
    // Without this, a former model's changes would still be announced as this list's.
    if (QListView::model()) QListView::model()->disconnect(this);
    _forgetRows();
    QListView::setModel(model);
    if (!model) return;
    // A tick set by a click, by Space or by the screen's own sync is announced as the row's new state.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // An empty role list means in Qt that anything may have changed, so it is
                // announced too.
                if (!QAccessible::isActive() || (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)))
                    return;
                QAccessible::State changed;
                changed.checked = true;
                // _rows holds the rows that were asked for: with 1, 3 and 7 there, a change of
                // rows 2 to 5 announces row 3 alone.
                for (const auto& [row, id] : _rows) {
                    if (row < from.row() || row > to.row()) continue;
                    QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(id), changed);
                    QAccessible::updateAccessibility(&event);
                }
            });
    connect(model, &QAbstractItemModel::modelReset, this, &FieldListView::_forgetRows);
    connect(model, &QAbstractItemModel::rowsInserted, this, &FieldListView::_forgetRows);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FieldListView::_forgetRows);
    connect(model, &QAbstractItemModel::rowsMoved, this, &FieldListView::_forgetRows);
}

QAccessibleInterface* FieldListView::rowInterface(int row) {
    auto found = _rows.find(row);
    if (found != _rows.end()) return QAccessible::accessibleInterface(found->second);
    auto* created = new FieldRowAccessible(this, row);
    // Registering hands the object to Qt's cache, which returns it by id later; deletion therefore
    // goes through _forgetRows().
    _rows.emplace(row, QAccessible::registerAccessibleInterface(created));
    return created;
}

// Goes through the model's setData() as a click does, so the model applies the tick and its
// dataChanged leads to the announcement.
void FieldListView::toggleRow(int row) {
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable)) return;
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model()->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// Deletes the row objects, so pointers handed out before are invalid afterwards. Rows are made
// anew when next asked for.
void FieldListView::_forgetRows() {
    for (const auto& [row, id] : _rows) QAccessible::deleteAccessibleInterface(id);
    _rows.clear();
}

}  // namespace zentrova
