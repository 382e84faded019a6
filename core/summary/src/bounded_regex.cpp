/*
 * Compiles a pattern once into an ICU matcher with a time limit, then reuses that matcher for each
 * text. Although find is const, it overwrites the input and the matcher's position in the state,
 * and it must not be called on a moved-from object.
 */
#include "zentrova/bounded_regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <string>

namespace zentrova {

struct BoundedRegex::State {
    // Declared before the matcher, which refers to it, so that it is destroyed after it.
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    icu::UnicodeString input;  // the matcher reads it by reference
};

BoundedRegex::BoundedRegex(std::unique_ptr<State> state) : _state(std::move(state)) {}
BoundedRegex::BoundedRegex(BoundedRegex&&) noexcept = default;
BoundedRegex& BoundedRegex::operator=(BoundedRegex&&) noexcept = default;
BoundedRegex::~BoundedRegex() = default;

std::optional<BoundedRegex> BoundedRegex::compile(std::string_view pattern, std::string& error) {
    if (pattern.empty()) {
        error = "the pattern is empty";
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    auto state = std::make_unique<State>();
    state->pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        0, where, status));
    if (U_SUCCESS(status) && state->pattern) {
        state->matcher.reset(state->pattern->matcher(status));
    }
    if (U_FAILURE(status) || !state->matcher) {
        error = std::string(u_errorName(status));
        // "U_REGEX_MISSING_CLOSE_PAREN" reads as "missing close paren".
        if (error.rfind("U_REGEX_", 0) == 0) error = error.substr(8);
        for (char& c : error)
            c = c == '_' ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (where.offset >= 0) error += " at position " + std::to_string(where.offset + 1);
        return std::nullopt;
    }
    state->matcher->setTimeLimit(kStepLimit, status);
    return BoundedRegex(std::move(state));
}

BoundedRegex::Match BoundedRegex::find(std::string_view text) const {
    Match match;
    State& s = *_state;
    // The text is stored in the state because the matcher keeps a reference to it; the state's
    // heap address also stays the same when the BoundedRegex is moved.
    s.input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    s.matcher->reset(s.input);
    const bool found = s.matcher->find(status);
    // A timeout is also a failure code, so it is tested first; the check below would report it as
    // NoMatch.
    if (status == U_REGEX_TIME_OUT) {
        match.outcome = Outcome::TimedOut;
        return match;
    }
    if (U_FAILURE(status) || !found) return match;
    // On "AB-12", "([A-Z]+)-[0-9]+" gives "AB", and without the parentheses "AB-12". A group that
    // took no part in the match, as in "a|(b)" on "a", gives Matched with an empty text.
    const int32_t group = s.matcher->groupCount() >= 1 ? 1 : 0;
    icu::UnicodeString part = s.matcher->group(group, status);
    if (U_FAILURE(status)) return match;
    match.outcome = Outcome::Matched;
    part.toUTF8String(match.text);
    return match;
}

}  // namespace zentrova
