#include "zentrova/summary_chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <numeric>

#include "qt_text.h"
#include "zentrova/summary_table_model.h"

namespace zentrova {

namespace {

// Indices 0..n-1 of the largest `keep` values, in their original order.
std::vector<int> largest(const std::vector<double>& totals, int keep) {
    std::vector<int> order(totals.size());
    std::iota(order.begin(), order.end(), 0);
    if (int(order.size()) <= keep) return order;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return totals[size_t(a)] > totals[size_t(b)]; });
    order.resize(size_t(keep));
    std::sort(order.begin(), order.end());
    return order;
}

}  // namespace

SummaryChart SummaryChart::build(const SummaryTable& table) {
    SummaryChart result;
    auto* chart = new QChart;
    result.chart = chart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setVisible(table.hasSecondDimension());
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    const int rowCount = int(table.rowCount());
    const bool overTime = isPeriodDimension(table.options.groupBy);
    const bool twoDimensions = table.hasSecondDimension();
    const QString measure = toQString(summaryMeasureLabel(table.options.measure));
    std::vector<int> rows;
    QStringList left;
    if (overTime) {
        // Periods keep their order; a long range shows its latest periods.
        const int first = std::max(0, rowCount - kMaxPeriods);
        for (int r = first; r < rowCount; ++r) rows.push_back(r);
        if (first > 0)
            left << QString("the latest %1 of %2 %3s are drawn")
                        .arg(kMaxPeriods)
                        .arg(rowCount)
                        .arg(toQString(table.rowDimensionLabel).toLower());
    } else {
        rows = largest(table.rowTotals, kMaxGroups);
        if (int(rows.size()) < rowCount)
            left << QString("the %1 largest of %2 groups are drawn").arg(rows.size()).arg(rowCount);
    }

    // The parts each bar is stacked from; beyond the largest few, the rest is one "Other" part.
    const int columnCount = int(table.columnCount());
    std::vector<int> parts = twoDimensions ? largest(table.columnTotals, kMaxParts) : std::vector<int>{0};
    if (columnCount == 0) parts.clear();
    const bool other = twoDimensions && int(parts.size()) < columnCount;
    if (other) left << QString("%1 smaller parts as \"Other\"").arg(columnCount - int(parts.size()));

    QStringList categories;
    for (int r : rows) categories << toQString(table.rowLabels[size_t(r)]);
    // A horizontal chart lists from the top: the bar series draws its first category at the bottom.
    if (!overTime) {
        std::reverse(rows.begin(), rows.end());
        std::reverse(categories.begin(), categories.end());
    }

    QAbstractBarSeries* series = nullptr;
    if (overTime) {
        series = new QStackedBarSeries;
    } else if (twoDimensions) {
        series = new QHorizontalStackedBarSeries;
    } else {
        series = new QHorizontalBarSeries;
    }
    auto cell = [&](int r, int c) { return table.value(size_t(r), size_t(c)); };
    const bool hours = table.options.measure == SummaryMeasure::Hours;
    double highest = 0;
    std::vector<double> stacked(rows.size(), 0.0);
    for (int c : parts) {
        auto* set = new QBarSet(twoDimensions ? toQString(table.columnLabels[size_t(c)]) : measure);
        for (size_t i = 0; i < rows.size(); ++i) {
            const double v = cell(rows[i], c);
            set->append(v);
            stacked[i] += v;
        }
        series->append(set);
    }
    if (other) {
        auto* set = new QBarSet("Other");
        for (size_t i = 0; i < rows.size(); ++i) {
            double v = 0;
            for (int c = 0; c < columnCount; ++c) {
                if (!std::binary_search(parts.begin(), parts.end(), c)) v += cell(rows[i], c);
            }
            set->append(v);
            stacked[i] += v;
        }
        series->append(set);
    }
    for (double v : stacked) highest = std::max(highest, v);
    series->setBarWidth(rows.size() == 1 ? 0.4 : 0.7);
    chart->addSeries(series);
    QString title = measure + " by " + toQString(table.rowDimensionLabel);
    if (twoDimensions) title += " and " + toQString(table.columnDimensionLabel);
    if (!table.rowDimensionLabel.empty()) chart->setTitle(title);

    auto* groupAxis = new QBarCategoryAxis;
    groupAxis->append(categories);
    auto* valueAxis = new QValueAxis;
    valueAxis->setRange(0, highest > 0 ? highest : 1);
    valueAxis->applyNiceNumbers();
    valueAxis->setLabelFormat(hours ? "%.0f" : "%d");
    valueAxis->setTitleText(measure);
    if (overTime) {
        // Many periods: the labels would overlap; the table and the hover name each one.
        groupAxis->setLabelsAngle(categories.size() > 12 ? -90 : 0);
        groupAxis->setLabelsVisible(categories.size() <= 60);
        chart->addAxis(groupAxis, Qt::AlignBottom);
        chart->addAxis(valueAxis, Qt::AlignLeft);
    } else {
        chart->addAxis(groupAxis, Qt::AlignLeft);
        chart->addAxis(valueAxis, Qt::AlignBottom);
    }
    series->attachAxis(groupAxis);
    series->attachAxis(valueAxis);

    if (!left.isEmpty()) {
        QString caption = left.join("; ");
        caption[0] = caption[0].toUpper();
        result.caption = caption + ". The table lists all.";
    }
    return result;
}

QString SummaryChart::hoverText(const SummaryTable& table, const QBarSet& set, const QString& group,
                                double value) {
    const bool hours = table.options.measure == SummaryMeasure::Hours;
    const QString unit = hours        ? QStringLiteral(" h")
                         : value == 1 ? QStringLiteral(" event")
                                      : QStringLiteral(" events");
    QString where = group;
    if (table.hasSecondDimension()) where += QStringLiteral(" \u00b7 ") + set.label();
    return where + QStringLiteral(": ") + SummaryTableModel::valueText(table, value) + unit;
}

}  // namespace zentrova
