#include "zentrova/event_grid_view.h"
#include "qt_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cmath>

namespace zentrova {

namespace {

// Paints the hover highlight behind the normal cell.
class HoverDelegate : public QStyledItemDelegate {
public:
    explicit HoverDelegate(EventGridView* view) : QStyledItemDelegate(view), _view(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.row() == _view->hoveredRow()) {
            QColor hover = option.palette.highlight().color();
            hover.setAlpha(40);
            painter->fillRect(option.rect, hover);
        }
        // The highlight fills the whole cell, but the normal painting gets a rectangle 8 px
        // smaller on each side: a cell 120 px wide leaves it 104 px.
        QStyleOptionViewItem padded = option;
        padded.rect = option.rect.adjusted(EventGridView::kCellPadding, EventGridView::kCellPadding,
                                           -EventGridView::kCellPadding, -EventGridView::kCellPadding);
        QStyledItemDelegate::paint(painter, padded, index);
    }

private:
    EventGridView* _view;
};

// Column names shortened with an ellipsis where the column is too narrow, and the sort marker pointing up
// for ascending, down for descending. Qt's style draws the marker the other way round, and the style sheet
// that pads the sections drops the header's elide mode, which cut names mid-word.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (option->sortIndicator == QStyleOptionHeader::SortDown) {
            option->sortIndicator = QStyleOptionHeader::SortUp;
        } else if (option->sortIndicator == QStyleOptionHeader::SortUp) {
            option->sortIndicator = QStyleOptionHeader::SortDown;
        }
        int room = sectionSize(logicalIndex) - 2 * EventGridView::kCellPadding;
        if (option->sortIndicator != QStyleOptionHeader::None)
            room -=
                style()->pixelMetric(QStyle::PM_HeaderMarkSize, option, this) + EventGridView::kCellPadding;
        option->text = QFontMetrics(font()).elidedText(option->text, Qt::ElideRight, std::max(0, room));
    }
};

}  // namespace

EventGridView::EventGridView(QWidget* parent) : QTableView(parent), _model(this) {
    setHorizontalHeader(new GridHeader(this));
    setModel(&_model);
    setItemDelegate(new HoverDelegate(this));
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setCornerButtonEnabled(false);

    QFont cellFont = font();
    cellFont.setPixelSize(13);
    setFont(cellFont);
    _measureFont = cellFont;
    _measureFont.setPixelSize(14);
    _measureHeaderFont = _measureFont;
    _measureHeaderFont.setWeight(QFont::Medium);

    QHeaderView* header = horizontalHeader();
    QFont headerFont = cellFont;
    headerFont.setBold(true);
    header->setFont(headerFont);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(kMinColumnWidth);
    header->setMaximumSectionSize(kMaxColumnWidth);
    header->setDefaultSectionSize(kMinColumnWidth);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setFixedHeight(QFontMetrics(headerFont).height() + 2 * kCellPadding);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { padding-left: %1px; padding-right: %1px; }")
                              .arg(kCellPadding));

    _installRowsHeader();

    connect(header, &QHeaderView::sectionClicked, this, &EventGridView::_onHeaderClicked);
    connect(&_model, &EventGridModel::sorted, this, &EventGridView::_onSorted);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (_fitting) return;
        _resetRowHeights();
        _fitRowsInView();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &EventGridView::_fitRowsInView);

    // On the viewport, so it covers the cells' area and not the scroll bars; an empty grid never scrolls,
    // so the label stays where it is put.
    _refusal = new QLabel(viewport());
    _refusal->setObjectName("tableRefusal");
    _refusal->setAlignment(Qt::AlignCenter);
    _refusal->setWordWrap(true);
    _refusal->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont refusalFont = cellFont;
    refusalFont.setPixelSize(15);
    _refusal->setFont(refusalFont);
    QPalette refusalPalette = _refusal->palette();
    refusalPalette.setColor(QPalette::WindowText, refusalPalette.color(QPalette::PlaceholderText));
    _refusal->setPalette(refusalPalette);
    _refusal->hide();
}

void EventGridView::_installRowsHeader() {
    // Once a row has its own height the header keeps an entry per row, and keeps the room for them when the
    // rows become fewer: a fresh header after millions of rows gives that memory back.
    auto* rowsHeader = new QHeaderView(Qt::Vertical, this);
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Interactive);
    rowsHeader->setMinimumSectionSize(1);
    rowsHeader->setDefaultSectionSize(int(std::ceil(QFontMetricsF(_measureFont).height())) +
                                      2 * kCellPadding + 1);
    setVerticalHeader(rowsHeader);
}

void EventGridView::showSnapshot(std::shared_ptr<const ViewSnapshot> snapshot, const QString& refusal) {
    _hoverRow = -1;
    constexpr int kManyRows = 1'000'000;
    const int before = _model.rowCount();
    const bool shrinks =
        before > kManyRows && snapshot && snapshot->rows && snapshot->rows->rowCount() < size_t(before) / 4;
    // Rows of the same table that a search picked keep its sort; another table starts unsorted.
    const ViewSnapshot* shown = _model.snapshot();
    const bool sameTable = shown && snapshot && shown->unsearchedRows == snapshot->unsearchedRows &&
                           shown->unsearchedRows->columns() == snapshot->rows->columns();
    const int sortColumn = sameTable ? _model.sortColumn() : -1;
    const bool ascending = _model.sortedAscending();
    _model.setSnapshot(std::move(snapshot));  // a reset brings every row back to the default height
    if (shrinks) _installRowsHeader();
    _resizedRows.clear();
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    _measured.assign(size_t(_model.rowCount()), false);
    if (shrinks) _measured.shrink_to_fit();
    _fitColumns();
    _fitRowsInView();
    _refusal->setText(refusal);
    _refusal->setVisible(!refusal.isEmpty());
    _placeRefusal();
    if (sortColumn >= 0) _model.sortTo(sortColumn, ascending);
}

void EventGridView::_placeRefusal() {
    // A line no wider than a comfortable reading width, in the middle of the empty grid.
    constexpr int kMaxTextWidth = 560;
    constexpr int kMargin = 24;
    const QRect area = viewport()->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // A viewport 1000 px wide leaves an area of 952 and the text gets 560; one of 400 px gives it
    // 352. Below 48 px the area turns negative, hence the floor of 0.
    const int width = std::min(kMaxTextWidth, std::max(0, area.width()));
    _refusal->setGeometry(area.center().x() - width / 2, area.top(), width, std::max(0, area.height()));
}

int EventGridView::fittedWidth(const QFontMetricsF& headerMetrics, const QFontMetricsF& cellMetrics,
                               const QString& key, const QStringList& cellsInView) {
    const double chrome = 2 * kCellPadding + 1;  // padding on both sides and the grid line
    // A key 70.4 px wide gives ceil(87.4) + 28 = 116, which the clamp raises to 120 if no cell
    // needs more. A cell line of 300.2 px makes it 318; one of 700 px is cut to 500 and has to
    // wrap.
    int width = int(std::ceil(headerMetrics.horizontalAdvance(key) + chrome)) + kSortMarkerWidth;
    for (const QString& cell : cellsInView) {
        // A wrapped cell is as wide as its longest line.
        double longest = 0;
        for (const QString& line : cell.split(QLatin1Char('\n')))
            longest = std::max(longest, cellMetrics.horizontalAdvance(line));
        width = std::max(width, int(std::ceil(longest + chrome)));
    }
    return std::clamp(width, kMinColumnWidth, kMaxColumnWidth);
}

int EventGridView::_rowsInViewFromTop() const {
    // Counts at the default height, the least a fitted row can have: a 600 px viewport with 34 px
    // rows gives 17 + 1 = 18, the extra one for a row cut off at the bottom.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::min(_model.rowCount(), viewport()->height() / rowHeight + 1);
}

void EventGridView::_fitColumns() {
    // Each setColumnWidth can emit sectionResized, whose handler would otherwise reset and refit
    // the rows once per column.
    _fitting = true;
    const QFontMetricsF headerMetrics(_measureHeaderFont);
    const QFontMetricsF cellMetrics(_measureFont);
    // rowAt returns -1 when no row is there, as in an empty grid; the loop then covers no rows and
    // the key alone decides the width.
    const int first = std::max(0, rowAt(0));
    const int last = first + _rowsInViewFromTop();
    for (int c = 0; c < _model.columnCount(); ++c) {
        QStringList cells;
        for (int r = first; r < last; ++r) cells << toQString(_model.cellText(r, c));
        setColumnWidth(c, fittedWidth(headerMetrics, cellMetrics, toQString(_model.columnKey(c)), cells));
    }
    _fitting = false;
}

void EventGridView::_fitRowsInView() {
    if (_fitting || _model.rowCount() == 0 || _model.columnCount() == 0) return;
    _fitting = true;
    const QFontMetricsF metrics(_measureFont);
    const int first = std::max(0, rowAt(0));
    // Starts at or above the viewport's top edge when the first row is partly scrolled away.
    // Adding heights after fitting means that taller rows end the loop sooner, so fewer rows are
    // measured.
    int bottom = rowViewportPosition(first);
    for (int r = first; r < _model.rowCount() && bottom < viewport()->height(); ++r) {
        if (!_measured[size_t(r)]) {
            double tallest = 0;
            for (int c = 0; c < _model.columnCount(); ++c) {
                const std::string_view text = _model.cellText(r, c);
                if (text.empty()) continue;
                // The width left for text, matching the allowance in fittedWidth: a 120 px column
                // leaves 103. The box below is given a huge height so that only the width limits
                // the wrapping.
                const double inner = columnWidth(c) - 2 * kCellPadding - 1;
                const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(1.0, inner), 1e6),
                                                        Qt::TextWordWrap, toQString(text));
                tallest = std::max(tallest, box.height());
            }
            // Text 50.2 px tall gives ceil(66.2) + 1 = 68; a row of empty cells keeps the default
            // height.
            const int height = std::max(verticalHeader()->defaultSectionSize(),
                                        int(std::ceil(tallest + 2 * kCellPadding)) + 1);
            if (rowHeight(r) != height) {
                setRowHeight(r, height);
                // Remembered so that _resetRowHeights can restore just these rows instead of
                // walking the whole calendar.
                _resizedRows.push_back(r);
            }
            _measured[size_t(r)] = true;
        }
        bottom += rowHeight(r);
    }
    _fitting = false;
}

void EventGridView::_onHeaderClicked(int column) {
    // Heights belong to rows in view, not to events: back to one line before the rows move, so the header
    // has no sized rows to carry across the sort.
    _resetRowHeights();
    _model.sortBy(column);  // the order arrives through sorted(), at once or from the worker
}

void EventGridView::_onSorted() {
    // Other rows are in view now: the widths follow them, as after a rebuild.
    _fitColumns();
    _resetRowHeights();
    horizontalHeader()->setSortIndicator(_model.sortColumn(),
                                         _model.sortedAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    _fitRowsInView();
}

void EventGridView::_resetRowHeights() {
    _fitting = true;
    for (int row : _resizedRows) {
        if (row < _model.rowCount()) setRowHeight(row, verticalHeader()->defaultSectionSize());
    }
    _resizedRows.clear();
    // Clearing the marks matters as much as the heights: a row still marked would be skipped by
    // the next fitting and stay one line high.
    _measured.assign(size_t(_model.rowCount()), false);
    _fitting = false;
}

void EventGridView::mouseMoveEvent(QMouseEvent* event) {
    // Below the last row rowAt gives -1, which clears the highlight.
    _setHoverRow(rowAt(int(event->position().y())));
    QTableView::mouseMoveEvent(event);
}

void EventGridView::leaveEvent(QEvent* event) {
    _setHoverRow(-1);
    QTableView::leaveEvent(event);
}

void EventGridView::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that the fitting sees the updated layout. A taller viewport
    // uncovers rows not yet measured; column widths stay as they are.
    QTableView::resizeEvent(event);
    _fitRowsInView();
    _placeRefusal();
}

void EventGridView::_setHoverRow(int row) {
    if (row == _hoverRow) return;
    _hoverRow = row;
    // Repaints the whole viewport, since both the row left and the row entered change; the check
    // above spares this while the pointer stays within one row.
    viewport()->update();
}

}  // namespace zentrova
