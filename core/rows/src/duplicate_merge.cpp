/*
 * Folds rows that stand for the same event into one row, in three passes over the input. The first
 * gives each row with a UID a group number by its key, the second picks the winner and gathers the
 * calendar names of groups with several rows, and the third writes the result in input order, the
 * winner standing where its group's first row stood. Input records are left as they are: when a
 * group spans several calendars, the winner is copied and the copy gets the joined names. The
 * result's owner holds those copies, so it must live as long as the rows.
 */
#include "zentrova/duplicate_merge.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/field_key.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_hash_map.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// A merged duplicate's detail: the winner's, and the calendars the event was found in.
class MergedDetail : public RecordDetail {
public:
    MergedDetail(std::shared_ptr<const RecordDetail> winner, std::vector<std::string> calendars)
        : _winner(std::move(winner)), _calendars(std::move(calendars)) {}
    // Passed on to the winner's detail, so that a merged copy keeps the length its original
    // declared; a winner without a detail declares none.
    std::optional<NominalDuration> declaredDuration() const override {
        return _winner ? _winner->declaredDuration() : std::nullopt;
    }
    const std::vector<std::string>* calendarsFoundIn() const override { return &_calendars; }

private:
    std::shared_ptr<const RecordDetail> _winner;
    std::vector<std::string> _calendars;
};

// Deques, because the merged rows point at these elements and a deque does not move them when it
// grows at its end. In a vector, the next copy could leave earlier rows dangling.
struct Copies {
    std::deque<EventRecord> records;
    std::deque<Occurrence> occurrences;
};

FieldKey sequenceKey() {
    static const FieldKey key = FieldKey::intern("sequence");
    return key;
}

// A missing value or one that is not a date-time gives the smallest int64, so a record with a real
// instant beats one without, and two without tie.
int64_t instantOf(const EventRecord& record, FieldKey key) {
    const Value* v = record.find(key);
    return v && v->isDateTime() ? v->micros() : std::numeric_limits<int64_t>::min();
}

// The whole trimmed text has to be a number: "3" gives 3, while "3a", an empty text or a value
// that is not text gives 0.
int64_t sequenceOf(const EventRecord& record) {
    const Value* v = record.find(sequenceKey());
    if (!v || !v->isText()) return 0;
    const std::string text(trim(v->asText()));
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' && !text.empty() ? n : 0;
}

// Whether `a` is preferred over `b`, which came earlier.
bool supersedes(const EventRecord& a, const EventRecord& b) {
    const int64_t sa = sequenceOf(a), sb = sequenceOf(b);
    // Last-modified is looked at only when the sequences are equal, and the stamp only when both
    // are.
    if (sa != sb) return sa > sb;
    const int64_t ma = instantOf(a, keys::lastModified), mb = instantOf(b, keys::lastModified);
    if (ma != mb) return ma > mb;
    // Strictly greater, so a complete tie leaves the earlier row as the winner.
    return instantOf(a, keys::dtstamp) > instantOf(b, keys::dtstamp);
}

// A group of duplicates: where its first row stands, which row wins, and the calendars it was found in.
struct Group {
    // Both are indexes into the input rows, not into the result.
    size_t first = 0;
    size_t winner = 0;
    std::vector<std::string> calendars;
};

}  // namespace

MergedRows mergeDuplicateRows(const std::vector<GridRow>& rows) {
    MergedRows out;
    // A row without a recurrence id is known by its UID's own text (no copy); one with, by the UID, a NUL
    // and the recurrence id (an instant's bytes, or the text) stored aside.
    TextArena keyTexts;
    TextHashMap<uint32_t> groupOfUid(rows.size() + 16);
    TextHashMap<uint32_t> groupOfInstance(64);
    std::vector<Group> groups;
    // UINT32_MAX marks a row without a usable UID; such rows pass through and are not merged with
    // one another.
    std::vector<uint32_t> groupOfRow(rows.size(), UINT32_MAX);
    std::string key;
    size_t keyed = 0;
    const FieldKey recurrenceId = recurrenceIdKey();
    for (size_t i = 0; i < rows.size(); ++i) {
        const GridRow& row = rows[i];
        const Value* uid = row.record().find(keys::uid);
        if (!uid || !uid->isText() || uid->asText().empty()) continue;
        const Value* ownRid = row.record().find(recurrenceId);
        std::optional<Value> rid;
        // An occurrence's recurrence id is worked out for that occurrence, so it gets the same key
        // as another row with its UID and the same instant, and the two fall into one group.
        if (const Occurrence* o = row.occurrence()) {
            rid = GridRow::occurrenceValue(*o, recurrenceId, ownRid);
        } else if (ownRid) {
            rid = *ownRid;
        }
        bool added = false;
        // Runs when the key is new. It hands out the index that the push_back after the lookup
        // then fills, so no group may be added in between.
        const auto next = [&] {
            added = true;
            return static_cast<uint32_t>(groups.size());
        };
        uint32_t g;
        if (!rid || rid->isNone() || (rid->isText() && rid->asText().empty())) {
            g = groupOfUid.findOrInsert(uid->asText(), next);
        } else {
            key.assign(uid->asText());
            key += '\0';
            if (rid->isDateTime()) {
                const int64_t micros = rid->micros();
                // The tag keeps the two forms apart: a text whose bytes happen to equal an
                // instant's still gets another key.
                key += 'T';
                key.append(reinterpret_cast<const char*>(&micros), sizeof micros);
            } else {
                key += 'S';
                appendTextForm(key, *rid);
            }
            // Looked up with the scratch string first, so that only a new key is stored in the
            // arena; the scratch string is overwritten by the next row.
            if (const uint32_t* known = groupOfInstance.find(key)) {
                g = *known;
            } else {
                g = groupOfInstance.findOrInsert(keyTexts.store(key), next);
            }
        }
        if (added) groups.push_back({i, i, {}});
        groupOfRow[i] = g;
        ++keyed;
    }
    // Five rows, one of them without a UID, give keyed = 4; four groups then mean that nothing
    // repeats, and the rows go back as they came, without an owner.
    if (groups.size() == keyed) {  // no key came twice
        out.rows = rows;
        return out;
    }
    // Winners and calendars, only for the groups of more than one row.
    std::vector<uint32_t> size(groups.size(), 0);
    for (const uint32_t g : groupOfRow) {
        if (g != UINT32_MAX) ++size[g];
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t g = groupOfRow[i];
        if (g == UINT32_MAX || size[g] < 2) continue;
        Group& group = groups[g];
        // Compared with the winner so far: for sequences 1, 3, 3 with equal dates the second row
        // wins, and the third does not displace it.
        if (i != group.first && supersedes(rows[i].record(), rows[group.winner].record())) group.winner = i;
        std::string name = calendarNameOf(rows[i].record().find(keys::xWrCalname));
        if (!name.empty() &&
            std::find(group.calendars.begin(), group.calendars.end(), name) == group.calendars.end())
            group.calendars.push_back(std::move(name));
    }
    auto copies = std::make_shared<Copies>();
    out.rows.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t g = groupOfRow[i];
        if (g == UINT32_MAX || size[g] < 2) {
            out.rows.push_back(rows[i]);
            continue;
        }
        const Group& group = groups[g];
        if (i != group.first) {
            // A group of three rows adds 2 here.
            ++out.merged;
            continue;
        }
        const GridRow& winner = rows[group.winner];
        if (group.calendars.size() < 2) {
            out.rows.push_back(winner);
            continue;
        }
        std::string joined;
        for (const std::string& name : group.calendars) joined += (joined.empty() ? "" : ", ") + name;
        EventRecord& record = copies->records.emplace_back(winner.record());
        record.setPooledText(keys::xWrCalname, joined);
        // The calendars themselves, for a summary to count the event in each. A series keeps its
        // definition (the expander reads it), so it is counted in the joined name.
        if (!RecurrenceExpander::isSeries(winner.record()) &&
            !RecurrenceExpander::changesLaterOccurrences(winner.record()))
            record.setDetail(
                std::make_shared<const MergedDetail>(winner.record().sharedDetail(), group.calendars));
        if (const Occurrence* o = winner.occurrence()) {
            Occurrence& copy = copies->occurrences.emplace_back(*o);
            // The copied occurrence has to point at the copied record, or the row would still read
            // the calendar name of the original.
            copy.source = &record;
            out.rows.emplace_back(&copy);
        } else {
            out.rows.emplace_back(&record);
        }
    }
    if (!copies->records.empty()) out.owner = copies;
    return out;
}

}  // namespace zentrova
