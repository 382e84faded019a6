#include "zentrova/summary_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentrova/attendee_fields.h"
#include "zentrova/attendee_response.h"
#include "zentrova/declared_end.h"
#include "zentrova/display_formatter.h"
#include "zentrova/guarded_regex.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_hash_map.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

constexpr double kMicrosPerHour = 3'600'000'000.0;
// A table of more periods than this (an event that claims to last millennia) lists only the periods that
// hold time instead of every one between the first and the last.
constexpr int64_t kMaxFilledPeriods = 20'000;
// An event longer than this (a typing slip in a year, "40480804") is left out and said: cut into days it
// would make a table of hundreds of thousands of periods.
constexpr int64_t kMaxEventMicros = int64_t{100} * 366 * 86'400'000'000;
// How often the loops look at the cancel flag.
constexpr size_t kCancelStride = 16'384;

// The first day of the week as 0 = Monday ... 6 = Sunday.
int firstWeekday(int option) {
    if (option >= 1 && option <= 7) return option - 1;
    return localeFirstDayOfWeek() - 1;
}

// 0 = Monday for a day number (1970-01-01 was a Thursday).
int weekdayOf(int64_t day) {
    return static_cast<int>(floorMod(day + 3, 7));
}

// Civil periods as integers: a day number for Day and Week (the week's first day), months since year 0 for
// Month, the year for Year.
class Periods {
public:
    Periods(SummaryDimension dimension, int weekStart) : _dimension(dimension), _weekStart(weekStart) {}

    int64_t keyOfDay(int64_t day) const {
        switch (_dimension) {
            case SummaryDimension::Week:
                return day - floorMod(weekdayOf(day) - _weekStart, 7);
            case SummaryDimension::Month:
            case SummaryDimension::Year: {
                int64_t y;
                int m, d;
                civilFromDays(day, y, m, d);
                return _dimension == SummaryDimension::Year ? y : y * 12 + (m - 1);
            }
            default:
                return day;
        }
    }
    // The day number the period of `key` begins on.
    int64_t firstDay(int64_t key) const {
        switch (_dimension) {
            case SummaryDimension::Month:
                return daysFromCivil(floorDiv(key, 12), static_cast<int>(floorMod(key, 12)) + 1, 1);
            case SummaryDimension::Year:
                return daysFromCivil(key, 1, 1);
            default:
                return key;
        }
    }
    int64_t next(int64_t key) const { return _dimension == SummaryDimension::Week ? key + 7 : key + 1; }
    std::string label(int64_t key) const {
        std::string out;
        int64_t y;
        int m, d;
        switch (_dimension) {
            case SummaryDimension::Day:
                civilFromDays(key, y, m, d);
                appendPadded(out, y, 4);
                out += '-';
                appendPadded(out, m, 2);
                out += '-';
                appendPadded(out, d, 2);
                break;
            case SummaryDimension::Week: {
                if (_weekStart != 0) {
                    // Not an ISO week, so not labelled as one: by its first day.
                    civilFromDays(key, y, m, d);
                    out = "Week of ";
                    appendPadded(out, y, 4);
                    out += '-';
                    appendPadded(out, m, 2);
                    out += '-';
                    appendPadded(out, d, 2);
                    break;
                }
                // The ISO week of the week's Thursday: every run of seven days holds exactly one.
                const int64_t thursday = key + floorMod(3 - weekdayOf(key), 7);
                civilFromDays(thursday, y, m, d);
                const int64_t week = (thursday - daysFromCivil(y, 1, 1)) / 7 + 1;
                appendPadded(out, y, 4);
                out += "-W";
                appendPadded(out, week, 2);
                break;
            }
            case SummaryDimension::Month:
                appendPadded(out, floorDiv(key, 12), 4);
                out += '-';
                appendPadded(out, floorMod(key, 12) + 1, 2);
                break;
            default:
                appendPadded(out, key, 4);
                break;
        }
        return out;
    }

private:
    SummaryDimension _dimension;
    int _weekStart;
};

// The values of a record that the rules and the text dimensions read, found in one pass.
struct RecordFields {
    const Value* calendar = nullptr;
    const Value* start = nullptr;
    const Value* end = nullptr;
    const Value* allDay = nullptr;
    const Value* status = nullptr;
    const Value* transp = nullptr;
    const Value* name = nullptr;
    const Value* location = nullptr;
    const Value* organizer = nullptr;
    const Value* attendees = nullptr;
    const Value* categories = nullptr;
    const Value* rrule = nullptr;
    const Value* rdate = nullptr;
    const EventRecord* record = nullptr;
};

RecordFields fieldsOf(const EventRecord& record) {
    static const FieldKey kStatus = FieldKey::intern("status");
    static const FieldKey kCategories = FieldKey::intern("categories");
    static const FieldKey kRdate = FieldKey::intern("rdate");
    RecordFields f;
    f.record = &record;
    auto keep = [](const Value*& slot, const Value& value) {
        if (!slot) slot = &value;
    };
    for (const auto& entry : record) {
        const FieldKey key = entry.key();
        const Value& v = entry.value();
        switch (key.id()) {
            case keys::xWrCalname.id():
                keep(f.calendar, v);
                continue;
            case keys::dtstart.id():
                keep(f.start, v);
                continue;
            case keys::dtend.id():
                keep(f.end, v);
                continue;
            case keys::allday.id():
                keep(f.allDay, v);
                continue;
            case keys::transp.id():
                keep(f.transp, v);
                continue;
            case keys::summary.id():
                keep(f.name, v);
                continue;
            case keys::location.id():
                keep(f.location, v);
                continue;
            case keys::organizer.id():
                keep(f.organizer, v);
                continue;
            case keys::attendee.id():
                keep(f.attendees, v);
                continue;
            case keys::rrule.id():
                keep(f.rrule, v);
                continue;
            default:
                break;
        }
        if (key == kStatus) {
            keep(f.status, v);
        } else if (key == kCategories) {
            keep(f.categories, v);
        } else if (key == kRdate) {
            keep(f.rdate, v);
        }
    }
    return f;
}

bool holdsText(const Value* v) {
    if (!v) return false;
    if (v->isList()) return v->listSize() != 0;
    return v->isText() && !trim(v->asText()).empty();
}

bool textIs(const Value* v, std::string_view word) {
    return v && v->isText() && asciiIEquals(trim(v->asText()), word);
}

// The items of a CATEGORIES text: split at commas that are not escaped.
void splitCategories(std::string_view text, std::vector<std::string_view>& out) {
    size_t from = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '\\') {
            ++i;
            continue;
        }
        if (i == text.size() || text[i] == ',') {
            const std::string_view item = trim(text.substr(from, i - from));
            if (!item.empty()) out.push_back(item);
            from = i + 1;
        }
    }
}

// A CN parameter's value without its quotes.
std::string_view unquoted(std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return trim(text);
}

// A person as written: the address without its "mailto:" scheme.
std::string addressAsWritten(std::string_view raw) {
    std::string text = unescapeIcsText(trim(raw));
    std::string_view view = trim(text);
    if (view.size() >= 7 && asciiIEquals(view.substr(0, 7), "mailto:")) view = trim(view.substr(7));
    return std::string(view);
}

// The groups of a text dimension: ids of labels, each label once, ordered at the end. Labels are the
// values as written (trimmed, escapes decoded), never the display texts: "SC36.05" and "Sc36.05" are two
// project codes.
class TextGroups {
public:
    TextGroups(SummaryDimension dimension, TextArena& arena) : _dimension(dimension), _formatter(arena) {}

    uint32_t idOf(std::string_view raw) {
        return _byRaw.findOrInsert(raw, [&] { return _idOfLabel(_labelOf(raw)); });
    }
    // A label made already (a person's CN, a pattern's capture).
    uint32_t idOfLabel(std::string_view label) {
        const std::string_view trimmed = trim(label);
        if (trimmed.empty()) return noneId();
        return _idOfLabel(std::string(trimmed));
    }
    // The group of rows without a value.
    uint32_t noneId() {
        if (_none == kUnset) _none = _idOfLabel(std::string(emptyLabel(_dimension)));
        return _none;
    }
    // Ids in display order: case-folded label order, the empty group last.
    std::vector<uint32_t> order() const {
        std::vector<uint32_t> ids(_labels.size());
        for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
        std::vector<std::string> folded;
        folded.reserve(_labels.size());
        for (const auto& label : _labels) folded.push_back(unicodeLower(label));
        std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
            if ((a == _none) != (b == _none)) return b == _none;
            if (folded[a] != folded[b]) return folded[a] < folded[b];
            return _labels[a] < _labels[b];
        });
        return ids;
    }
    const std::string& label(uint32_t id) const { return _labels[id]; }
    size_t size() const { return _labels.size(); }

    static std::string_view emptyLabel(SummaryDimension dimension) {
        switch (dimension) {
            case SummaryDimension::Calendar:
                return "(no calendar)";
            case SummaryDimension::EventName:
                return "(no name)";
            case SummaryDimension::Category:
                return "(no category)";
            case SummaryDimension::Organizer:
                return "(no organizer)";
            case SummaryDimension::Attendee:
                return "(no attendees)";
            case SummaryDimension::Location:
                return "(no location)";
            case SummaryDimension::Pattern:
                return "(no match)";
            default:
                return "(no status)";
        }
    }

private:
    static constexpr uint32_t kUnset = std::numeric_limits<uint32_t>::max();

    std::string _labelOf(std::string_view raw) {
        std::string label;
        switch (_dimension) {
            case SummaryDimension::Organizer:
            case SummaryDimension::Attendee:
                label = addressAsWritten(raw);
                break;
            case SummaryDimension::Status:
                label = std::string(_formatter.format(FieldKey::intern("status"), Value::text(trim(raw))));
                break;
            default:
                label = std::string(trim(unescapeIcsText(raw)));
                break;
        }
        if (trim(label).empty()) label = std::string(emptyLabel(_dimension));
        return label;
    }
    uint32_t _idOfLabel(std::string label) {
        auto found = _byLabel.find(label);
        if (found != _byLabel.end()) return found->second;
        const auto id = static_cast<uint32_t>(_labels.size());
        _labels.push_back(label);
        _byLabel.emplace(std::move(label), id);
        if (_labels.back() == emptyLabel(_dimension)) _none = id;
        return id;
    }

    SummaryDimension _dimension;
    DisplayFormatter _formatter;
    TextHashMap<uint32_t> _byRaw;
    std::unordered_map<std::string, uint32_t> _byLabel;
    std::vector<std::string> _labels;
    uint32_t _none = kUnset;
};

// The keys of a period axis that spans may touch, as runs of consecutive periods: a key's dense index is
// its place in them, so cells are arrays however far apart the years lie.
class PeriodIndex {
public:
    // Spans come mostly in time order: a run that touches the last one joins it rather than being kept.
    void add(int64_t low, int64_t high, int64_t step) {
        if (!_runs.empty() && low >= _runs.back().low && low <= _runs.back().high + step) {
            _runs.back().high = std::max(_runs.back().high, high);
            return;
        }
        _runs.push_back({low, high, 0});
    }
    // Merges the runs; `step` is the distance between consecutive keys.
    void finish(int64_t step) {
        _step = step;
        std::sort(_runs.begin(), _runs.end(), [](const Run& a, const Run& b) { return a.low < b.low; });
        std::vector<Run> merged;
        for (const Run& run : _runs) {
            if (!merged.empty() && run.low <= merged.back().high + step) {
                merged.back().high = std::max(merged.back().high, run.high);
            } else {
                merged.push_back(run);
            }
        }
        size_t offset = 0;
        for (Run& run : merged) {
            run.offset = offset;
            offset += static_cast<size_t>((run.high - run.low) / step) + 1;
        }
        _runs = std::move(merged);
        _size = offset;
    }
    size_t size() const { return _size; }
    uint32_t indexOf(int64_t key) const {
        if (_runs.size() != 1) {
            // The run holding the key: the last that starts at or before it.
            auto it = std::upper_bound(_runs.begin(), _runs.end(), key,
                                       [](int64_t k, const Run& run) { return k < run.low; });
            const Run& run = *(it - 1);
            return static_cast<uint32_t>(run.offset + static_cast<size_t>((key - run.low) / _step));
        }
        return static_cast<uint32_t>((key - _runs.front().low) / _step);
    }
    // The key of a dense index.
    int64_t keyAt(size_t index) const {
        auto it = std::upper_bound(_runs.begin(), _runs.end(), index,
                                   [](size_t i, const Run& run) { return i < run.offset; });
        const Run& run = *(it - 1);
        return run.low + static_cast<int64_t>(index - run.offset) * _step;
    }

private:
    struct Run {
        int64_t low;
        int64_t high;
        size_t offset;
    };
    std::vector<Run> _runs;
    int64_t _step = 1;
    size_t _size = 0;
};

// One dimension: how a row's time is cut or labelled by it, and its groups at the end.
class Axis {
public:
    Axis(SummaryDimension dimension, int weekStart, TextArena& arena, GuardedRegex::Matcher* pattern)
        : _dimension(dimension),
          _periods(dimension, weekStart),
          _texts(dimension, arena),
          _pattern(pattern) {}

    SummaryDimension dimension() const { return _dimension; }
    bool isPeriod() const { return isPeriodDimension(_dimension); }
    const Periods& periods() const { return _periods; }
    PeriodIndex& periodIndex() { return _periodIndex; }
    // Names the pattern gave up on.
    size_t patternTimeouts() const { return _patternTimeouts; }

    // The text groups of a record, with the attendees who declined left out when `leaveOutDeclined` says
    // so; none when every attendee declined.
    void groupsOf(const RecordFields& f, bool leaveOutDeclined, std::vector<int64_t>& out,
                  std::vector<std::string_view>& scratch) {
        out.clear();
        const Value* v = nullptr;
        switch (_dimension) {
            case SummaryDimension::Calendar:
                // A merged duplicate counts in each calendar it was found in.
                if (const RecordDetail* detail = f.record ? f.record->detail() : nullptr) {
                    if (const std::vector<std::string>* calendars = detail->calendarsFoundIn()) {
                        for (const std::string& name : *calendars) _addOnce(out, _texts.idOfLabel(name));
                        if (!out.empty()) return;
                    }
                }
                v = f.calendar;
                break;
            case SummaryDimension::EventName:
                v = f.name;
                break;
            case SummaryDimension::Organizer:
                v = f.organizer;
                break;
            case SummaryDimension::Location:
                v = f.location;
                break;
            case SummaryDimension::Status:
                v = f.status;
                break;
            case SummaryDimension::Pattern: {
                std::string name;
                if (f.name && f.name->isText()) {
                    name = unescapeIcsText(f.name->asText());
                } else if (f.name && f.name->isList() && f.name->listSize() != 0) {
                    name = unescapeIcsText(f.name->listItem(0));
                }
                const GuardedRegex::Outcome outcome =
                    _pattern ? _pattern->find(name) : GuardedRegex::Outcome::NoMatch;
                if (outcome == GuardedRegex::Outcome::TooLong || outcome == GuardedRegex::Outcome::TooDeep)
                    ++_patternTimeouts;
                out.push_back(outcome == GuardedRegex::Outcome::Match
                                  ? _texts.idOfLabel(_pattern->firstGroupOrMatch())
                                  : _texts.noneId());
                return;
            }
            case SummaryDimension::Category:
                scratch.clear();
                if (f.categories && f.categories->isText()) {
                    splitCategories(f.categories->asText(), scratch);
                } else if (f.categories && f.categories->isList()) {
                    for (size_t i = 0; i < f.categories->listSize(); ++i)
                        splitCategories(f.categories->listItem(i), scratch);
                }
                for (std::string_view item : scratch) _addOnce(out, _texts.idOf(item));
                if (scratch.empty()) out.push_back(_texts.noneId());
                return;
            case SummaryDimension::Attendee: {
                bool any = false;
                if (f.attendees && f.attendees->isList()) {
                    for (size_t i = 0; i < f.attendees->listSize(); ++i) {
                        std::string_view item = f.attendees->listItem(i);
                        if (trim(item).empty()) continue;
                        any = true;
                        // The parameters read with the address (PARTSTAT, CN), kept beside it or in front
                        // of it.
                        std::string_view parameters;
                        if (f.attendees->hasAttendeeParameters()) {
                            parameters = f.attendees->attendeeParameters(i);
                        } else {
                            const AttendeeResponse response = readAttendee(item);
                            if (response.address.size() != item.size())
                                parameters = item.substr(0, item.size() - response.address.size() - 1);
                            item = response.address;
                        }
                        const std::optional<std::string_view> partstat =
                            parameterValue(parameters, "PARTSTAT");
                        if (leaveOutDeclined && partstat && asciiIEquals(trim(*partstat), "DECLINED"))
                            continue;
                        const std::optional<std::string_view> cn = parameterValue(parameters, "CN");
                        if (cn && !unquoted(*cn).empty()) {
                            _addOnce(out, _texts.idOfLabel(unescapeIcsText(unquoted(*cn))));
                        } else {
                            _addOnce(out, _texts.idOf(item));
                        }
                    }
                } else if (f.attendees && f.attendees->isText() && !trim(f.attendees->asText()).empty()) {
                    any = true;
                    const AttendeeResponse response = readAttendee(f.attendees->asText());
                    if (!(leaveOutDeclined && response.declined))
                        _addOnce(out, _texts.idOf(response.address));
                }
                if (!any) out.push_back(_texts.noneId());
                return;
            }
            default:
                return;
        }
        if (v && v->isText()) {
            out.push_back(_texts.idOf(v->asText()));
        } else if (v && v->isList() && v->listSize() != 0) {
            out.push_back(_texts.idOf(v->listItem(0)));
        } else {
            out.push_back(_texts.noneId());
        }
    }

    // How many dense indices the axis has: its text groups, or the periods spans may touch.
    size_t size() const { return isPeriod() ? _periodIndex.size() : _texts.size(); }
    uint32_t indexOf(int64_t key) const {
        return isPeriod() ? _periodIndex.indexOf(key) : static_cast<uint32_t>(key);
    }

    // The shown groups, in display order, as dense indices; fills labels and period starts. `used` says
    // which indices hold an event.
    std::vector<uint32_t> finish(const std::vector<uint8_t>& used, const TimeZoneRules& zone,
                                 std::vector<std::string>& labels, std::vector<int64_t>& periodStarts) {
        std::vector<uint32_t> shown;
        if (isPeriod()) {
            std::vector<int64_t> keys;
            for (size_t i = 0; i < used.size(); ++i) {
                if (used[i]) keys.push_back(_periodIndex.keyAt(i));
            }
            if (!keys.empty() && (keys.back() - keys.front()) / _periods.next(0) < kMaxFilledPeriods) {
                // Empty periods between the first and the last are shown, so bars over time keep their gaps.
                const int64_t first = keys.front();
                const int64_t last = keys.back();
                keys.clear();
                for (int64_t k = first; k <= last; k = _periods.next(k)) keys.push_back(k);
            }
            for (int64_t key : keys) {
                shown.push_back(_inIndex(key) ? _periodIndex.indexOf(key) : kNoIndex);
                labels.push_back(_periods.label(key));
                CivilDateTime civil;
                civilFromDays(_periods.firstDay(key), civil.year, civil.month, civil.day);
                periodStarts.push_back(zone.fromCivil(civil));
            }
        } else {
            for (uint32_t id : _texts.order()) {
                if (id >= used.size() || !used[id]) continue;
                shown.push_back(id);
                labels.push_back(_texts.label(id));
            }
        }
        return shown;
    }

    // A shown period no span touched.
    static constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();

private:
    static void _addOnce(std::vector<int64_t>& out, uint32_t id) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    bool _inIndex(int64_t key) const {
        if (_periodIndex.size() == 0) return false;
        const uint32_t i = _periodIndex.indexOf(key);
        return i < _periodIndex.size() && _periodIndex.keyAt(i) == key;
    }

    SummaryDimension _dimension;
    Periods _periods;
    TextGroups _texts;
    GuardedRegex::Matcher* _pattern;
    PeriodIndex _periodIndex;
    size_t _patternTimeouts = 0;
};

// Instants to civil days in one zone, remembering the last offset span (rows come in time order often).
class DayClock {
public:
    explicit DayClock(const TimeZoneRules& zone) : _zone(zone) {}
    int64_t wall(int64_t instant) {
        if (instant < _span.from || instant >= _span.until) _span = _zone.offsetSpanAtUtc(instant);
        return instant + int64_t{_span.offsetSeconds} * kMicrosPerSecond;
    }
    int64_t dayOf(int64_t instant) { return floorDiv(wall(instant), kMicrosPerDay); }
    int64_t midnightOf(int64_t day) { return _zone.utcFromWallClock(day * kMicrosPerDay); }

private:
    const TimeZoneRules& _zone;
    TimeZoneRules::OffsetSpan _span{0, 1, 0};
};

// Emits [start, end) cut at the periods of `axis`; a span of no length once, in the period it starts in.
template <class Emit>
void cutTimed(int64_t start, int64_t end, const Axis& axis, DayClock& clock, Emit&& emit) {
    const Periods& periods = axis.periods();
    if (start == end) {
        emit(start, end, periods.keyOfDay(clock.dayOf(start)));
        return;
    }
    while (start < end) {
        const int64_t key = periods.keyOfDay(clock.dayOf(start));
        const int64_t boundary = clock.midnightOf(periods.firstDay(periods.next(key)));
        // A boundary that does not move forward (a zone's table ends) ends the cutting.
        const int64_t until = boundary > start ? std::min(boundary, end) : end;
        emit(start, until, key);
        start = until;
    }
}

template <class Emit>
void cutDays(int64_t firstDay, int64_t endDay, const Axis& axis, Emit&& emit) {
    const Periods& periods = axis.periods();
    while (firstDay < endDay) {
        const int64_t key = periods.keyOfDay(firstDay);
        const int64_t until = std::min(periods.firstDay(periods.next(key)), endDay);
        emit(firstDay, until, key);
        firstDay = until;
    }
}

std::string countedText(size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// One counted row's time: instants, or civil day numbers for all-day hours; and its record's text groups.
// 24 bytes, the all-day mark in the top bit of the groups' index: a summary of millions of occurrences
// holds one per row.
struct Span {
    static constexpr uint32_t kAllDayBit = 0x8000'0000u;

    Span(int64_t start, int64_t end, uint32_t row, uint32_t groups, bool allDay)
        : start(start), end(end), row(row), _groups(groups | (allDay ? kAllDayBit : 0)) {}
    int64_t start;
    int64_t end;
    uint32_t row;
    uint32_t groups() const { return _groups & ~kAllDayBit; }
    bool allDay() const { return (_groups & kAllDayBit) != 0; }

private:
    uint32_t _groups;
};
static_assert(sizeof(Span) == 24);

// Timed spans first, then all-day ones, each by start.
void sortByStart(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.allDay() != b.allDay() ? b.allDay() : a.start < b.start;
    });
}

// What one cell (or total) has counted so far. Pieces reach a cell in start order (timed ones, then
// all-day ones), so hours counted once need only the end of the time covered so far; a piece that repeats
// the last one (the same time of the same row, in another group of a total) is not counted again.
struct Cell {
    int64_t until = std::numeric_limits<int64_t>::min();
    int64_t timed = 0;  // microseconds; or events
    int64_t days = 0;
    int64_t lastStart = 0;
    uint32_t lastRow = std::numeric_limits<uint32_t>::max();
};

struct CellRule {
    bool events;
    bool once;  // overlapping time once

    void add(Cell& cell, int64_t a, int64_t b, int64_t extra, uint32_t row, bool allDay) const {
        if (events) {
            if (cell.lastRow != row) {
                cell.lastRow = row;
                ++cell.timed;
            }
            return;
        }
        int64_t& sum = allDay ? cell.days : cell.timed;
        if (once) {
            if (a <= cell.until) {
                if (b > cell.until) {
                    sum += b - cell.until;
                    cell.until = b;
                }
            } else {
                sum += b - a;
                cell.until = b;
            }
            return;
        }
        if (cell.lastRow == row && cell.lastStart == a) return;
        cell.lastRow = row;
        cell.lastStart = a;
        sum += b - a + extra;
    }
    double value(const Cell& cell, int allDayHours) const {
        if (events) return static_cast<double>(cell.timed);
        return static_cast<double>(cell.timed) / kMicrosPerHour +
               static_cast<double>(cell.days) * allDayHours;
    }
};

bool nearlyEqual(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a) + std::fabs(b));
}

// The most cells a summary holds: a table beyond this could not be read, and would take gigabytes.
constexpr size_t kMaxCells = 20'000'000;

}  // namespace

std::optional<SummaryTable> SummaryBuilder::build(const GridRows& rows, const SummaryOptions& options,
                                                  const TimeZoneRules& zone,
                                                  const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    SummaryTable table;
    table.options = options;
    table.options.allDayHours = std::clamp(options.allDayHours, 0, 24);
    if (std::find(kRoundingSteps.begin(), kRoundingSteps.end(), options.roundMinutes) == kRoundingSteps.end())
        table.options.roundMinutes = 0;
    const SummaryOptions& o = table.options;
    const bool twoDimensions = o.thenBy.has_value() && *o.thenBy != o.groupBy;
    if (!twoDimensions) table.options.thenBy.reset();
    table.rowDimensionLabel = std::string(summaryDimensionLabel(o.groupBy));
    table.columnDimensionLabel =
        std::string(twoDimensions ? summaryDimensionLabel(*o.thenBy) : summaryMeasureLabel(o.measure));

    const bool hours = o.measure == SummaryMeasure::Hours;
    const bool rounding = hours && o.roundMinutes > 0;
    const int64_t roundStep = int64_t{o.roundMinutes} * 60 * kMicrosPerSecond;
    std::shared_ptr<const GuardedRegex> pattern;
    std::optional<GuardedRegex::Matcher> matcher;  // both axes run on this thread
    if (o.groupBy == SummaryDimension::Pattern || (twoDimensions && *o.thenBy == SummaryDimension::Pattern)) {
        std::string error;
        pattern = GuardedRegex::compile(o.groupPattern, error);
        if (pattern) {
            matcher.emplace(*pattern);
        } else {
            table.notes.push_back("The pattern cannot be used: " + error + ".");
        }
    }

    const int weekStart = firstWeekday(o.firstDayOfWeek);
    TextArena arena;
    GuardedRegex::Matcher* regex = matcher ? &*matcher : nullptr;
    Axis first(o.groupBy, weekStart, arena, regex);
    Axis second(twoDimensions ? *o.thenBy : o.groupBy, weekStart, arena, regex);
    const bool byAttendee =
        o.groupBy == SummaryDimension::Attendee || (twoDimensions && *o.thenBy == SummaryDimension::Attendee);
    DayClock clock(zone);
    const int64_t clipFrom = o.clipFrom.value_or(std::numeric_limits<int64_t>::min());
    const int64_t clipUntil = o.clipUntil.value_or(std::numeric_limits<int64_t>::max());

    // First each counted row's time (one span), then its pieces added into the cells as they are cut.
    // The text groups of a record, shared by its occurrences' spans.
    struct GroupSet {
        uint32_t first1, count1, first2, count2;
    };
    std::vector<Span> spans;
    spans.reserve(rows.rowCount());
    std::vector<GroupSet> groupSets;
    std::vector<int64_t> groupPool;
    uint32_t groupSet = 0;
    size_t tooLong = 0, beganBefore = 0;
    size_t seriesOnce = 0, endBeforeStart = 0, withoutStart = 0, allDayNotCounted = 0, cancelledOut = 0,
           freeOut = 0;
    const EventRecord* lastRecord = nullptr;
    RecordFields f;
    std::vector<int64_t> groups1, groups2;
    std::vector<std::string_view> scratch;
    bool declared = false;
    bool rowsDeclinedAll = false;

    const size_t rowCount = rows.rowCount();
    for (size_t index = 0; index < rowCount; ++index) {
        if (index % kCancelStride == 0 && cancelled()) return std::nullopt;
        const GridRow& row = rows.row(index);
        // One row per attendee shows an event several times; the summary counts it once.
        if (row.isAttendeeRow()) {
            const GridRow event = row.event();
            if (index > 0 && rows.row(index - 1).isAttendeeRow() && rows.row(index - 1).event() == event)
                continue;
        }
        const EventRecord& record = row.record();
        if (&record != lastRecord) {
            lastRecord = &record;
            f = fieldsOf(record);
            declared = declaredDuration(record).has_value();
            groups1.clear();
            groups2.clear();
            if (!first.isPeriod()) first.groupsOf(f, o.leaveOutDeclined, groups1, scratch);
            if (twoDimensions && !second.isPeriod()) second.groupsOf(f, o.leaveOutDeclined, groups2, scratch);
            rowsDeclinedAll = byAttendee && ((!first.isPeriod() && groups1.empty()) ||
                                             (twoDimensions && !second.isPeriod() && groups2.empty()));
            groupSet = static_cast<uint32_t>(groupSets.size());
            groupSets.push_back({static_cast<uint32_t>(groupPool.size()),
                                 static_cast<uint32_t>(groups1.size()),
                                 static_cast<uint32_t>(groupPool.size() + groups1.size()),
                                 static_cast<uint32_t>(groups2.size())});
            groupPool.insert(groupPool.end(), groups1.begin(), groups1.end());
            groupPool.insert(groupPool.end(), groups2.begin(), groups2.end());
        }
        if (o.leaveOutCancelled && textIs(f.status, "CANCELLED")) {
            ++cancelledOut;
            continue;
        }
        if (o.leaveOutFree && textIs(f.transp, "TRANSPARENT")) {
            ++freeOut;
            continue;
        }
        const Occurrence* occurrence = row.occurrence();
        if (!occurrence && (holdsText(f.rrule) || holdsText(f.rdate))) ++seriesOnce;

        // The row's own times.
        if (!f.start || !f.start->isDateTime()) {
            ++withoutStart;
            continue;
        }
        const int64_t start = occurrence ? occurrence->start : f.start->micros();
        std::optional<int64_t> end;
        if (occurrence && occurrence->endKind == Occurrence::End::At) {
            end = occurrence->end;
        } else if ((!occurrence || occurrence->endKind == Occurrence::End::Source) && f.end &&
                   f.end->isDateTime()) {
            end = f.end->micros();
        }
        const bool allDay = f.allDay && f.allDay->isFlag() && f.allDay->flagValue();
        // DURATION instead of an end: calendar days in the event's zone, the rest elapsed, as the rows show
        // it.
        if (!end && declared) end = declaredEnd(record, start);
        // No end and no length: a date lasts its day, a time nothing.
        if (!end) end = allDay ? clock.midnightOf(clock.dayOf(start) + 1) : start;
        if (*end < start) {
            ++endBeforeStart;
            continue;
        }
        if (*end - start > kMaxEventMicros) {
            ++tooLong;
            continue;
        }
        if (rowsDeclinedAll) continue;
        if (allDay && hours && o.allDayHours == 0) {
            ++allDayNotCounted;
            continue;
        }
        const auto rowIndex = static_cast<uint32_t>(index);
        if (allDay && hours) {
            // Counted per civil day it covers, N hours each, whatever the day's length.
            int64_t firstDay = clock.dayOf(start);
            int64_t endDay = std::max(clock.dayOf(*end - (*end > start ? 1 : 0)) + 1, firstDay + 1);
            if (o.clipFrom) firstDay = std::max(firstDay, clock.dayOf(clipFrom));
            if (o.clipUntil) endDay = std::min(endDay, clock.dayOf(clipUntil - 1) + 1);
            if (firstDay >= endDay) continue;
            if (o.clipFrom && start < clipFrom) ++beganBefore;
            spans.emplace_back(firstDay, endDay, rowIndex, groupSet, true);
        } else {
            // Only what overlaps the frame: an event of no length inside it, another for its time in it.
            const bool inside =
                *end > start ? start<clipUntil&& * end> clipFrom : start >= clipFrom && start < clipUntil;
            if (!inside) continue;
            const int64_t s = std::max(start, clipFrom);
            int64_t e = std::min(*end, clipUntil);
            if (start < s) ++beganBefore;
            // An event of no length still counts as an event, in the period it starts in.
            if (s == e && !hours) e = s + 1;
            spans.emplace_back(s, e, rowIndex, groupSet, false);
        }
    }
    if (cancelled()) return std::nullopt;
    table.countedEvents = spans.size();

    // Hours need every cell's pieces in time order (timed ones first): sorting the spans is enough, since a
    // span's pieces in any cell form one run that starts no earlier than the earlier spans' runs there.
    if (hours) sortByStart(spans);
    if (cancelled()) return std::nullopt;

    // The periods spans may touch, as dense indices.
    for (Axis* axis : {&first, &second}) {
        if (!axis->isPeriod() || (axis == &second && !twoDimensions)) continue;
        const Periods& periods = axis->periods();
        for (const Span& span : spans) {
            const int64_t lowDay = span.allDay() ? span.start : clock.dayOf(span.start);
            const int64_t highDay =
                span.allDay() ? span.end - 1 : clock.dayOf(span.end > span.start ? span.end - 1 : span.start);
            axis->periodIndex().add(periods.keyOfDay(lowDay), periods.keyOfDay(std::max(lowDay, highDay)),
                                    periods.next(0));
        }
        axis->periodIndex().finish(periods.next(0));
    }
    const size_t n1 = first.size();
    const size_t n2 = twoDimensions ? second.size() : 1;
    if (n1 != 0 && n2 > kMaxCells / n1) {
        table.notes.push_back("This summary would have " + std::to_string(n1) + " by " + std::to_string(n2) +
                              " cells, more than can be computed; choose a longer period or fewer groups.");
        return table;
    }
    const CellRule rule{!hours, !rounding && o.overlaps == OverlapRule::CountOnce};
    std::vector<Cell> cells(n1 * n2), rowTotals(twoDimensions ? n1 : 0), columnTotals(twoDimensions ? n2 : 0);
    Cell grand;
    std::vector<uint8_t> used1(n1, 0), used2(n2, 0);
    bool allDayPhase = false;

    for (size_t i = 0; i < spans.size(); ++i) {
        if (i % kCancelStride == 0 && cancelled()) return std::nullopt;
        const Span& span = spans[i];
        if (span.allDay() && !allDayPhase && rule.once) {
            // Day numbers from here on: the time covered so far is of another kind.
            allDayPhase = true;
            for (std::vector<Cell>* group : {&cells, &rowTotals, &columnTotals}) {
                for (Cell& cell : *group) cell.until = std::numeric_limits<int64_t>::min();
            }
            grand.until = std::numeric_limits<int64_t>::min();
        }
        const GroupSet& set = groupSets[span.groups()];
        const int64_t* texts1 = groupPool.data() + set.first1;
        const int64_t* texts2 = groupPool.data() + set.first2;
        const size_t count1 = first.isPeriod() ? 1 : set.count1;
        const size_t count2 = !twoDimensions || second.isPeriod() ? 1 : set.count2;
        // Rounded up once, before anything else: the rounding goes to the event's last piece.
        const int64_t roundedUp = rounding && !span.allDay() && span.end > span.start
                                      ? (roundStep - (span.end - span.start) % roundStep) % roundStep
                                      : 0;
        auto add = [&](int64_t a, int64_t b, int64_t period1, int64_t period2) {
            const int64_t extra = b == span.end ? roundedUp : 0;
            for (size_t g1 = 0; g1 < count1; ++g1) {
                const uint32_t i1 = first.indexOf(first.isPeriod() ? period1 : texts1[g1]);
                used1[i1] = 1;
                for (size_t g2 = 0; g2 < count2; ++g2) {
                    const uint32_t i2 =
                        !twoDimensions ? 0 : second.indexOf(second.isPeriod() ? period2 : texts2[g2]);
                    used2[i2] = 1;
                    rule.add(cells[size_t{i1} * n2 + i2], a, b, extra, span.row, span.allDay());
                    if (twoDimensions) {
                        rule.add(rowTotals[i1], a, b, extra, span.row, span.allDay());
                        rule.add(columnTotals[i2], a, b, extra, span.row, span.allDay());
                    }
                    rule.add(grand, a, b, extra, span.row, span.allDay());
                }
            }
        };
        auto cutSecond = [&](int64_t a, int64_t b, int64_t period1) {
            if (!twoDimensions || !second.isPeriod()) return add(a, b, period1, 0);
            auto inner = [&](int64_t x, int64_t y, int64_t period2) { add(x, y, period1, period2); };
            if (span.allDay()) {
                cutDays(a, b, second, inner);
            } else {
                cutTimed(a, b, second, clock, inner);
            }
        };
        if (!first.isPeriod()) {
            cutSecond(span.start, span.end, 0);
        } else if (span.allDay()) {
            cutDays(span.start, span.end, first, cutSecond);
        } else {
            cutTimed(span.start, span.end, first, clock, cutSecond);
        }
    }
    if (cancelled()) return std::nullopt;

    // The shown groups: every one that holds an event (with 0 when its hours are 0), and for periods the
    // empty ones between the first and the last.
    const std::vector<uint32_t> shown1 = first.finish(used1, zone, table.rowLabels, table.rowPeriodStarts);
    std::vector<uint32_t> shown2{0};
    if (twoDimensions) {
        shown2 = second.finish(used2, zone, table.columnLabels, table.columnPeriodStarts);
    } else {
        table.columnLabels.push_back(table.columnDimensionLabel);
    }
    const size_t R = table.rowLabels.size();
    const size_t C = table.columnLabels.size();
    table.values.assign(R * C, 0.0);
    table.rowTotals.assign(R, 0.0);
    table.columnTotals.assign(C, 0.0);
    const int perDay = o.allDayHours;
    for (size_t r = 0; r < R; ++r) {
        if (shown1[r] == Axis::kNoIndex) continue;
        for (size_t c = 0; c < C; ++c) {
            if (shown2[c] == Axis::kNoIndex) continue;
            table.values[r * C + c] = rule.value(cells[size_t{shown1[r]} * n2 + shown2[c]], perDay);
        }
        table.rowTotals[r] = twoDimensions ? rule.value(rowTotals[shown1[r]], perDay) : table.values[r * C];
    }
    for (size_t c = 0; c < C; ++c) {
        if (!twoDimensions) {
            table.columnTotals[c] = rule.value(grand, perDay);
        } else if (shown2[c] != Axis::kNoIndex) {
            table.columnTotals[c] = rule.value(columnTotals[shown2[c]], perDay);
        }
    }
    table.grandTotal = rule.value(grand, perDay);

    // Whether the totals are what a reader adding up the cells gets.
    {
        bool sums = true;
        double total = 0;
        for (size_t r = 0; r < R; ++r) {
            double s = 0;
            for (size_t c = 0; c < C; ++c) s += table.value(r, c);
            sums = sums && nearlyEqual(s, table.rowTotals[r]);
            total += s;
        }
        for (size_t c = 0; c < C && sums; ++c) {
            double s = 0;
            for (size_t r = 0; r < R; ++r) s += table.value(r, c);
            sums = nearlyEqual(s, table.columnTotals[c]);
        }
        table.totalsAreSums = sums && nearlyEqual(total, table.grandTotal);
    }

    table.leftOutEvents = cancelledOut + freeOut + endBeforeStart + withoutStart + tooLong;

    // Notes, in a fixed order.
    if (seriesOnce != 0) {
        table.notes.push_back(countedText(seriesOnce, "recurring event is", "recurring events are") +
                              " counted once each; turn on \"Expand recurring events\" to count every "
                              "occurrence.");
    }
    if (beganBefore != 0) {
        table.notes.push_back(countedText(beganBefore,
                                          "event that began before the time frame is counted for its part "
                                          "inside it",
                                          "events that began before the time frame are counted for their "
                                          "part inside it"));
    }
    if (endBeforeStart != 0) {
        table.notes.push_back(std::to_string(endBeforeStart) +
                              (endBeforeStart == 1 ? " event with an end before its start was left out"
                                                   : " events with an end before their start were left out"));
    }
    if (tooLong != 0) {
        table.notes.push_back(countedText(tooLong, "event lasting more than 100 years was left out",
                                          "events lasting more than 100 years were left out"));
    }
    if (withoutStart != 0) {
        table.notes.push_back(countedText(withoutStart, "event without a start was left out",
                                          "events without a start were left out"));
    }
    if (cancelledOut != 0) {
        table.notes.push_back(
            countedText(cancelledOut, "cancelled event was left out", "cancelled events were left out"));
    }
    if (freeOut != 0) {
        table.notes.push_back(
            countedText(freeOut, "event marked free was left out", "events marked free were left out"));
    }
    if (allDayNotCounted != 0) {
        table.notes.push_back(countedText(allDayNotCounted, "all-day event is", "all-day events are") +
                              " not counted in hours.");
    }
    if (const size_t timeouts = first.patternTimeouts() + second.patternTimeouts(); timeouts != 0) {
        table.notes.push_back(countedText(timeouts, "event name took", "event names took") +
                              " too long to match the pattern and went to \"(no match)\".");
    }
    if (rounding) {
        table.notes.push_back("Each event's time is rounded up to " + std::to_string(o.roundMinutes) +
                              " minutes, so overlapping time is added up: every event counts its own time.");
    }
    if (!table.totalsAreSums) {
        table.notes.push_back(
            "Totals count each event and each overlapping hour once, so they can be less than the sum of "
            "their cells.");
    }
    return table;
}

SummaryTable SummaryBuilder::build(const GridRows& rows, const SummaryOptions& options) {
    return *build(rows, options, *TimeZoneRules::local(), nullptr);
}

}  // namespace zentrova
