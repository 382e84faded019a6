/*
 * Reads calendars and events from Evolution Data Server and converts them to the store's plain
 * types. The constructor connects the session, and a failure there is kept as text until
 * requestAccess reports it. listCalendars opens a client for each enabled source, and runQuery
 * uses the same clients again. For a query, libecal calls onInstance with one occurrence after
 * another; it filters them, fills in a StoreEvent through the read helpers and adds it to the
 * query's Generation, which runQuery then sorts. GLib objects and lists are released by hand, so
 * each new early return has to release what it holds.
 */
#include "zentrova/eds_calendar_store.h"

// This header lacks the C linkage wrap that the others have; included first, its guard keeps libecal.h from
// including it again without one.
#include <glib.h>
#define __LIBECAL_H_INSIDE__  // NOLINT(bugprone-reserved-identifier): libecal's own guard
extern "C" {
#include <libecal/e-cal-system-timezone.h>
}
#undef __LIBECAL_H_INSIDE__
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "zentrova/date_time.h"
#include "zentrova/log.h"

namespace zentrova {

namespace {

// The number at the end is part of the bus name, so a server that offers its service under another
// number is not found by this name.
constexpr const char* kRegistryService = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* kCalendarService = "org.gnome.evolution.dataserver.Calendar8";
// Starting a service has no limit of its own (a hung service costs the bus's 25 s or more).
constexpr int kServiceStartMillis = 10'000;

// Building a std::string from a null pointer is undefined, and many GLib getters return null for
// "not set", so null reads as an empty text.
std::string text(const char* p) {
    return p ? p : "";
}

// For getters that hand over a newly allocated string: it is copied and then freed here, so the
// caller must not use the pointer again. Null is fine, as g_free ignores it.
std::string takeText(gchar* p) {
    std::string s = text(p);
    g_free(p);
    return s;
}

// Removes the D-Bus prefix with the remote error's name, which would mean little to a user. The
// error is changed in place and still belongs to the caller, who clears it.
std::string errorText(GError* error) {
    if (!error) return "unknown error";
    g_dbus_error_strip_remote_error(error);
    return text(error->message);
}

// Starts a bus service with our own bound; false with the reason in `error`.
bool startService(GDBusConnection* bus, const char* name, std::string& error) {
    GError* err = nullptr;
    // The bus also replies without an error when the service is already running, so the number in
    // the reply needs no look. The call takes over the floating parameters built by g_variant_new.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "StartServiceByName",
                                              g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
                                              G_DBUS_CALL_FLAGS_NONE, kServiceStartMillis, nullptr, &err);
    if (!r) {
        error = errorText(err);
        g_clear_error(&err);
        return false;
    }
    g_variant_unref(r);
    return true;
}

// Makes a key whose plain byte order follows the locale's sorting and ignores case: "Work" and
// "work" give the same key. Sorting by ready keys avoids collating the texts again at each
// comparison.
std::string collateKey(const std::string& s) {
    gchar* folded = g_utf8_casefold(s.c_str(), -1);
    gchar* key = g_utf8_collate_key(folded, -1);
    std::string out = text(key);
    g_free(folded);
    g_free(key);
    return out;
}

// "#rrggbb" (or any even split of hex digits) as components 0 to 1.
std::optional<StoreColor> parseColor(const std::string& hex) {
    // The digits must split evenly into three: #ff8000 has 6 digits, 2 for each component, while
    // the 8 digits of a colour with alpha don't split and give no colour. The same test turns away
    // an empty text.
    if (hex.size() < 4 || hex[0] != '#' || (hex.size() - 1) % 3 != 0) return std::nullopt;
    const size_t digits = (hex.size() - 1) / 3;
    if (digits > 4) return std::nullopt;
    double components[3];
    // The largest value that the digits can hold: 15 for one digit, 255 for two. #ff8000 gives
    // 255/255 = 1, 128/255 = about 0.5, and 0; #f80 gives 15/15 = 1, 8/15 = about 0.53, and 0.
    const double max = static_cast<double>((1u << (4 * digits)) - 1);
    for (size_t i = 0; i < 3; ++i) {
        unsigned value = 0;
        for (size_t d = 0; d < digits; ++d) {
            const int v = g_ascii_xdigit_value(hex[1 + i * digits + d]);
            // g_ascii_xdigit_value returns -1 for a character that isn't a hex digit, and one such
            // character rejects the whole colour.
            if (v < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(v);
        }
        components[i] = value / max;
    }
    return StoreColor{components[0], components[1], components[2]};
}

// Server covers CalDAV, Google and whatever else talks to a server.
CalendarKind calendarKind(const std::string& backend) {
    if (backend == "local") return CalendarKind::Local;
    if (backend == "ews") return CalendarKind::Exchange;
    if (backend == "webcal") return CalendarKind::Subscribed;
    if (backend == "contacts") return CalendarKind::Birthdays;
    // A source without a backend name arrives here as an empty text and counts as a server too.
    return CalendarKind::Server;
}

// A collection is an online account; the built-in stubs group the local, subscribed and birthday calendars.
AccountKind accountKind(const std::string& uid, const std::string& collectionBackend) {
    // The collection's backend is looked at first; the uid matters only for a parent that is no
    // collection.
    if (!collectionBackend.empty())
        return collectionBackend == "ews" ? AccountKind::Exchange : AccountKind::Server;
    if (uid == "local-stub") return AccountKind::Local;
    if (uid == "webcal-stub") return AccountKind::Subscribed;
    if (uid == "contacts-stub") return AccountKind::Birthdays;
    return AccountKind::Server;
}

EventStatus eventStatus(ICalPropertyStatus status) {
    switch (status) {
        case I_CAL_STATUS_NONE:
            return EventStatus::None;
        case I_CAL_STATUS_CONFIRMED:
            return EventStatus::Confirmed;
        case I_CAL_STATUS_TENTATIVE:
            return EventStatus::Tentative;
        case I_CAL_STATUS_CANCELLED:
            return EventStatus::Cancelled;
        // libical uses one enum for events, tasks and journals, so statuses such as NEEDS-ACTION
        // or DRAFT end here.
        default:
            return EventStatus::Other;
    }
}

RecurrenceFrequency frequency(ICalRecurrenceFrequency f) {
    switch (f) {
        case I_CAL_DAILY_RECURRENCE:
            return RecurrenceFrequency::Daily;
        case I_CAL_WEEKLY_RECURRENCE:
            return RecurrenceFrequency::Weekly;
        case I_CAL_MONTHLY_RECURRENCE:
            return RecurrenceFrequency::Monthly;
        case I_CAL_YEARLY_RECURRENCE:
            return RecurrenceFrequency::Yearly;
        // Hourly, minutely and secondly rules end here, and so does a rule without a frequency.
        default:
            return RecurrenceFrequency::Other;
    }
}

// libical counts the days from 1 (Sunday); 0 is "no day".
Weekday weekday(ICalRecurrenceWeekday day) {
    // Weekday starts at 0 with Sunday, hence the shift by one: libical's 2 is Monday, which is 1
    // here. The range is tested before the cast, so no value outside the enum gets through.
    const int n = static_cast<int>(day);
    return n >= 1 && n <= 7 ? static_cast<Weekday>(n - 1) : Weekday::Monday;
}

StoreRecurrenceRule ruleOf(ICalRecurrence* r) {
    StoreRecurrenceRule rule;
    rule.frequency = frequency(i_cal_recurrence_get_freq(r));
    rule.interval = i_cal_recurrence_get_interval(r);
    std::vector<StoreRecurrenceDay> days;
    for (guint i = 0; i < I_CAL_BY_DAY_SIZE; ++i) {
        const gshort v = i_cal_recurrence_get_by_day(r, i);
        // libical fills the unused rest of its fixed-size array with this marker, so the days end
        // at the first one.
        if (v == I_CAL_RECURRENCE_ARRAY_MAX) break;
        // One number packs the weekday and its position: -14 is day 6 at position -1, the last
        // Friday. A plain weekday has position 0, which means every week here.
        days.push_back({weekday(i_cal_recurrence_day_day_of_week(v)), i_cal_recurrence_day_position(v)});
    }
    // Without days the list stays absent rather than empty.
    if (!days.empty()) rule.daysOfTheWeek = std::move(days);
    return rule;
}

}  // namespace

// The connections of one store. It owns the bus, the registry and the clients, while the zone
// belongs to libical and is not released. open() can stop partway, so bus and registry may be
// null; the store's methods test the registry before they use it or ask for a client.
struct EdsCalendarStore::Session {
    GDBusConnection* bus = nullptr;
    ESourceRegistry* registry = nullptr;
    std::string openError;
    ICalTimezone* zone = nullptr;  // reads floating times and all-day dates
    // The calendar service is started at the first client and not again in this session. If that
    // fails, the reason kept in factoryError makes later clients fail at once instead of waiting
    // for the time limit again.
    bool factoryChecked = false;
    std::string factoryError;
    std::map<std::string, ECalClient*> clients;  // by source uid; nullptr when it could not be opened

    ~Session() {
        for (auto& [uid, client] : clients) {
            // A source that could not be opened is remembered as null, which g_object_unref
            // doesn't accept.
            if (client) g_object_unref(client);
        }
        if (registry) g_object_unref(registry);
        if (bus) g_object_unref(bus);
    }

    // Connects step by step and stops at the first failure, with the reason in openError. An empty
    // openError afterwards means that the store can be read.
    void open() {
        GError* err = nullptr;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (!bus) {
            openError = errorText(err);
            g_clear_error(&err);
            return;
        }
        // The registry constructor neither times out nor fails when the service cannot be started (it then
        // shows an empty store), so the service is started first, with a bound.
        if (!startService(bus, kRegistryService, openError)) return;
        registry = e_source_registry_new_sync(nullptr, &err);
        if (!registry) {
            openError = errorText(err);
            g_clear_error(&err);
            return;
        }
        GList* all = e_source_registry_list_sources(registry, nullptr);
        // GLib represents an empty list as a null pointer. In this case the registry stays set,
        // but openError makes requestAccess refuse.
        const bool empty = all == nullptr;
        g_list_free_full(all, g_object_unref);
        if (empty) openError = "the calendar registry answered with no sources at all";

        const std::string local = TimeZoneRules::local()->id();
        // A local zone that has no id, or one that libical doesn't know, is replaced by UTC, so
        // the zone is set once this step has run.
        zone = local.empty() ? nullptr : i_cal_timezone_get_builtin_timezone(local.c_str());
        if (!zone) zone = i_cal_timezone_get_utc_timezone();
    }

    // Returns the client of a source, connecting it on first use; null means that it can't be
    // read. The session keeps ownership, so callers must not release the result. The registry must
    // be open.
    ECalClient* client(const std::string& uid) {
        auto it = clients.find(uid);
        if (it != clients.end()) return it->second;
        // This puts a null entry into the map before anything can fail. The failing paths below
        // just return, and the next request for the uid finds the null instead of trying again.
        // References into a std::map stay valid when other entries are added.
        ECalClient*& slot = clients[uid];
        if (!factoryChecked) {
            factoryChecked = true;
            // The return value isn't needed, since a failure leaves its reason in factoryError,
            // tested next.
            startService(bus, kCalendarService, factoryError);
        }
        if (!factoryError.empty()) {
            logLine("Could not open calendar " + uid + ": " + factoryError);
            return nullptr;
        }
        ESource* source = e_source_registry_ref_source(registry, uid.c_str());
        if (!source) return nullptr;
        GError* err = nullptr;
        // No wait for "connected": that news arrives through a main loop nobody runs here.
        EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                               static_cast<guint32>(-1), nullptr, &err);
        g_object_unref(source);
        if (!c) {
            logLine("Could not open calendar " + uid + ": " + errorText(err));
            g_clear_error(&err);
            return nullptr;
        }
        slot = E_CAL_CLIENT(c);
        // libecal uses this zone for dates and floating times when it expands recurrences. It is
        // the one that instant() falls back to, so both place such an event at the same moment.
        e_cal_client_set_default_timezone(slot, zone);
        return slot;
    }

    // Microseconds of an ICalTime; floating times and dates are read in the default zone.
    int64_t instant(ICalTime* t) const {
        // The zone is chosen in order: UTC if the time says so, then its own zone, then the
        // session's. An all-day date counts as midnight there: 2 January 1970 at UTC+1 is 82,800
        // seconds, so 82,800,000,000 microseconds.
        ICalTimezone* z =
            i_cal_time_is_utc(t) ? i_cal_timezone_get_utc_timezone() : i_cal_time_get_timezone(t);
        if (!z) z = zone;
        return static_cast<int64_t>(i_cal_time_as_timet_with_zone(t, z)) * kMicrosPerSecond;
    }
};

namespace {

// One query's state while the instances are generated.
struct Generation {
    EdsCalendarStore* store;
    ECalClient* client;
    // Borrowed from runQuery, like the client. Both outlive the generation, because libecal makes
    // its callbacks before the call returns.
    const std::function<int64_t(ICalTime*)>* instant;
    // The exact range of the query in microseconds, without the extra days that libecal is asked
    // for.
    int64_t from;
    int64_t to;
    std::map<std::string, ICalComponent*> masters;  // by uid, for detached instances that carry no rule
    std::vector<StoreEvent> events;

    ~Generation() {
        for (auto& [uid, m] : masters) {
            if (m) g_object_unref(m);
        }
    }

    // Fetches the series' main component once for each uid. A failed fetch is stored as null too,
    // so a long series doesn't ask the server again for each occurrence. The result belongs to the
    // Generation.
    ICalComponent* master(const std::string& uid) {
        auto it = masters.find(uid);
        if (it != masters.end()) return it->second;
        ICalComponent* m = nullptr;
        if (!e_cal_client_get_object_sync(client, uid.c_str(), nullptr, &m, nullptr, nullptr)) m = nullptr;
        masters[uid] = m;
        return m;
    }
};

// Takes over `t` and releases it, so the getter's result can be passed straight in. A missing
// property and a null time both give no value.
std::optional<int64_t> utcProperty(ICalTime* t, const std::function<int64_t(ICalTime*)>& instant) {
    if (!t) return std::nullopt;
    std::optional<int64_t> v;
    if (!i_cal_time_is_null_time(t)) v = instant(t);
    g_object_unref(t);
    return v;
}

// "uid" for a single event, "uid/RECURRENCE-ID" for an occurrence of a recurring one.
std::string identifierOf(ECalComponent* comp, ECalClient* client,
                         const std::function<int64_t(ICalTime*)>& instant) {
    std::string id = text(e_cal_component_get_uid(comp));
    ECalComponentRange* range = e_cal_component_get_recurid(comp);
    // Without a RECURRENCE-ID the event is not part of a series, and the uid alone identifies it.
    if (!range) return id;
    ECalComponentDateTime* dt = e_cal_component_range_get_datetime(range);
    ICalTime* value = dt ? e_cal_component_datetime_get_value(dt) : nullptr;
    if (value && !i_cal_time_is_null_time(value)) {
        // The value belongs to the range, so the zone is set on a copy.
        ICalTime* v = i_cal_time_clone(value);
        const char* tzid = e_cal_component_datetime_get_tzid(dt);
        // The component may name its zone by id without carrying the zone itself. It is then
        // fetched from the client; otherwise the time would be read in the session's zone and the
        // identifier would show another instant. If the fetch fails, the session's zone is used.
        if (tzid && !i_cal_time_is_utc(v) && !i_cal_time_get_timezone(v)) {
            ICalTimezone* z = nullptr;
            if (e_cal_client_get_timezone_sync(client, tzid, &z, nullptr, nullptr) && z)
                i_cal_time_set_timezone(v, z);
        }
        char buf[32];
        // An all-day date is written as it stands, since converting it to UTC could shift it to
        // another day: abc/20240305. A timed occurrence at 09:30 in UTC+1 gives
        // abc/20240305T083000Z.
        if (i_cal_time_is_date(v)) {
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", i_cal_time_get_year(v), i_cal_time_get_month(v),
                          i_cal_time_get_day(v));
        } else {
            const CivilDateTime c = civilFromUtcMicros(instant(v));
            std::snprintf(buf, sizeof buf, "%04lld%02d%02dT%02d%02d%02dZ", static_cast<long long>(c.year),
                          c.month, c.day, c.hour, c.minute, c.second);
        }
        id += "/";
        id += buf;
        g_object_unref(v);
    }
    // Also frees the date-time and its value, which belong to the range, so it comes after their
    // last use.
    e_cal_component_range_free(range);
    return id;
}

// Needs the event's start and end to be set already. The alarms keep the component's order, and
// without a usable one the event's list stays absent.
void readAlarms(ECalComponent* comp, StoreEvent& event, const std::function<int64_t(ICalTime*)>& instant) {
    GSList* alarms = e_cal_component_get_all_alarms(comp);
    if (!alarms) return;
    std::vector<StoreAlarm> out;
    const int64_t start = event.startDate.value_or(0);
    const int64_t end = event.endDate.value_or(start);
    for (GSList* l = alarms; l; l = l->next) {
        ECalComponentAlarmTrigger* trigger =
            e_cal_component_alarm_get_trigger(static_cast<ECalComponentAlarm*>(l->data));
        if (!trigger) continue;
        StoreAlarm alarm;
        switch (e_cal_component_alarm_trigger_get_kind(trigger)) {
            case E_CAL_COMPONENT_ALARM_TRIGGER_RELATIVE_START:
                alarm.relativeOffset =
                    i_cal_duration_as_int(e_cal_component_alarm_trigger_get_duration(trigger));
                break;
            // For an hour-long event with a trigger 600 seconds before its end, this gives 3600 -
            // 600 = 3000, an alarm 50 minutes after the start.
            case E_CAL_COMPONENT_ALARM_TRIGGER_RELATIVE_END:
                // Offsets are counted from the start.
                alarm.relativeOffset =
                    static_cast<double>(end - start) / kMicrosPerSecond +
                    i_cal_duration_as_int(e_cal_component_alarm_trigger_get_duration(trigger));
                break;
            case E_CAL_COMPONENT_ALARM_TRIGGER_ABSOLUTE: {
                ICalTime* at = e_cal_component_alarm_trigger_get_absolute_time(trigger);
                if (at && !i_cal_time_is_null_time(at)) alarm.absoluteDate = instant(at);
                break;
            }
            default:
                // Goes on with the next alarm of the loop, so a trigger of another kind adds
                // nothing.
                continue;
        }
        out.push_back(alarm);
    }
    // The triggers and their times belong to the alarms, so the list is freed after the loop has
    // read them.
    g_slist_free_full(alarms, reinterpret_cast<GDestroyNotify>(e_cal_component_alarm_free));
    if (!out.empty()) event.alarms = std::move(out);
}

void readRules(ECalComponent* comp, Generation& gen, StoreEvent& event) {
    GSList* rules = e_cal_component_get_rrules(comp);
    if (!rules && e_cal_component_is_instance(comp)) {
        // A moved occurrence carries no rule of its own; its series' rule is the master's.
        if (ICalComponent* master = gen.master(text(e_cal_component_get_uid(comp)))) {
            // The new component takes over what it is given. It gets a copy, because the
            // Generation keeps the master for later occurrences and releases it at the end.
            ECalComponent* mc = e_cal_component_new_from_icalcomponent(i_cal_component_clone(master));
            if (mc) {
                rules = e_cal_component_get_rrules(mc);
                // The rules are objects of their own and stay valid when the component they came
                // from is released.
                g_object_unref(mc);
            }
        }
    }
    // Reached without rules by a single event, and by a moved occurrence whose master can't be
    // fetched or has none.
    if (!rules) return;
    std::vector<StoreRecurrenceRule> out;
    for (GSList* l = rules; l; l = l->next) out.push_back(ruleOf(static_cast<ICalRecurrence*>(l->data)));
    g_slist_free_full(rules, g_object_unref);
    event.recurrenceRules = std::move(out);
}

void readPeople(ECalComponent* comp, StoreEvent& event) {
    if (ECalComponentOrganizer* org = e_cal_component_get_organizer(comp)) {
        StoreParticipant p;
        // An organizer without a common name is still recorded, with its name absent; that differs
        // from an event that has no organizer.
        if (const char* cn = e_cal_component_organizer_get_cn(org)) p.name = cn;
        event.organizer = p;
        e_cal_component_organizer_free(org);
    }
    GSList* attendees = e_cal_component_get_attendees(comp);
    if (!attendees) return;
    std::vector<StoreParticipant> out;
    for (GSList* l = attendees; l; l = l->next) {
        const auto* attendee = static_cast<ECalComponentAttendee*>(l->data);
        StoreParticipant p;
        if (const char* cn = e_cal_component_attendee_get_cn(attendee)) p.name = cn;
        // The address keeps its form from the calendar, "mailto:" included.
        if (const char* value = e_cal_component_attendee_get_value(attendee)) p.address = value;
        // The parameters as the store writes them into a file, so that they read like an imported file's.
        if (ICalProperty* property = e_cal_component_attendee_get_as_property(attendee)) {
            // Returns an empty text when the attendee lacks the parameter. The string from libical
            // is newly allocated, hence the free.
            const auto parameter = [property](const char* name) {
                gchar* text = i_cal_property_get_parameter_as_string(property, name);
                std::string out = text ? text : "";
                g_free(text);
                return out;
            };
            p.role = parameter("ROLE");
            p.status = parameter("PARTSTAT");
            p.rsvp = parameter("RSVP");
            p.type = parameter("CUTYPE");
            g_object_unref(property);
        }
        out.push_back(std::move(p));
    }
    g_slist_free_full(attendees, reinterpret_cast<GDestroyNotify>(e_cal_component_attendee_free));
    event.attendees = std::move(out);
}

// libecal's callback for one occurrence. `start` and `end` are this occurrence's own times, while
// the component's may be those of the series, so the dates are taken from the arguments. Returning
// TRUE asks for the next occurrence; FALSE would end the generation, so a skipped one returns TRUE
// as well.
gboolean onInstance(ICalComponent* icomp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                    GError**) {
    auto& gen = *static_cast<Generation*>(data);
    const auto& instant = *gen.instant;
    const int64_t st = instant(start);
    // An occurrence without an end gets its start as the end and is treated as a moment.
    const int64_t en = end && !i_cal_time_is_null_time(end) ? instant(end) : st;
    // The query asked for a day more on each side (see runQuery): keep exact overlaps only.
    const bool overlaps = st == en ? st >= gen.from && st < gen.to : st < gen.to && en > gen.from;
    // For a range from 10:00 to 12:00, an event from 9:00 to 10:00 is dropped, as it ends where
    // the range starts. A moment at 10:00 is kept and one at 12:00 is dropped, so neighbouring
    // ranges don't both return it.
    if (!overlaps) return TRUE;
    // Copied because the component passed in belongs to libecal, while the new ECalComponent takes
    // over its argument.
    ECalComponent* comp = e_cal_component_new_from_icalcomponent(i_cal_component_clone(icomp));
    if (!comp) return TRUE;

    StoreEvent event;
    event.startDate = st;
    event.endDate = en;
    // A start that is a date without a time marks an all-day event.
    event.isAllDay = i_cal_time_is_date(start);
    if (ECalComponentText* summary = e_cal_component_get_summary(comp)) {
        if (const char* v = e_cal_component_text_get_value(summary)) event.title = v;
        e_cal_component_text_free(summary);
    }
    if (gchar* location = e_cal_component_get_location(comp)) event.location = takeText(location);
    GSList* descriptions = e_cal_component_get_descriptions(comp);
    if (descriptions) {
        // A component may hold several descriptions; the first becomes the notes, and the whole
        // list is freed.
        if (const char* v =
                e_cal_component_text_get_value(static_cast<ECalComponentText*>(descriptions->data))) {
            event.notes = v;
        }
        g_slist_free_full(descriptions, reinterpret_cast<GDestroyNotify>(e_cal_component_text_free));
    }
    event.status = eventStatus(e_cal_component_get_status(comp));
    event.creationDate = utcProperty(e_cal_component_get_created(comp), instant);
    event.lastModifiedDate = utcProperty(e_cal_component_get_last_modified(comp), instant);
    // Without a uid the identifier stays absent, rather than an empty text that unrelated events
    // would share.
    if (e_cal_component_get_uid(comp)) event.eventIdentifier = identifierOf(comp, gen.client, instant);
    readPeople(comp, event);
    if (gchar* url = e_cal_component_get_url(comp)) event.url = takeText(url);
    event.isFree = e_cal_component_get_transparency(comp) == E_CAL_COMPONENT_TRANSP_TRANSPARENT;
    readRules(comp, gen, event);
    // Comes after the dates are set, because an alarm counted from the end is converted with them.
    readAlarms(comp, event, instant);
    g_object_unref(comp);
    gen.events.push_back(std::move(event));
    return TRUE;
}

}  // namespace

// A failed connection doesn't throw: the store exists, lists nothing without a registry, and gives
// the reason in requestAccess.
EdsCalendarStore::EdsCalendarStore() : _session(std::make_unique<Session>()) {
    _session->open();
}

// Defined here because the unique_ptr needs the complete Session to delete it, and the header only
// declares that type.
EdsCalendarStore::~EdsCalendarStore() = default;

void EdsCalendarStore::refreshAccounts() {
    if (!_session->registry) return;
    // The results of the refreshes are ignored, so an account that can't be reached doesn't stop
    // the import.
    GList* collections = e_source_registry_list_sources(_session->registry, E_SOURCE_EXTENSION_COLLECTION);
    for (GList* l = collections; l; l = l->next) {
        // Only schedules a rediscovery; what it finds shows up in a later import.
        e_source_registry_refresh_backend_sync(_session->registry, e_source_get_uid(E_SOURCE(l->data)),
                                               nullptr, nullptr);
    }
    g_list_free_full(collections, g_object_unref);
}

// The completion runs on the caller's thread before this returns, since the constructor has
// already done the connecting.
void EdsCalendarStore::requestAccess(AccessCompletion completion) {
    if (_session->openError.empty()) {
        completion(true, std::nullopt);
    } else {
        completion(false,
                   "the desktop calendar (Evolution Data Server) cannot be reached: " + _session->openError);
    }
}

std::vector<StoreCalendar> EdsCalendarStore::listCalendars() {
    std::vector<StoreCalendar> out;
    if (!_session->registry) return out;
    ESourceRegistry* registry = _session->registry;
    std::vector<std::pair<std::string, StoreCalendar>> keyed;
    GList* sources = e_source_registry_list_sources(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = sources; l; l = l->next) {
        ESource* src = E_SOURCE(l->data);
        // Looks at the parents too, so the calendars of an account that is switched off are left
        // out.
        if (!e_source_registry_check_enabled(registry, src)) continue;
        StoreCalendar cal;
        cal.id = text(e_source_get_uid(src));
        cal.title = takeText(e_source_dup_display_name(src));
        auto* ext = static_cast<ESourceSelectable*>(e_source_get_extension(src, E_SOURCE_EXTENSION_CALENDAR));
        const std::string backend = text(e_source_backend_get_backend_name(E_SOURCE_BACKEND(ext)));
        cal.kind = calendarKind(backend);
        cal.isSubscribed = backend == "webcal";
        // This is about the source's own settings, such as its name; whether events can be changed
        // is a question for the client below.
        cal.isImmutable = !e_source_get_writable(src);
        cal.color = parseColor(takeText(e_source_selectable_dup_color(ext)));
        const std::string parentUid = text(e_source_get_parent(src));
        // A calendar without a parent, or with one that the registry doesn't know, is listed
        // without an account.
        if (!parentUid.empty()) {
            if (ESource* parent = e_source_registry_ref_source(registry, parentUid.c_str())) {
                std::string collection;
                if (e_source_has_extension(parent, E_SOURCE_EXTENSION_COLLECTION)) {
                    collection = text(e_source_backend_get_backend_name(
                        E_SOURCE_BACKEND(e_source_get_extension(parent, E_SOURCE_EXTENSION_COLLECTION))));
                }
                cal.account = StoreAccount{takeText(e_source_dup_display_name(parent)),
                                           accountKind(parentUid, collection)};
                g_object_unref(parent);
            }
        }
        // Whether the events can be changed is known only once the calendar is open, so listing
        // connects each one, and runQuery finds the client ready. A calendar that can't be opened
        // is still listed, as not modifiable, and its queries return nothing.
        ECalClient* client = _session->client(cal.id);
        cal.allowsContentModifications = client && !e_client_is_readonly(E_CLIENT(client));
        const std::string account = cal.account ? cal.account->title : "";
        // The identifier at the end settles the order of calendars with equal account and title,
        // so the list doesn't depend on the registry's order. The key is built before emplace_back
        // moves the calendar, so cal.id is still there to read.
        keyed.emplace_back(collateKey(account) + '\x01' + collateKey(cal.title) + '\x01' + cal.id,
                           std::move(cal));
    }
    g_list_free_full(sources, g_object_unref);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, cal] : keyed) out.push_back(std::move(cal));
    return out;
}

StoreQuery EdsCalendarStore::buildQuery(int64_t start, int64_t end, const StoreCalendar& calendar) {
    return {start, end, calendar.id};
}

std::vector<StoreEvent> EdsCalendarStore::runQuery(const StoreQuery& query) {
    // An empty or reversed range is answered here, because the day added on each side would turn
    // it into a real one for libecal.
    if (!_session->registry || query.start >= query.end) return {};
    ECalClient* client = _session->client(query.calendarId);
    if (!client) return {};
    const std::function<int64_t(ICalTime*)> instant = [this](ICalTime* t) { return _session->instant(t); };
    Generation gen{this, client, &instant, query.start, query.end, {}, {}};
    // libecal 3.46 compares the range with recurring events' wall-clock times rather than their instants, so
    // occurrences within a zone offset of either end are lost or wrongly added. A day more on each side,
    // then an exact test on instants, gives the right set.
    constexpr time_t kDay = 24 * 60 * 60;
    // The start is rounded down and the end up, so the whole seconds cover the range. A start of
    // -1 microsecond falls in second -1 and becomes -86,401 with the day; an end of 1,500,000
    // microseconds is rounded up to 2 and becomes 86,402.
    const time_t from = static_cast<time_t>(floorDiv(query.start, kMicrosPerSecond)) - kDay;
    const time_t to =
        static_cast<time_t>(floorDiv(query.end + kMicrosPerSecond - 1, kMicrosPerSecond)) + kDay;
    // Calls onInstance for the occurrences before it returns, so handing it pointers to local
    // variables is fine.
    e_cal_client_generate_instances_sync(client, from, to, nullptr, onInstance, &gen);
    // The occurrences of different events have to be merged into start order; the stable sort
    // keeps those with equal starts in the order libecal gave them.
    std::stable_sort(gen.events.begin(), gen.events.end(),
                     [](const StoreEvent& a, const StoreEvent& b) { return a.startDate < b.startDate; });
    // The events are a member of a local object, which a plain return would copy, hence the move.
    return std::move(gen.events);
}

}  // namespace zentrova
