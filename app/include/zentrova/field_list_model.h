#pragma once

#include <QAbstractListModel>
#include <functional>
#include <unordered_set>
#include <vector>

#include "zentrova/field_key.h"

namespace zentrova {

// The sidebar's fields as one checkable list: a row per known field under its display name, ticked when
// selected. One model instead of a check box per field, so a calendar with thousands of property names
// lays out and syncs in linear time, and only the rows in view are drawn.
class FieldListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // `toggled` receives a row the user ticked or cleared.
    explicit FieldListModel(std::function<void(FieldKey, bool)> toggled, QObject* parent = nullptr);

    // Shows these fields (in this order) with these ticked; resets the list only when the fields changed.
    void sync(const std::vector<FieldKey>& fields, const std::vector<FieldKey>& selected);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::function<void(FieldKey, bool)> _toggled;
    std::vector<FieldKey> _fields;
    std::unordered_set<FieldKey> _selected;
};

}  // namespace zentrova
