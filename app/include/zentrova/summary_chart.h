#pragma once

#include <QString>

#include "zentrova/summary_table.h"

class QChart;
class QBarSet;

namespace zentrova {

// A chart of a summary: bars over time when the rows are periods (stacked by the second dimension), else
// horizontal bars of the groups (stacked the same way). A chart stays readable and quick to draw: it shows at
// most kMaxPeriods periods (the latest), kMaxGroups groups (the largest) and kMaxParts parts per bar (the
// largest; the rest as "Other"), and its caption says what was left out. The table always has everything.
struct SummaryChart {
    // Laying out and painting a chart grows with its bars: 200 keep its first frame well under 100 ms.
    static constexpr int kMaxPeriods = 200;
    static constexpr int kMaxGroups = 30;
    static constexpr int kMaxParts = 10;

    // The chart's dynamic property that lists the drawn groups (a QStringList), bar by bar.
    static constexpr const char* kGroupsProperty = "summaryGroups";

    QChart* chart = nullptr;  // owned by the caller
    QString caption;          // empty when everything is drawn

    // How many periods apart the time axis labels its bars (1: every one) in a chart `width` pixels wide.
    static int labelStep(int periods, int width);

    // `width`: the pixels the chart will have, which decide how many periods get a label.
    static SummaryChart build(const SummaryTable& table, int width = 900);
    // What hovering a bar says: the group, the part (with two dimensions) and the value.
    static QString hoverText(const SummaryTable& table, const QBarSet& set, const QString& group,
                             double value);
};

}  // namespace zentrova
