/*
 * Runs ICU regular expressions over UTF-8 text under a limit on matching work, and reports an
 * expression that exceeds it as an outcome of its own. compile turns a pattern into a shared
 * constant object, or fails with a message and a position. A Matcher built from that object holds
 * the changing state: ICU's matcher, the opened text and a view of the last subject. The order is
 * compile, Matcher, find, and then firstGroupOrMatch while the searched text still exists.
 */
#include "zentrova/guarded_regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>

namespace zentrova {

namespace {

// What an ICU parse error means, in words.
std::string regexErrorText(UErrorCode status) {
    switch (status) {
        case U_REGEX_MISMATCHED_PAREN:
            return "missing or unmatched parenthesis";
        case U_REGEX_MISSING_CLOSE_BRACKET:
            return "missing closing bracket of a set";
        case U_REGEX_RULE_SYNTAX:
            return "syntax error";
        case U_REGEX_BAD_ESCAPE_SEQUENCE:
            return "unknown escape sequence";
        case U_REGEX_BAD_INTERVAL:
        case U_REGEX_MAX_LT_MIN:
            return "invalid {min,max} repetition";
        case U_REGEX_INVALID_RANGE:
            return "invalid range in a set";
        case U_REGEX_PROPERTY_SYNTAX:
            return "invalid property name";
        case U_REGEX_INVALID_FLAG:
            return "invalid flag";
        case U_REGEX_LOOK_BEHIND_LIMIT:
            return "look-behind without a bounded length";
        case U_REGEX_NUMBER_TOO_BIG:
            return "number too large";
        case U_REGEX_INVALID_BACK_REF:
            return "back reference to a group that does not exist";
        default:
            return u_errorName(status);
    }
}

}  // namespace

struct GuardedRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

GuardedRegex::GuardedRegex(std::string source) : _source(std::move(source)), _compiled(new Compiled) {}
GuardedRegex::~GuardedRegex() = default;

// On failure the result is null and error is filled; on success error is left untouched, so test
// the result. No flags are passed, so letter case counts unless the pattern itself says otherwise,
// as with (?i).
std::shared_ptr<const GuardedRegex> GuardedRegex::compile(std::string_view pattern, std::string& error) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    auto compiled = std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(text, 0, where, status));
    if (U_FAILURE(status) || !compiled) {
        // ICU gives the UTF-16 offset just after the character at which it gave up; people count
        // characters from 1, so that is the position of the character itself.
        int32_t units = where.offset >= 0 ? where.offset : 0;
        units = std::min(units, text.length());
        // countChar32 counts a surrogate pair once: offset 3, after an emoji of two units and one
        // letter, gives position 2. Offset 0 is raised to 1.
        const int32_t position = std::max(text.countChar32(0, units), 1);
        error = regexErrorText(status) + " at position " + std::to_string(position);
        return nullptr;
    }
    auto regex = std::make_shared<GuardedRegex>(std::string(pattern));
    regex->_compiled->pattern = std::move(compiled);
    return regex;
}

struct GuardedRegex::Matcher::State {
    std::unique_ptr<icu::RegexMatcher> matcher;
    // Has to start from the initializer: each find reopens this same UText, and the destructor
    // closes it even if no find ever ran.
    UText text = UTEXT_INITIALIZER;
    std::string_view subject;
    ~State() { utext_close(&text); }
};

// ICU's matcher refers to the compiled pattern without owning it, so the regex must outlive this
// object. If the matcher cannot be made, each find answers NoMatch.
GuardedRegex::Matcher::Matcher(const GuardedRegex& regex) : _state(new State) {
    UErrorCode status = U_ZERO_ERROR;
    _state->matcher.reset(regex._compiled->pattern->matcher(status));
    if (U_FAILURE(status)) {
        _state->matcher.reset();
        return;
    }
    _state->matcher->setTimeLimit(kStepLimit, status);
}

GuardedRegex::Matcher::~Matcher() = default;
GuardedRegex::Matcher::Matcher(Matcher&&) noexcept = default;
GuardedRegex::Matcher& GuardedRegex::Matcher::operator=(Matcher&&) noexcept = default;

// Looks for a match anywhere in the text, not for one spanning all of it. Only views of the text
// are kept, so it must stay alive and unchanged until firstGroupOrMatch has been called.
GuardedRegex::Outcome GuardedRegex::Matcher::find(std::string_view text) {
    icu::RegexMatcher* matcher = _state->matcher.get();
    if (!matcher) return Outcome::NoMatch;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&_state->text, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return Outcome::NoMatch;
    _state->subject = text;
    matcher->reset(&_state->text);
    const bool found = matcher->find(status);
    if (status == U_REGEX_TIME_OUT) return Outcome::TooLong;
    if (status == U_REGEX_STACK_OVERFLOW) return Outcome::TooDeep;
    return found && U_SUCCESS(status) ? Outcome::Match : Outcome::NoMatch;
}

std::string GuardedRegex::Matcher::firstGroupOrMatch() const {
    icu::RegexMatcher* matcher = _state->matcher.get();
    if (!matcher) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t group = 0;
    // A group that took no part in the match starts at -1, and the whole match is used instead:
    // (a)|b on "b" gives "b". With id=(\d+) on "id=42", group 1 spans bytes 3 to 5 and gives "42".
    if (matcher->groupCount() >= 1 && matcher->start(1, status) >= 0 && U_SUCCESS(status)) group = 1;
    status = U_ZERO_ERROR;
    // Over UTF-8 text the matcher's indices are byte offsets into it.
    const int64_t begin = matcher->start64(group, status);
    const int64_t end = matcher->end64(group, status);
    if (U_FAILURE(status) || begin < 0 || end < begin || static_cast<size_t>(end) > _state->subject.size())
        return {};
    return std::string(_state->subject.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

}  // namespace zentrova
