#include "zentrova/summary_options.h"

#include "zentrova/text_util.h"

namespace zentrova {

std::string_view summaryDimensionLabel(SummaryDimension dimension) {
    for (const auto& choice : kSummaryDimensionChoices) {
        if (choice.value == dimension) return choice.label;
    }
    return {};
}

std::string_view summaryMeasureLabel(SummaryMeasure measure) {
    for (const auto& choice : kSummaryMeasureChoices) {
        if (choice.value == measure) return choice.label;
    }
    return {};
}

std::optional<SummaryDimension> summaryDimensionFromName(std::string_view name) {
    const std::string wanted = asciiLower(trim(name));
    for (const auto& choice : kSummaryDimensionChoices) {
        if (wanted == choice.cliName || wanted == asciiLower(choice.label)) return choice.value;
    }
    return std::nullopt;
}

bool isPeriodDimension(SummaryDimension dimension) {
    switch (dimension) {
        case SummaryDimension::Day:
        case SummaryDimension::Week:
        case SummaryDimension::Month:
        case SummaryDimension::Year:
            return true;
        default:
            return false;
    }
}

}  // namespace zentrova
