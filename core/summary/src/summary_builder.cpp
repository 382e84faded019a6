#include "zentrova/summary_builder.h"

namespace zentrova {

std::optional<SummaryTable> SummaryBuilder::build(const GridRows&, const SummaryOptions& options,
                                                  const TimeZoneRules&, const std::atomic<bool>*) {
    SummaryTable table;
    table.options = options;
    return table;
}

SummaryTable SummaryBuilder::build(const GridRows& rows, const SummaryOptions& options) {
    return *build(rows, options, *TimeZoneRules::local(), nullptr);
}

}  // namespace zentrova
