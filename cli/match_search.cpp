#include "match_search.h"

#include "zentrova/text_util.h"

namespace zentrova::cli {

// The --match conditions over the columns to be written. FIELD=REGEX when the part before "=" names a
// column; a field the inputs hold that is not written is an error rather than a silent plain-text search.
// `patterns` gets the conditions that are expressions, in the order the search holds them.
std::optional<RowSearch> searchOfMatches(const std::vector<std::string>& matches, const GridRows& rows,
                                         const Workspace& logic, std::vector<std::string>& patterns,
                                         std::string& error) {
    RowSearch search;
    const std::vector<FieldKey>& columns = rows.columns();
    for (const std::string& match : matches) {
        const size_t equals = match.find('=');
        if (equals != std::string::npos) {
            const std::string_view name = trim(std::string_view(match).substr(0, equals));
            if (const std::optional<size_t> column = columnNamed(columns, name)) {
                std::string why;
                if (!search.addPattern(std::string_view(match).substr(equals + 1), *column, why)) {
                    error = "--match \"" + match + "\": invalid regular expression: " + why;
                    return std::nullopt;
                }
                patterns.push_back(match);
                continue;
            }
            if (columnNamed(logic.allFields(), name)) {
                error = "--match \"" + match + "\": the field \"" + std::string(name) +
                        "\" is not among the columns written (--fields)";
                return std::nullopt;
            }
        }
        const size_t colon = match.find(':');
        if (colon != std::string::npos) {
            const std::string_view name = trim(std::string_view(match).substr(0, colon));
            if (!columnNamed(columns, name) && columnNamed(logic.allFields(), name)) {
                error = "--match \"" + match + "\": the field \"" + std::string(name) +
                        "\" is not among the columns written (--fields)";
                return std::nullopt;
            }
        }
        search.addQuery(match, columns);
    }
    return search;
}

}  // namespace zentrova::cli
