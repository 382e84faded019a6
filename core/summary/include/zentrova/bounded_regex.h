#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

// An ICU regular expression that gives up on a text instead of running for minutes: a pattern such as
// "(a+)+$" can take exponential time on a long text, and names come from other people's calendars. Each
// match may take at most kStepLimit steps of ICU's engine (milliseconds, not seconds); a text that needs more
// reads as timed out. Not thread-safe: one per thread.
class BoundedRegex {
public:
    static constexpr int kStepLimit = 200;

    enum class Outcome { Matched, NoMatch, TimedOut };
    struct Match {
        Outcome outcome = Outcome::NoMatch;
        std::string text;  // the first capture group, or the whole match without one
    };

    // Compiles `pattern`; on an invalid one returns nullopt and sets `error` to what is wrong and where
    // ("missing closing parenthesis at position 4").
    static std::optional<BoundedRegex> compile(std::string_view pattern, std::string& error);

    // The first match in `text` (UTF-8).
    Match find(std::string_view text) const;

    BoundedRegex(BoundedRegex&&) noexcept;
    BoundedRegex& operator=(BoundedRegex&&) noexcept;
    ~BoundedRegex();

private:
    struct State;
    explicit BoundedRegex(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

}  // namespace zentrova
