/*
 * Looks up the texts of summary dimensions and measures, turns a typed name back into a dimension,
 * and finds the day a week starts on. The lookups scan shared choice tables, so labels and
 * accepted names stay in step. The week start comes from the environment's locale through ICU.
 */
#include "zentrova/summary_options.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <memory>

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
        // Only the label is lowercased here, so a cliName containing capitals would never match.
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
        // A new calendar period must be added above, or it counts as a non-period.
        default:
            return false;
    }
}

int localeFirstDayOfWeek() {
    const char* name = nullptr;
    // The first non-empty variable wins; an empty one counts as unset.
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    if (!name) return 1;
    std::string_view locale = name;
    // "de_DE.UTF-8@euro": the language and region only.
    locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
    // "C.UTF-8" has been cut to "C" by now and gives Monday.
    if (locale.empty() || locale == "C" || locale == "POSIX") return 1;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(std::string(locale).c_str());
    if (icuLocale.isBogus()) return 1;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuLocale, status));
    if (U_FAILURE(status) || !calendar) return 1;
    const int icuDay = calendar->getFirstDayOfWeek(status);  // 1 = Sunday ... 7 = Saturday
    if (U_FAILURE(status) || icuDay < 1 || icuDay > 7) return 1;
    // Shifts to 1 = Monday ... 7 = Sunday: ICU's Sunday 1 becomes 7, its Saturday 7 becomes 6.
    return icuDay == 1 ? 7 : icuDay - 1;
}

}  // namespace zentrova
