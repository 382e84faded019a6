/*
 * Holds a flat list of field keys, with a tick for each, for a checkable list view. sync() brings
 * in fields and ticks from outside without calling _toggled, while setData() takes a tick from a
 * view and reports it through _toggled.
 */
#include "zentrova/field_list_model.h"

#include "qt_text.h"
#include "zentrova/field_catalogue.h"

namespace zentrova {

FieldListModel::FieldListModel(std::function<void(FieldKey, bool)> toggled, QObject* parent)
    : QAbstractListModel(parent), _toggled(std::move(toggled)) {}

void FieldListModel::sync(const std::vector<FieldKey>& fields, const std::vector<FieldKey>& selected) {
    std::unordered_set<FieldKey> ticked(selected.begin(), selected.end());
    // The order counts too: the same fields rearranged reset the model. A reset makes views drop
    // their selection and current row, so a change of ticks alone goes out as dataChanged below.
    if (fields != _fields) {
        beginResetModel();
        _fields = fields;
        _selected = std::move(ticked);
        endResetModel();
        return;
    }
    if (ticked == _selected) return;
    _selected = std::move(ticked);
    if (!_fields.empty()) emit dataChanged(index(0), index(int(_fields.size()) - 1), {Qt::CheckStateRole});
}

int FieldListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_fields.size());
}

QVariant FieldListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= _fields.size()) return {};
    const FieldKey key = _fields[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return toQString(displayName(key));
    if (role == Qt::CheckStateRole) return _selected.count(key) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole) return toQString(key.text());
    return {};
}

bool FieldListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || size_t(index.row()) >= _fields.size()) return false;
    const bool on = value.toInt() == Qt::Checked;
    const FieldKey key = _fields[size_t(index.row())];
    if (on) {
        _selected.insert(key);
    } else {
        _selected.erase(key);
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Called last, when _selected holds the new tick: a sync() from within it with matching lists
    // returns early and emits nothing.
    if (_toggled) _toggled(key, on);
    return true;
}

Qt::ItemFlags FieldListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace zentrova
