#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/field_key.h"
#include "zentrova/grid_rows.h"
#include "zentrova/guarded_regex.h"
#include "zentrova/search_index.h"

namespace zentrova {

// The column a name stands for: a column's key or its display name, in any case; nullopt when none.
std::optional<size_t> columnNamed(const std::vector<FieldKey>& columns, std::string_view name);

// Text compared without regard to case: simple Unicode case folding (ICU), ASCII on a fast path. Bytes
// that are not UTF-8 are kept as they are.
void appendFoldedCase(std::string& out, std::string_view text);
std::string foldedCase(std::string_view text);

// Which of the grid's rows a search keeps: every condition must hold. A condition is a text that some
// shown cell, or the cell of one column, contains without regard to case, or an ICU regular expression
// that the cell of one column matches somewhere. Cells are the shown texts (formatted or raw, as the grid
// shows them), made a block at a time for the columns the conditions name only.
class RowSearch {
public:
    RowSearch() = default;

    // The search field's text: "text" looks in every column; "field:text" in the column named by the part
    // before the first colon, when that names one (else the whole text is looked for). Ends are trimmed;
    // an empty text adds nothing.
    void addQuery(std::string_view query, const std::vector<FieldKey>& columns);
    // Text in one column (`column`) or in any (nullopt).
    void addText(std::string_view text, std::optional<size_t> column);
    // A regular expression for one column. On an invalid one returns false and sets `error` to what is
    // wrong and where ("missing closing parenthesis at position 4"); the search is then unchanged.
    bool addPattern(std::string_view pattern, size_t column, std::string& error);

    bool empty() const { return _terms.empty(); }

    // The indices of the rows that match, in order. Once `cancelled` is set (it is looked at between blocks)
    // the search stops and returns nullopt. An expression that reaches its bound on a row (GuardedRegex)
    // throws SearchTooLongError naming the first such row: the search has no answer. An index of the same
    // rows, when given, answers texts looked for in every column without formatting a cell.
    std::optional<std::vector<uint32_t>> matchingRows(const GridRows& rows,
                                                      const std::atomic<bool>* cancelled = nullptr,
                                                      const SearchIndex* index = nullptr) const;
    // The rows that match as rows of their own (references to the same records); nullopt when cancelled.
    std::optional<std::shared_ptr<const GridRows>> filter(const GridRows& rows,
                                                          const std::atomic<bool>* cancelled = nullptr,
                                                          const SearchIndex* index = nullptr) const;
    // Whether an index would answer this search (only texts looked for in every column).
    bool usesIndex() const;

private:
    struct Term {
        std::optional<size_t> column;
        std::string folded;                           // a text term, case-folded
        std::shared_ptr<const GuardedRegex> pattern;  // a regular expression term
        size_t patternIndex = 0;                      // its place among the expressions
    };
    std::vector<Term> _terms;
};

}  // namespace zentrova
