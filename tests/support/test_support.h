#pragma once

#include <clocale>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/date_time.h"
#include "zentrova/event_record.h"
#include "zentrova/log.h"
#include "zentrova/text_arena.h"

namespace zentrova::testing {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        setLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() {
        // The installed sink points at this object, so it is replaced by one that drops its lines
        // before the vector goes away.
        setLogSink([](std::string_view) {});
    }
    std::vector<std::string> lines;
};

// Sets the whole process locale, as a desktop session does (Qt calls setlocale(LC_ALL, "") at start), for one
// test, and puts back "C". A locale that is not installed must fail the test, not skip it:
// scripts/install-deps.sh generates the ones the tests use.
class ProcessLocale {
public:
    explicit ProcessLocale(const char* name) : _available(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;
    bool available() const { return _available; }

private:
    bool _available;
};

// The locales the suite runs the locale-free checks in: decimal commas, the dotless i, a multibyte one.
inline constexpr const char* kTestLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8", "ja_JP.UTF-8"};

// Pins the local zone for one test and restores the previous one.
class LocalZone {
public:
    // The current id is saved in the initializer list, before the body replaces the zone. Nested
    // pins unwind correctly because scopes end in reverse order.
    explicit LocalZone(std::string_view id) : _previous(TimeZoneRules::local()->id()) {
        TimeZoneRules::setLocal(id);
    }
    ~LocalZone() { TimeZoneRules::setLocal(_previous); }

private:
    std::string _previous;
};

// Local wall-clock time to an instant.
inline int64_t local(int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return fromLocalCivil(CivilDateTime{y, mo, d, h, mi, s, us});
}
inline int64_t utc(int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return utcMicrosFromCivil(CivilDateTime{y, mo, d, h, mi, s, us});
}

// Builds records for tests; texts are stored in the pool so the records own nothing.
class RecordBuilder {
public:
    RecordBuilder& text(std::string_view key, std::string_view value) {
        _record.setPooledText(FieldKey::intern(key), value);
        return *this;
    }
    RecordBuilder& dateTime(std::string_view key, int64_t micros) {
        _record.set(FieldKey::intern(key), Value::dateTime(micros));
        return *this;
    }
    RecordBuilder& flag(std::string_view key, bool on) {
        _record.set(FieldKey::intern(key), Value::flag(on));
        return *this;
    }
    RecordBuilder& none(std::string_view key) {
        _record.set(FieldKey::intern(key), Value::none());
        return *this;
    }
    RecordBuilder& list(std::string_view key, const std::vector<std::string>& items) {
        // Both the array of views and the texts they point to live in this arena. The local
        // pointer ends with the call, so the record is given a share through keepAlive.
        auto arena = std::make_shared<TextArena>();
        std::string_view* views = arena->allocViews(items.size());
        for (size_t i = 0; i < items.size(); ++i) views[i] = arena->store(items[i]);
        _record.set(FieldKey::intern(key), Value::list(views, items.size()));
        _record.keepAlive(arena);
        return *this;
    }
    // Returns a copy, so the builder can be extended and built again.
    EventRecord build() const { return _record; }
    operator EventRecord() const { return _record; }

private:
    EventRecord _record;
};

// The texts of field keys, for comparing key lists with ElementsAre.
inline std::vector<std::string> names(const std::vector<FieldKey>& keys) {
    std::vector<std::string> out;
    out.reserve(keys.size());
    for (FieldKey k : keys) out.emplace_back(k.text());
    return out;
}

// A record's keys in entry order.
inline std::vector<std::string> keysOf(const EventRecord& record) {
    std::vector<std::string> keys;
    for (const auto& entry : record) keys.emplace_back(entry.key().text());
    return keys;
}

// The text form of a record's value, or "<absent>".
inline std::string textAt(const EventRecord& record, std::string_view key) {
    const Value* v = record.find(key);
    return v ? textForm(*v) : "<absent>";
}

}  // namespace zentrova::testing
