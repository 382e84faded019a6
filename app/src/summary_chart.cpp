#include "zentrova/summary_chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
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

// The step between value ticks: 1, 2 or 5 times a power of ten, so that at most six steps reach `highest`;
// whole numbers for counts.
double tickStep(double highest, bool wholeNumbers) {
    if (!(highest > 0)) return 1;
    const double raw = highest / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * magnitude >= raw) {
            step = factor * magnitude;
            break;
        }
    }
    return wholeNumbers ? std::max(1.0, std::round(step)) : step;
}

}  // namespace

int SummaryChart::labelStep(int periods, int width) {
    // A label such as "2025-W02" or "2025-01-05" needs about 110 pixels with the room around it (the value
    // axis takes some of the width too); each labelled period then has the room of `step` bars.
    const int fits = std::clamp(width / 110, 2, 30);
    return std::max(1, (periods + fits - 1) / fits);
}

SummaryChart SummaryChart::build(const SummaryTable& table, int width) {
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

    // The bars' groups in their order, for the hover and whoever reads the chart.
    chart->setProperty(kGroupsProperty, categories);
    // Value ticks on round numbers, with as many decimals as the step has.
    auto* valueAxis = new QValueAxis;
    const double step = tickStep(highest, !hours);
    const int steps = std::max(1, int(std::ceil(highest / step - 1e-9)));
    valueAxis->setRange(0, step * steps);
    valueAxis->setTickCount(steps + 1);
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
    valueAxis->setLabelFormat(QString("%.%1f").arg(decimals));
    valueAxis->setTitleText(measure);
    if (overTime) {
        // Many periods: every one labelled would leave each label the room of one bar, too little for any
        // text. Every step-th period is labelled, each with the room of `step` bars; the table and the
        // hover name each one.
        auto* timeAxis = new QCategoryAxis;
        timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        timeAxis->setRange(-0.5, std::max<qsizetype>(categories.size(), 1) - 0.5);
        timeAxis->setStartValue(-0.5);
        const int every = labelStep(int(categories.size()), width);
        for (int i = 0; i < int(categories.size()); i += every) timeAxis->append(categories[i], i);
        timeAxis->setGridLineVisible(false);
        chart->addAxis(timeAxis, Qt::AlignBottom);
        chart->addAxis(valueAxis, Qt::AlignLeft);
        series->attachAxis(timeAxis);
    } else {
        auto* groupAxis = new QBarCategoryAxis;
        groupAxis->append(categories);
        chart->addAxis(groupAxis, Qt::AlignLeft);
        chart->addAxis(valueAxis, Qt::AlignBottom);
        series->attachAxis(groupAxis);
    }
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
