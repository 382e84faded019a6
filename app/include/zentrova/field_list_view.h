#pragma once

#include <QAccessible>
#include <QListView>
#include <unordered_map>

namespace zentrova {

// The sidebar's checkable field list. Space ticks or clears the current row, and an assistive technology
// sees each row as a check box with a Toggle action that ticks it as a click would (Qt's own list cells
// take Toggle for selection, which this list does not have).
class FieldListView : public QListView {
    Q_OBJECT
public:
    explicit FieldListView(QWidget* parent = nullptr);
    ~FieldListView() override;

    void setModel(QAbstractItemModel* model) override;
    // The accessible interface of a row, kept until the rows change.
    QAccessibleInterface* rowInterface(int row);
    // Ticks the row when clear and clears it when ticked, through the model.
    void toggleRow(int row);

private:
    void _forgetRows();

    std::unordered_map<int, QAccessible::Id> _rows;
};

}  // namespace zentrova
