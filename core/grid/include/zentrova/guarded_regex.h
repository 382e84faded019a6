#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zentrova {

// An ICU regular expression whose every match has a bounded amount of work: a pattern that backtracks
// exponentially ("(a+)+$", "^(\w+\s?)*$" on a long line) gives up on that text instead of running for hours.
// The bound is counted in the engine's steps, not in time, so the same text gives the same outcome on every
// machine. Compiled once, shared by threads; each thread matches with a Matcher of its own.
class GuardedRegex {
public:
    // The work one text may take, in ICU's time-limit units (each some ten thousand steps of the engine):
    // far beyond what a pattern that does not backtrack needs on any cell, a fraction of a second.
    static constexpr int32_t kStepLimit = 2000;

    enum class Outcome : uint8_t {
        NoMatch,
        Match,
        TooLong,  // the bound was reached: the text is neither matched nor unmatched
        TooDeep,  // the backtracking stack outgrew its memory
    };

    // nullptr on an invalid pattern, with `error` saying what is wrong and where ("missing or unmatched
    // parenthesis at position 4").
    static std::shared_ptr<const GuardedRegex> compile(std::string_view pattern, std::string& error);
    ~GuardedRegex();

    // The pattern as given.
    const std::string& pattern() const { return _source; }

    // Matches one thread's texts against the expression.
    class Matcher {
    public:
        explicit Matcher(const GuardedRegex& regex);
        ~Matcher();
        Matcher(Matcher&&) noexcept;
        Matcher& operator=(Matcher&&) noexcept;

        // Whether the expression matches somewhere in the UTF-8 text.
        Outcome find(std::string_view text);
        // After find() gave Match: the text of the first capture group when it took part in the match, else
        // of the whole match (UTF-8), as pattern groups label events.
        std::string firstGroupOrMatch() const;

    private:
        struct State;
        std::unique_ptr<State> _state;
    };
    Matcher matcher() const { return Matcher(*this); }

    explicit GuardedRegex(std::string source);  // use compile()

private:
    struct Compiled;
    std::string _source;
    std::unique_ptr<Compiled> _compiled;
};

// A search whose expression reached its bound on a row: the search has no answer for that row, so it has
// none at all. `row` counts from 1; `pattern` is the index of the expression among the search's expressions,
// in the order they were added.
class SearchTooLongError : public std::runtime_error {
public:
    SearchTooLongError(size_t row, size_t pattern, bool tooDeep)
        : std::runtime_error(tooDeep ? "the expression needs too much memory on row " + std::to_string(row)
                                     : "the expression takes too long on row " + std::to_string(row)),
          row(row),
          pattern(pattern) {}
    size_t row;
    size_t pattern;
};

}  // namespace zentrova
