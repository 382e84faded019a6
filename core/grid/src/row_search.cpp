/*
 * Finds the rows of a grid that satisfy every term of a search, where a term is case-folded text
 * or a regular expression, tied to one column or, for text, open to all of them. addQuery, addText
 * and addPattern collect the terms; matchingRows evaluates them and filter turns the row numbers
 * into a new grid. A search of plain text terms can be answered from a SearchIndex, and other
 * searches scan formatted cells block by block. Cancellation gives an empty optional, while an
 * expression that reaches its matching bound ends the search with SearchTooLongError.
 */
#include "zentrova/row_search.h"

#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>

#include "zentrova/field_catalogue.h"
#include "zentrova/text_util.h"

namespace zentrova {

// Both sides are trimmed of case differences by folding, and the first column that fits wins when
// several share a name. A blank name matches no column.
std::optional<size_t> columnNamed(const std::vector<FieldKey>& columns, std::string_view name) {
    name = trim(name);
    if (name.empty()) return std::nullopt;
    const std::string wanted = foldedCase(name);
    // A key is matched before a display name, so "location" never means a column titled so by chance.
    for (size_t c = 0; c < columns.size(); ++c) {
        if (foldedCase(columns[c].text()) == wanted) return c;
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        if (foldedCase(displayName(columns[c])) == wanted) return c;
    }
    return std::nullopt;
}

// Uses simple folding, one code point to one code point, so "ß" stays as it is and does not become
// "ss". The byte length can still change: "Ⱥ" takes two bytes and its folded form three. Cells and
// search texts must both go through this function, or equal words would not compare equal.
void appendFoldedCase(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++i;
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // Ill-formed bytes are copied unchanged, so they can still be found by the same bytes
            // in a search text.
            out.append(text.substr(size_t(start), size_t(i - start)));
            continue;
        }
        appendUtf8(out, static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    }
}

std::string foldedCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFoldedCase(out, text);
    return out;
}

// "location: Berlin" searches one column if "location" names one. Otherwise the colon is ordinary
// text, so "10:30" is searched whole unless a column is called "10". With nothing after the colon
// the needle is empty, which matches every row.
void RowSearch::addQuery(std::string_view query, const std::vector<FieldKey>& columns) {
    query = trim(query);
    if (query.empty()) return;
    const size_t colon = query.find(':');
    if (colon != std::string_view::npos) {
        if (const std::optional<size_t> column = columnNamed(columns, query.substr(0, colon))) {
            addText(trim(query.substr(colon + 1)), column);
            return;
        }
    }
    addText(query, std::nullopt);
}

void RowSearch::addText(std::string_view text, std::optional<size_t> column) {
    _terms.push_back({column, foldedCase(text), nullptr, 0});
}

bool RowSearch::addPattern(std::string_view pattern, size_t column, std::string& error) {
    std::shared_ptr<const GuardedRegex> compiled = GuardedRegex::compile(pattern, error);
    if (!compiled) return false;
    // The index counts expressions only, skipping text terms: after one text term and one
    // expression, the next expression gets index 1. SearchTooLongError uses it to tell which
    // expression reached the bound.
    size_t index = 0;
    for (const Term& term : _terms) index += term.pattern ? 1 : 0;
    _terms.push_back({column, {}, std::move(compiled), index});
    return true;
}

namespace {

// One thread's state for a run of blocks: a matcher per expression (ICU matchers are not shared between
// threads), scratch for folded text, and the last cell seen per term (a series' occurrences repeat the
// same texts row after row).
struct Scratch {
    std::vector<std::optional<GuardedRegex::Matcher>> matchers;
    std::string folded;
    // These three hold one slot per pair of term and column, at term * width + column: with 5
    // columns, term 2 and column 3 use slot 13. A cell counts as repeated when its address and
    // size are equal, without comparing the text, so a block's cells must stay in place while it
    // is scanned.
    std::vector<const char*> lastData;
    std::vector<size_t> lastSize;
    std::vector<uint8_t> lastResult;
};

// What one block of rows gave: the rows that match, or the first row on which an expression reached its
// bound (the rows after it are not looked at).
struct BlockMatches {
    std::vector<uint32_t> found;
    std::optional<uint32_t> boundRow;
    size_t boundPattern = 0;
    bool boundTooDeep = false;
};

// The needle must already be folded. Being shorter than the needle is not enough to rule out every
// cell, since folding can lengthen non-ASCII text.
bool containsFolded(std::string_view cell, std::string_view needle, std::string& scratch) {
    if (needle.empty()) return true;
    if (cell.size() < needle.size() && std::all_of(cell.begin(), cell.end(), [](char c) { return c >= 0; }))
        return false;
    scratch.clear();
    appendFoldedCase(scratch, cell);
    return scratch.find(needle) != std::string::npos;
}

}  // namespace

bool RowSearch::usesIndex() const {
    return !_terms.empty() && std::all_of(_terms.begin(), _terms.end(), [](const Term& t) {
        return !t.column && !t.pattern && SearchIndex::canFind(t.folded);
    });
}

// Row numbers come back in ascending order; without terms, every row is returned. The index is
// used only if its row count equals the grid's, which does not prove that the contents agree: the
// caller must pass an index built from these same rows.
std::optional<std::vector<uint32_t>> RowSearch::matchingRows(const GridRows& rows,
                                                             const std::atomic<bool>* cancelled,
                                                             const SearchIndex* index) const {
    const size_t total = rows.rowCount();
    if (index && index->rowCount() == total && usesIndex()) {
        std::vector<uint32_t> matches = index->rowsContaining(_terms.front().folded);
        for (size_t t = 1; t < _terms.size() && !matches.empty(); ++t) {
            const std::vector<uint32_t> more = index->rowsContaining(_terms[t].folded);
            std::vector<uint32_t> both;
            // set_intersection needs both lists sorted, which rowsContaining provides. Rows {1, 4,
            // 7} and {4, 7, 9} leave {4, 7}.
            std::set_intersection(matches.begin(), matches.end(), more.begin(), more.end(),
                                  std::back_inserter(both));
            matches = std::move(both);
        }
        if (cancelled && cancelled->load()) return std::nullopt;
        return matches;
    }
    const size_t width = rows.columns().size();
    std::vector<uint32_t> matches;
    if (_terms.empty()) {
        matches.resize(total);
        for (size_t i = 0; i < total; ++i) matches[i] = static_cast<uint32_t>(i);
        return matches;
    }
    // Only the columns the terms look at are formatted.
    std::vector<uint8_t> wanted(width, 0);
    for (const Term& term : _terms) {
        if (!term.column) {
            std::fill(wanted.begin(), wanted.end(), 1);
            break;
        }
        // A column number outside the grid is not an error here; its term simply matches no row.
        if (*term.column < width) wanted[*term.column] = 1;
    }
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    constexpr size_t kSearchBlockRows = 4096;
    bool wasCancelled = false;
    std::atomic<bool> bound{false};
    std::optional<BlockMatches> firstBound;
    rows.pipeline(
        kSearchBlockRows,
        [&](size_t begin, size_t end) -> BlockMatches {
            BlockMatches out;
            // A skipped block returns no rows, which loses nothing: after a cancellation or a
            // reached bound no row list is returned at all. The cancel flag must therefore stay
            // set until the call ends.
            if (stopped() || bound.load(std::memory_order_relaxed)) return out;
            Scratch scratch;
            scratch.lastData.assign(_terms.size() * width, nullptr);
            scratch.lastSize.assign(_terms.size() * width, 0);
            scratch.lastResult.assign(_terms.size() * width, 0);
            for (const Term& term : _terms) {
                // Text terms get an empty entry too, so that matchers[t] belongs to _terms[t].
                scratch.matchers.emplace_back();
                if (term.pattern) scratch.matchers.back().emplace(*term.pattern);
            }
            const GridRows::Block block = rows.block(begin, end, wanted);
            const auto cellMatches = [&](size_t t, size_t row, size_t column) {
                const std::string_view cell = block.cell(row, column);
                const size_t slot = t * width + column;
                // Fresh slots hold null and size 0, so a cell with null data would look like a
                // repeat and take the stored 0, even for an empty needle that matches everything.
                // Such cells are evaluated each time.
                if (scratch.lastData[slot] == cell.data() && scratch.lastSize[slot] == cell.size() &&
                    cell.data())
                    return scratch.lastResult[slot] != 0;
                bool result = false;
                const Term& term = _terms[t];
                if (term.pattern) {
                    const GuardedRegex::Outcome outcome = scratch.matchers[t]->find(cell);
                    if (outcome == GuardedRegex::Outcome::TooLong ||
                        outcome == GuardedRegex::Outcome::TooDeep) {
                        if (!out.boundRow) {
                            out.boundRow = static_cast<uint32_t>(row);
                            out.boundPattern = term.patternIndex;
                            out.boundTooDeep = outcome == GuardedRegex::Outcome::TooDeep;
                        }
                        return false;
                    }
                    result = outcome == GuardedRegex::Outcome::Match;
                } else {
                    result = containsFolded(cell, term.folded, scratch.folded);
                }
                scratch.lastData[slot] = cell.data();
                scratch.lastSize[slot] = cell.size();
                scratch.lastResult[slot] = result;
                return result;
            };
            for (size_t row = begin; row < block.end() && !out.boundRow; ++row) {
                bool all = true;
                for (size_t t = 0; all && t < _terms.size(); ++t) {
                    const Term& term = _terms[t];
                    if (term.column) {
                        all = *term.column < width && cellMatches(t, row, *term.column);
                        continue;
                    }
                    bool any = false;
                    for (size_t c = 0; !any && c < width; ++c) any = cellMatches(t, row, c);
                    all = any;
                }
                // The bound has to be checked again: a term open to all columns may reach it in
                // column 0 and still match in column 2, which leaves all true for a row that was
                // not fully evaluated.
                if (all && !out.boundRow) out.found.push_back(static_cast<uint32_t>(row));
            }
            // The blocks after this one need not be looked at.
            if (out.boundRow) bound.store(true, std::memory_order_relaxed);
            return out;
        },
        [&](const BlockMatches& piece) {
            if (stopped()) {
                wasCancelled = true;
                return;
            }
            // Blocks arrive in order: the first that reached the bound names the earliest row.
            if (firstBound) return;
            if (piece.boundRow) {
                firstBound = piece;
                return;
            }
            matches.insert(matches.end(), piece.found.begin(), piece.found.end());
        });
    // Cancellation takes precedence over a reached bound, so a cancelled search does not throw.
    // The row in the error counts from 1: index 41 is reported as 42.
    if (wasCancelled || stopped()) return std::nullopt;
    if (firstBound)
        throw SearchTooLongError(size_t{*firstBound->boundRow} + 1, firstBound->boundPattern,
                                 firstBound->boundTooDeep);
    return matches;
}

// Kept rows stay in their original order. SearchTooLongError from matchingRows passes through to
// the caller.
std::optional<std::shared_ptr<const GridRows>> RowSearch::filter(const GridRows& rows,
                                                                 const std::atomic<bool>* cancelled,
                                                                 const SearchIndex* index) const {
    std::optional<std::vector<uint32_t>> matches = matchingRows(rows, cancelled, index);
    if (!matches) return std::nullopt;
    auto kept = std::make_shared<std::vector<GridRow>>();
    kept->reserve(matches->size());
    for (const uint32_t i : *matches) kept->push_back(rows.row(i));
    return rows.withRows(std::move(kept));
}

}  // namespace zentrova
