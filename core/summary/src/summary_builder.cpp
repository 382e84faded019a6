#include "zentrova/summary_builder.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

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

// One part of one row's time, inside one group of each dimension. Timed parts are instants; all-day parts
// are civil day numbers, since they count per day rather than per elapsed hour.
struct Piece {
    int64_t start = 0;
    int64_t end = 0;
    int64_t key1 = 0;  // a period key, or a group id
    int64_t key2 = 0;
    uint32_t row = 0;
    bool allDay = false;
};

// The first day of the week as 0 = Monday ... 6 = Sunday.
int firstWeekday(int option) {
    if (option >= 1 && option <= 7) return option - 1;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !calendar) return 0;
    const int icuDay = calendar->getFirstDayOfWeek(status);  // 1 = Sunday
    if (U_FAILURE(status)) return 0;
    return (icuDay + 5) % 7;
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
};

RecordFields fieldsOf(const EventRecord& record) {
    static const FieldKey kStatus = FieldKey::intern("status");
    static const FieldKey kCategories = FieldKey::intern("categories");
    static const FieldKey kRdate = FieldKey::intern("rdate");
    RecordFields f;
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

// The groups of a text dimension: ids of labels, each label once, ordered at the end.
class TextGroups {
public:
    TextGroups(SummaryDimension dimension, TextArena& arena) : _dimension(dimension), _formatter(arena) {}

    uint32_t idOf(std::string_view raw) {
        return _byRaw.findOrInsert(raw, [&] { return _idOfLabel(_labelOf(raw)); });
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
            default:
                return "(no status)";
        }
    }

private:
    static constexpr uint32_t kUnset = std::numeric_limits<uint32_t>::max();

    std::string _labelOf(std::string_view raw) {
        std::string label;
        switch (_dimension) {
            case SummaryDimension::Calendar:
                label = std::string(trim(raw));
                break;
            case SummaryDimension::Category:
                label = std::string(trim(unescapeIcsText(raw)));
                break;
            case SummaryDimension::Organizer:
            case SummaryDimension::Attendee:
                label = std::string(_formatter.format(keys::organizer, Value::text(raw)));
                break;
            case SummaryDimension::Status:
                label = std::string(_formatter.format(FieldKey::intern("status"), Value::text(trim(raw))));
                break;
            default:
                label = std::string(trim(_formatter.format(keys::summary, Value::text(raw))));
                break;
        }
        if (label.empty()) label = std::string(emptyLabel(_dimension));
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

// One dimension: how a row's time is cut or labelled by it, and its groups at the end.
class Axis {
public:
    Axis(SummaryDimension dimension, int weekStart, TextArena& arena)
        : _dimension(dimension), _periods(dimension, weekStart), _texts(dimension, arena) {}

    SummaryDimension dimension() const { return _dimension; }
    bool isPeriod() const { return isPeriodDimension(_dimension); }
    const Periods& periods() const { return _periods; }
    TextGroups& texts() { return _texts; }

    // The text groups of a record, with the attendees who declined left out when `declined` says so.
    // Returns false when the row belongs to no group (every attendee declined).
    void groupsOf(const RecordFields& f, bool leaveOutDeclined, std::vector<int64_t>& out,
                  std::vector<std::string_view>& scratch) {
        out.clear();
        const Value* v = nullptr;
        switch (_dimension) {
            case SummaryDimension::Calendar:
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
                auto add = [&](std::string_view item) {
                    if (trim(item).empty()) return;
                    any = true;
                    const AttendeeResponse response = readAttendee(item);
                    if (leaveOutDeclined && response.declined) return;
                    _addOnce(out, _texts.idOf(response.address));
                };
                if (f.attendees && f.attendees->isList()) {
                    for (size_t i = 0; i < f.attendees->listSize(); ++i) {
                        // The parameters read with the address (PARTSTAT) say who declined.
                        if (f.attendees->hasAttendeeParameters()) {
                            const std::string_view item = f.attendees->listItem(i);
                            if (trim(item).empty()) continue;
                            any = true;
                            const std::optional<std::string_view> partstat =
                                parameterValue(f.attendees->attendeeParameters(i), "PARTSTAT");
                            if (leaveOutDeclined && partstat && asciiIEquals(trim(*partstat), "DECLINED"))
                                continue;
                            _addOnce(out, _texts.idOf(item));
                            continue;
                        }
                        add(f.attendees->listItem(i));
                    }
                } else if (f.attendees && f.attendees->isText()) {
                    add(f.attendees->asText());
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

    // Dense indices for the keys seen, in display order; fills labels and period starts.
    void finish(const std::vector<int64_t>& seenKeys, const TimeZoneRules& zone,
                std::vector<std::string>& labels, std::vector<int64_t>& periodStarts) {
        _keys.clear();
        if (isPeriod()) {
            std::vector<int64_t> keys;
            if (!seenKeys.empty()) {
                const auto [low, high] = std::minmax_element(seenKeys.begin(), seenKeys.end());
                // Empty periods between the first and the last are shown, so bars over time keep their gaps.
                if ((*high - *low) / _periods.next(0) < kMaxFilledPeriods) {
                    for (int64_t k = *low; k <= *high; k = _periods.next(k)) keys.push_back(k);
                } else {
                    keys = seenKeys;
                    std::sort(keys.begin(), keys.end());
                    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
                }
            }
            for (int64_t key : keys) {
                _keys.push_back(key);
                labels.push_back(_periods.label(key));
                CivilDateTime civil;
                civilFromDays(_periods.firstDay(key), civil.year, civil.month, civil.day);
                periodStarts.push_back(zone.fromCivil(civil));
            }
        } else {
            // Only groups that hold time: a record can be seen and then left out by the rules.
            std::vector<uint8_t> used(_texts.size(), 0);
            for (int64_t key : seenKeys) used[static_cast<size_t>(key)] = 1;
            for (uint32_t id : _texts.order()) {
                if (!used[id]) continue;
                _keys.push_back(id);
                labels.push_back(_texts.label(id));
            }
        }
        _indexOfKey.clear();
        if (isPeriod()) {
            _firstKey = _keys.empty() ? 0 : _keys.front();
            _step = _periods.next(0);
            _evenlySpaced = true;
            for (size_t i = 0; i < _keys.size() && _evenlySpaced; ++i)
                _evenlySpaced = _keys[i] == _firstKey + static_cast<int64_t>(i) * _step;
            if (_evenlySpaced) return;
        } else {
            _indexOfText.assign(_texts.size(), 0);
            for (uint32_t i = 0; i < _keys.size(); ++i) _indexOfText[static_cast<size_t>(_keys[i])] = i;
        }
        for (uint32_t i = 0; i < _keys.size(); ++i) _indexOfKey.emplace(_keys[i], i);
    }
    uint32_t indexOf(int64_t key) const {
        if (!isPeriod()) return _indexOfText[static_cast<size_t>(key)];
        // Filled periods are evenly spaced: the index is a division, not a look-up.
        if (_evenlySpaced) return static_cast<uint32_t>((key - _firstKey) / _step);
        return _indexOfKey.at(key);
    }
    size_t size() const { return _keys.size(); }

private:
    static void _addOnce(std::vector<int64_t>& out, uint32_t id) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }

    SummaryDimension _dimension;
    Periods _periods;
    TextGroups _texts;
    std::vector<int64_t> _keys;
    std::vector<uint32_t> _indexOfText;
    std::unordered_map<int64_t, uint32_t> _indexOfKey;
    int64_t _firstKey = 0;
    int64_t _step = 1;
    bool _evenlySpaced = false;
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

// Adds [start, end) cut at the periods of `axis` (or as one piece for a text axis with the given keys).
template <class Emit>
void cutTimed(int64_t start, int64_t end, const Axis& axis, DayClock& clock, Emit&& emit) {
    const Periods& periods = axis.periods();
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

// The measure of one bucket of pieces (in start order): hours or distinct rows.
struct BucketMeasure {
    const std::vector<Piece>& pieces;
    const SummaryOptions& options;
    std::vector<uint32_t>& lastSeen;
    std::vector<int64_t>& lastStart;
    uint32_t stamp = 0;

    double operator()(const uint32_t* begin, const uint32_t* end) {
        ++stamp;
        if (options.measure == SummaryMeasure::Events) {
            double count = 0;
            for (const uint32_t* p = begin; p != end; ++p) {
                const Piece& piece = pieces[*p];
                if (lastSeen[piece.row] != stamp) {
                    lastSeen[piece.row] = stamp;
                    ++count;
                }
            }
            return count;
        }
        int64_t timed = 0;
        int64_t days = 0;
        if (options.overlaps == OverlapRule::Sum) {
            // A row's pieces in one bucket with the same start are one piece of time in two groups (two
            // categories, two attendees): counted once. Its other pieces start later, in order.
            for (const uint32_t* p = begin; p != end; ++p) {
                const Piece& piece = pieces[*p];
                if (lastSeen[piece.row] == stamp && lastStart[piece.row] == piece.start) continue;
                lastSeen[piece.row] = stamp;
                lastStart[piece.row] = piece.start;
                (piece.allDay ? days : timed) += piece.end - piece.start;
            }
        } else {
            // Pieces come sorted by (all-day, start): one sweep per kind merges what overlaps.
            bool open = false;
            bool openAllDay = false;
            int64_t from = 0, until = 0;
            auto close = [&] {
                if (open) (openAllDay ? days : timed) += until - from;
            };
            for (const uint32_t* p = begin; p != end; ++p) {
                const Piece& piece = pieces[*p];
                if (open && piece.allDay == openAllDay && piece.start <= until) {
                    until = std::max(until, piece.end);
                    continue;
                }
                close();
                open = true;
                openAllDay = piece.allDay;
                from = piece.start;
                until = piece.end;
            }
            close();
        }
        return static_cast<double>(timed) / kMicrosPerHour + static_cast<double>(days) * options.allDayHours;
    }
};

// Indices of pieces (already in order) distributed into buckets, keeping their order: a counting sort.
void distribute(const std::vector<uint32_t>& order, const std::vector<uint32_t>& bucketOf, size_t buckets,
                std::vector<uint32_t>& out, std::vector<size_t>& offsets) {
    offsets.assign(buckets + 1, 0);
    for (uint32_t i : order) ++offsets[bucketOf[i] + 1];
    for (size_t b = 0; b < buckets; ++b) offsets[b + 1] += offsets[b];
    std::vector<size_t> at(offsets.begin(), offsets.end() - 1);
    out.resize(order.size());
    for (uint32_t i : order) out[at[bucketOf[i]]++] = i;
}

// One counted row's time: instants, or civil day numbers for all-day hours; and its record's text groups.
struct Span {
    int64_t start;
    int64_t end;
    uint32_t row;
    uint32_t groups;
    bool allDay;
};

// Timed spans first, then all-day ones, each by start.
void sortByStart(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.allDay != b.allDay ? b.allDay : a.start < b.start;
    });
}

bool nearlyEqual(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a) + std::fabs(b));
}

}  // namespace

std::optional<SummaryTable> SummaryBuilder::build(const GridRows& rows, const SummaryOptions& options,
                                                  const TimeZoneRules& zone,
                                                  const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    SummaryTable table;
    table.options = options;
    table.options.allDayHours = std::clamp(options.allDayHours, 0, 24);
    const SummaryOptions& o = table.options;
    const bool twoDimensions = o.thenBy.has_value() && *o.thenBy != o.groupBy;
    if (!twoDimensions) table.options.thenBy.reset();
    table.rowDimensionLabel = std::string(summaryDimensionLabel(o.groupBy));
    table.columnDimensionLabel =
        std::string(twoDimensions ? summaryDimensionLabel(*o.thenBy) : summaryMeasureLabel(o.measure));

    const int weekStart = firstWeekday(o.firstDayOfWeek);
    TextArena arena;
    Axis first(o.groupBy, weekStart, arena);
    Axis second(twoDimensions ? *o.thenBy : o.groupBy, weekStart, arena);
    const bool hours = o.measure == SummaryMeasure::Hours;
    const bool byAttendee =
        o.groupBy == SummaryDimension::Attendee || (twoDimensions && *o.thenBy == SummaryDimension::Attendee);
    DayClock clock(zone);
    const int64_t clipFrom = o.clipFrom.value_or(std::numeric_limits<int64_t>::min());
    const int64_t clipUntil = o.clipUntil.value_or(std::numeric_limits<int64_t>::max());

    // First each counted row's time (one span), then its pieces in the groups.
    // The text groups of a record, shared by its occurrences' spans.
    struct GroupSet {
        uint32_t first1, count1, first2, count2;
    };
    std::vector<Span> spans;
    spans.reserve(rows.rowCount());
    std::vector<GroupSet> groupSets;
    std::vector<int64_t> groupPool;
    uint32_t groupSet = 0;
    std::vector<Piece> pieces;
    size_t tooLong = 0;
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
            spans.push_back({firstDay, endDay, rowIndex, groupSet, true});
        } else {
            const int64_t s = std::max(start, clipFrom);
            int64_t e = std::min(*end, clipUntil);
            if (s > e) continue;
            // An event of no length still counts as an event, in the period it starts in.
            if (s == e && !hours) e = s + 1;
            spans.push_back({s, e, rowIndex, groupSet, false});
        }
    }
    if (cancelled()) return std::nullopt;
    table.countedEvents = spans.size();

    // Hours need the pieces of every group in time order (timed ones first) for the sweep that merges
    // overlaps. Sorting the rows' spans is enough: a span's pieces in any group form one run that starts no
    // earlier than the earlier spans' runs there, whatever the periods cut.
    if (hours) sortByStart(spans);
    if (cancelled()) return std::nullopt;
    // Each span cut at the periods, then each piece in every text group of the row: the copies of one piece
    // come one after another, which is how the totals know them for one.
    pieces.reserve(spans.size() + spans.size() / 4);
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i % kCancelStride == 0 && cancelled()) return std::nullopt;
        const Span& span = spans[i];
        const GroupSet& set = groupSets[span.groups];
        const int64_t* texts1 = groupPool.data() + set.first1;
        const int64_t* texts2 = groupPool.data() + set.first2;
        auto expand = [&](int64_t a, int64_t b, int64_t period1, int64_t period2) {
            const size_t n1 = first.isPeriod() ? 1 : set.count1;
            const size_t n2 = !twoDimensions || second.isPeriod() ? 1 : set.count2;
            for (size_t g1 = 0; g1 < n1; ++g1) {
                const int64_t key1 = first.isPeriod() ? period1 : texts1[g1];
                for (size_t g2 = 0; g2 < n2; ++g2) {
                    const int64_t key2 = !twoDimensions ? 0 : second.isPeriod() ? period2 : texts2[g2];
                    pieces.push_back({a, b, key1, key2, span.row, span.allDay});
                }
            }
        };
        auto cutSecond = [&](int64_t a, int64_t b, int64_t period1) {
            if (!twoDimensions || !second.isPeriod()) return expand(a, b, period1, 0);
            auto add = [&](int64_t x, int64_t y, int64_t period2) { expand(x, y, period1, period2); };
            if (span.allDay) {
                cutDays(a, b, second, add);
            } else {
                cutTimed(a, b, second, clock, add);
            }
        };
        if (!first.isPeriod()) {
            cutSecond(span.start, span.end, 0);
        } else if (span.allDay) {
            cutDays(span.start, span.end, first, cutSecond);
        } else {
            cutTimed(span.start, span.end, first, clock, cutSecond);
        }
    }

    // Group keys to dense indices, in display order.
    {
        std::vector<int64_t> keys1, keys2;
        keys1.reserve(pieces.size());
        for (const Piece& p : pieces) keys1.push_back(p.key1);
        first.finish(keys1, zone, table.rowLabels, table.rowPeriodStarts);
        if (twoDimensions) {
            keys2.reserve(pieces.size());
            for (const Piece& p : pieces) keys2.push_back(p.key2);
            second.finish(keys2, zone, table.columnLabels, table.columnPeriodStarts);
        } else {
            table.columnLabels.push_back(table.columnDimensionLabel);
        }
    }
    const size_t R = table.rowLabels.size();
    const size_t C = table.columnLabels.size();
    table.values.assign(R * C, 0.0);
    table.rowTotals.assign(R, 0.0);
    table.columnTotals.assign(C, 0.0);

    std::vector<uint32_t> order(pieces.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<uint32_t> rowOf(pieces.size()), columnOf(pieces.size()), cellOf(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        rowOf[i] = first.indexOf(pieces[i].key1);
        columnOf[i] = twoDimensions ? second.indexOf(pieces[i].key2) : 0;
        cellOf[i] = static_cast<uint32_t>(rowOf[i] * C + columnOf[i]);
    }
    std::vector<uint32_t> lastSeen(rowCount, 0);
    std::vector<int64_t> lastStart(o.overlaps == OverlapRule::Sum ? rowCount : 0);
    BucketMeasure measure{pieces, o, lastSeen, lastStart};
    std::vector<uint32_t> sorted;
    std::vector<size_t> offsets;
    auto measureBuckets = [&](const std::vector<uint32_t>& bucketOf, size_t buckets,
                              std::vector<double>& out) {
        distribute(order, bucketOf, buckets, sorted, offsets);
        for (size_t b = 0; b < buckets; ++b)
            out[b] = measure(sorted.data() + offsets[b], sorted.data() + offsets[b + 1]);
    };
    measureBuckets(cellOf, R * C, table.values);
    if (cancelled()) return std::nullopt;
    if (twoDimensions) {
        measureBuckets(rowOf, R, table.rowTotals);
        measureBuckets(columnOf, C, table.columnTotals);
    } else {
        table.rowTotals = table.values;
        measureBuckets(columnOf, 1, table.columnTotals);
    }
    table.grandTotal = measure(order.data(), order.data() + order.size());

    // Whether the totals are what a reader adding up the cells gets.
    {
        bool sums = true;
        double grand = 0;
        for (size_t r = 0; r < R; ++r) {
            double s = 0;
            for (size_t c = 0; c < C; ++c) s += table.value(r, c);
            sums = sums && nearlyEqual(s, table.rowTotals[r]);
            grand += s;
        }
        for (size_t c = 0; c < C && sums; ++c) {
            double s = 0;
            for (size_t r = 0; r < R; ++r) s += table.value(r, c);
            sums = nearlyEqual(s, table.columnTotals[c]);
        }
        table.totalsAreSums = sums && nearlyEqual(grand, table.grandTotal);
    }

    table.leftOutEvents = cancelledOut + freeOut + endBeforeStart + withoutStart + tooLong;

    // Notes, in a fixed order.
    if (seriesOnce != 0) {
        table.notes.push_back(countedText(seriesOnce, "recurring event is", "recurring events are") +
                              " counted once each; turn on \"Expand recurring events\" to count every "
                              "occurrence.");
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
