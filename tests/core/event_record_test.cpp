/*
 * Exercises EventRecord, an ordered list of keys with values, and textForm, which turns a value
 * into text. The tests go from lookup, replacement and removal to the lifetime of text stored in
 * an arena, and then to records that share the first entries of a prefix record until one of those
 * entries is changed. Records come from RecordBuilder or are filled directly through append, set
 * and setPooledText.
 */
#include "zentrova/event_record.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "zentrova/text_arena.h"

namespace zentrova {
namespace {

using testing::keysOf;
using testing::LocalZone;
using testing::RecordBuilder;

TEST(EventRecord, KeepsInsertionOrderAndReplacesInPlace) {
    EventRecord r = RecordBuilder().text("x-wr-calname", "Work").text("summary", "A").flag("allday", false);
    // This key is already there, so only its value changes and it stays first; location is new and
    // goes to the end.
    r.setPooledText(FieldKey::intern("x-wr-calname"), "Home");
    r.setPooledText(FieldKey::intern("location"), "Room 1");
    EXPECT_EQ(keysOf(r), (std::vector<std::string>{"x-wr-calname", "summary", "allday", "location"}));
    EXPECT_EQ(r.find("x-wr-calname")->asText(), "Home");
    EXPECT_EQ(r.find("absent"), nullptr);
    EXPECT_TRUE(r.remove(keys::summary));
    // The first call took the key out, so this one finds nothing and says so.
    EXPECT_FALSE(r.remove(keys::summary));
    EXPECT_EQ(r.size(), 3u);
    static_assert(sizeof(EventRecord::Entry) == 16, "records stay compact");
}

TEST(EventRecord, ArenaTextsOutliveTheirMaker) {
    EventRecord copy;
    {
        auto arena = std::make_shared<TextArena>();
        EventRecord r(arena);
        r.set(keys::summary, Value::text(arena->store("kept alive by the record")));
        // The copy alone must keep the text readable, since both arena and r are destroyed at the
        // closing brace.
        copy = r;
    }
    EXPECT_EQ(copy.find(keys::summary)->asText(), "kept alive by the record");
}

// Shared first entries read like own ones; a change to one of them gives the record its own copy and leaves
// the other records alone.
TEST(EventRecord, SharedEntriesAreCopiedOnlyWhenChanged) {
    auto arena = std::make_shared<TextArena>();
    EventRecord prefix;
    prefix.reserveIn(*arena, 2);
    prefix.append(keys::xWrCalname, Value::text("Work"));
    prefix.append(keys::summary, Value::text("Calendar summary"));
    EventRecord a(arena), b(arena);
    for (EventRecord* r : {&a, &b}) {
        r->sharePrefix(prefix);
        r->append(FieldKey::intern("uid"), Value::text("1"));
    }
    EXPECT_EQ(keysOf(a), (std::vector<std::string>{"x-wr-calname", "summary", "uid"}));
    EXPECT_EQ(a.find(keys::summary)->asText(), "Calendar summary");

    a.setPooledText(FieldKey::intern("location"), "Room 1");  // an own key: still shared
    EXPECT_EQ(a.sharedSize(), 2u);
    // The summary is one of the two shared entries, so changing it gives the record both as its
    // own: the shared size drops from 2 to 0 at once and the key order stays.
    a.setPooledText(keys::summary, "Own summary");
    EXPECT_EQ(a.sharedSize(), 0u);
    EXPECT_EQ(keysOf(a), (std::vector<std::string>{"x-wr-calname", "summary", "uid", "location"}));
    EXPECT_EQ(a.find(keys::summary)->asText(), "Own summary");
    EXPECT_EQ(b.find(keys::summary)->asText(), "Calendar summary");

    EventRecord c = b;
    EXPECT_TRUE(c.remove(keys::xWrCalname));
    EXPECT_EQ(keysOf(c), (std::vector<std::string>{"summary", "uid"}));
    EXPECT_EQ(keysOf(b), (std::vector<std::string>{"x-wr-calname", "summary", "uid"}));
    EXPECT_FALSE(c.remove(keys::xWrCalname));
}

TEST(EventRecord, CalendarNameIsTrimmedTextForm) {
    // The bytes C2 A0 are a no-break space in UTF-8, so trimming covers more than ASCII blanks.
    EXPECT_EQ(EventRecord(RecordBuilder().text("x-wr-calname", " \xC2\xA0Work\t")).calendarName(), "Work");
    EXPECT_EQ(EventRecord(RecordBuilder().text("x-wr-calname", "   ")).calendarName(), "");
    EXPECT_EQ(EventRecord(RecordBuilder().none("x-wr-calname")).calendarName(), "");
    EXPECT_EQ(EventRecord(RecordBuilder().text("summary", "x")).calendarName(), "");
}

TEST(TextForm, EveryValueKind) {
    LocalZone zone("Europe/Berlin");
    EXPECT_EQ(textForm(Value::none()), "");
    EXPECT_EQ(textForm(Value::flag(true)), "true");
    EXPECT_EQ(textForm(Value::flag(false)), "false");
    EXPECT_EQ(textForm(Value::dateTime(testing::local(2024, 3, 15, 9, 30))), "2024-03-15 09:30:00.000");
    EXPECT_EQ(textForm(Value::dateTime(testing::local(2024, 3, 15, 9, 30, 5, 123000))),
              "2024-03-15 09:30:05.123");
    // Three decimals are the least shown; six appear when the microseconds are not whole
    // milliseconds, so 123000 gives .123 and 123456 gives .123456.
    EXPECT_EQ(textForm(Value::dateTime(testing::local(2024, 3, 15, 9, 30, 5, 123456))),
              "2024-03-15 09:30:05.123456");
    EventRecord r = RecordBuilder().list("attendee", {"mailto:a@x.org", "mailto:b@x.org"});
    EXPECT_EQ(textForm(*r.find(keys::attendee)), "[mailto:a@x.org, mailto:b@x.org]");
}

}  // namespace
}  // namespace zentrova
