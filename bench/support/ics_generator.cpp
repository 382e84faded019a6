#include "ics_generator.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>

#include "zentrova/date_time.h"

namespace zentrova::bench {

namespace {

// splitmix64: tiny, fast and identical on every platform (unlike the standard distributions).
class Rng {
public:
    explicit Rng(uint64_t seed) : _state(seed) {}
    uint64_t next() {
        uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    // true with the given percentage
    bool percent(unsigned p) { return below(100) < p; }
    template <class T, size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

private:
    uint64_t _state;
};

struct Person {
    std::string_view name;   // CN
    std::string_view local;  // mail local part
};

constexpr std::array<Person, 32> kPeople = {{
    {"Jane Doe", "jane.doe"},
    {"John Smith", "john.smith"},
    {"Jürgen Müller", "juergen.mueller"},
    {"Zoë Ødegaard", "zoe.odegaard"},
    {"José Álvarez", "jose.alvarez"},
    {"Łukasz Kowalski", "lukasz.kowalski"},
    {"Chloé Dubois", "chloe.dubois"},
    {"Priya Raman", "priya.raman"},
    {"Wei Zhang", "wei.zhang"},
    {"Aiko Tanaka", "aiko.tanaka"},
    {"Olumide Adeyemi", "olumide.adeyemi"},
    {"Sofia Rossi", "sofia.rossi"},
    {"Mateo García", "mateo.garcia"},
    {"Emma Johansson", "emma.johansson"},
    {"Liam O'Brien", "liam.obrien"},
    {"Noah Williams", "noah.williams"},
    {"Ava Brown", "ava.brown"},
    {"Mia Schneider", "mia.schneider"},
    {"Lucas Martin", "lucas.martin"},
    {"Hannah Fischer", "hannah.fischer"},
    {"Elif Yılmaz", "elif.yilmaz"},
    {"Dmitri Ivanov", "dmitri.ivanov"},
    {"Fatima Haddad", "fatima.haddad"},
    {"Carlos Silva", "carlos.silva"},
    {"Ingrid Nilsen", "ingrid.nilsen"},
    {"Tomás Novák", "tomas.novak"},
    {"Anna Kovač", "anna.kovac"},
    {"Ravi Patel", "ravi.patel"},
    {"Grace Lee", "grace.lee"},
    {"Ben Cohen", "ben.cohen"},
    {"田中 美咲", "misaki.tanaka"},
    {"Marie Curie-Weber", "marie.curie-weber"},
}};

constexpr std::array<std::string_view, 4> kDomains = {"example.com", "example.org", "corp.example.net",
                                                      "mail.example.de"};

constexpr std::array<std::string_view, 36> kSummaries = {
    "Weekly sync",
    "Sprint planning",
    "Sprint review",
    "Retrospective",
    "1:1",
    "Design review",
    "Quarterly business review",
    "All hands",
    "Lunch",
    "Dentist",
    "Café with Anna",
    "Gym",
    "Flight to Berlin",
    "Team offsite, day 1",
    "Customer call: Acme Corp",
    "Interview – backend engineer",
    "Budget planning 2024",
    "Release 3.2 go/no-go",
    "Parent-teacher conference",
    "Yoga",
    "Board meeting",
    "Onboarding session",
    "Architecture deep dive",
    "Incident post-mortem",
    "Coffee chat",
    "Dinner at Zur Letzten Instanz",
    "Doctor's appointment",
    "Pick up kids",
    "Tax return deadline",
    "Birthday party 🎉",
    "Book club",
    "PROJECT KICKOFF",
    "Hiring committee",
    "Vendor demo",
    "Security training",
    "Focus time",
};

constexpr std::array<std::string_view, 20> kLocations = {
    "Room 4.12",
    "Main conference room",
    "Zoom",
    "Café Einstein, Kurfürstenstraße 58, 10785 Berlin",
    "HQ, Building B, 3rd floor",
    "Online",
    "Home",
    "Gym",
    "Terminal 1",
    "1600 Amphitheatre Pkwy; Mountain View",
    "Board room",
    "Library",
    "Restaurant Zur Letzten Instanz",
    "Dr. Weber's practice",
    "Stadium",
    "Kantine",
    "Huddle room \"Ada\"",
    "Town hall",
    "Room 101",
    "Client site",
};

constexpr std::array<std::string_view, 24> kSentences = {
    "Agenda: review last week's action items, then open questions.",
    "Please bring your laptop, the slides and any numbers you have for Q3.",
    "We will go through the roadmap, the risks and the hiring plan.",
    "Notes from last time are in the shared folder; read them before we meet.",
    "Dial-in details below. If the link does not work, call the front desk.",
    "Parking is free on weekends; otherwise use the garage on Main Street.",
    "Reminder: the deadline for the report is Friday, 5 pm.",
    "Topics: budget, staffing, the new office, and the customer survey results.",
    "Let's keep this short, 20 minutes at most.",
    "Bring snacks! We're celebrating the launch.",
    "Zoë will present the design; Jürgen covers the back end.",
    "Questions in advance to the organizer, please.",
    "This meeting is recorded for those who cannot attend.",
    "Room changed because of the renovation works.",
    "Follow-up on the incident of last Tuesday: timeline, causes, fixes.",
    "Don't forget the passport and the boarding pass.",
    "Café around the corner, table booked under my name.",
    "Quarterly numbers: revenue up 4%, costs flat, churn down.",
    "Please confirm by replying to this invitation.",
    "Childcare is available on site, sign up by Wednesday.",
    "Slides: https://docs.example.com/presentation/d/1aBcD/edit",
    "We'll decide between options A, B and C; see the comparison table.",
    "Dress code: casual.",
    "Lunch will be provided (vegetarian options available).",
};

constexpr std::array<std::string_view, 6> kGoogleRrules = {
    "FREQ=WEEKLY;BYDAY=MO",
    "FREQ=WEEKLY;WKST=MO;INTERVAL=2;BYDAY=TH",
    "FREQ=MONTHLY;BYDAY=2TU",
    "FREQ=DAILY;COUNT=5",
    "FREQ=YEARLY",
    "FREQ=WEEKLY;WKST=SU;UNTIL=20251231T225959Z;BYDAY=MO,WE,FR",
};

constexpr std::array<std::string_view, 4> kPartstat = {"ACCEPTED", "NEEDS-ACTION", "TENTATIVE", "DECLINED"};

constexpr std::array<std::string_view, 7> kDurationsMinutes = {"15", "30", "45", "60", "90", "120", "180"};

// Windows zone names as a mail client writes them, with the IANA zone they stand for.
struct WindowsZone {
    std::string_view windowsName;
    std::string_view standardOffset;
    std::string_view daylightOffset;
};
constexpr std::array<WindowsZone, 4> kWindowsZones = {{
    {"W. Europe Standard Time", "+0100", "+0200"},
    {"Pacific Standard Time", "-0800", "-0700"},
    {"GMT Standard Time", "+0000", "+0100"},
    {"Eastern Standard Time", "-0500", "-0400"},
}};

// Buffers output and folds content lines at 75 octets (never inside a UTF-8 sequence).
template <class Sink>
class LineWriter {
public:
    explicit LineWriter(Sink& sink) : _sink(sink) { _buffer.reserve(kFlushAt + 4096); }
    ~LineWriter() { flush(); }

    void line(std::string_view text) {
        constexpr size_t kFirst = 75, kNext = 74;  // a continuation line spends one octet on its space
        size_t limit = kFirst;
        bool first = true;
        while (true) {
            if (text.size() <= limit) {
                if (!first) _buffer.push_back(' ');
                _buffer.append(text);
                _buffer.append("\r\n");
                break;
            }
            size_t cut = limit;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            if (!first) _buffer.push_back(' ');
            _buffer.append(text.substr(0, cut));
            _buffer.append("\r\n");
            text.remove_prefix(cut);
            first = false;
            limit = kNext;
        }
        if (_buffer.size() >= kFlushAt) flush();
    }
    // Name, then the value: the usual shape of a line.
    void prop(std::string_view nameAndParams, std::string_view value) {
        _scratch.assign(nameAndParams);
        _scratch.push_back(':');
        _scratch.append(value);
        line(_scratch);
    }
    void flush() {
        if (!_buffer.empty()) _sink.write(_buffer);
        _buffer.clear();
    }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    Sink& _sink;
    std::string _buffer;
    std::string _scratch;
};

struct StringSink {
    std::string* out;
    void write(std::string_view s) const { out->append(s); }
};

struct FileSink {
    std::FILE* file;
    bool failed = false;
    void write(std::string_view s) {
        if (std::fwrite(s.data(), 1, s.size(), file) != s.size()) failed = true;
    }
};

void appendNumber(std::string& out, uint64_t n, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out.push_back('0');
    out.append(buf, end);
}

// "20210315" / "20210315T093000" / "20210315T093000Z"
std::string stamp(int64_t day, int minuteOfDay, bool withTime, bool utc) {
    int64_t y = 0;
    int m = 0, d = 0;
    civilFromDays(day, y, m, d);
    std::string s;
    appendNumber(s, static_cast<uint64_t>(y), 4);
    appendNumber(s, static_cast<uint64_t>(m), 2);
    appendNumber(s, static_cast<uint64_t>(d), 2);
    if (withTime) {
        s.push_back('T');
        appendNumber(s, static_cast<uint64_t>(minuteOfDay / 60), 2);
        appendNumber(s, static_cast<uint64_t>(minuteOfDay % 60), 2);
        s.append("00");
        if (utc) s.push_back('Z');
    }
    return s;
}

std::string hex(Rng& rng, size_t digits, bool upper) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    s.reserve(digits);
    while (s.size() < digits) {
        uint64_t r = rng.next();
        for (int i = 0; i < 16 && s.size() < digits; ++i, r >>= 4) s.push_back(alphabet[r & 15]);
    }
    return s;
}

std::string uuid(Rng& rng) {
    std::string h = hex(rng, 32, true);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20);
}

std::string mailAddress(const Person& p, std::string_view domain) {
    std::string s(p.local);
    s.push_back('@');
    s.append(domain);
    return s;
}

// Escapes a text value: backslash, comma, semicolon and line breaks.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out.append("\\\\");
                break;
            case ',':
                out.append("\\,");
                break;
            case ';':
                out.append("\\;");
                break;
            case '\n':
                out.append("\\n");
                break;
            default:
                out.push_back(c);
        }
    }
}

std::string escaped(std::string_view text) {
    std::string s;
    appendEscaped(s, text);
    return s;
}

// A free-text description of 1 to `maxSentences` sentences, several paragraphs, escaped.
std::string description(Rng& rng, size_t maxSentences) {
    std::string plain;
    const size_t n = 1 + rng.below(maxSentences);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) plain.append(rng.percent(35) ? "\n\n" : (rng.percent(50) ? "\n" : " "));
        plain.append(rng.pick(kSentences));
    }
    return escaped(plain);
}

void writeEuropeBerlinZone(auto& w, std::string_view tzid) {
    w.line("BEGIN:VTIMEZONE");
    w.prop("TZID", tzid);
    w.line("X-LIC-LOCATION:Europe/Berlin");
    w.line("BEGIN:DAYLIGHT");
    w.line("TZOFFSETFROM:+0100");
    w.line("TZOFFSETTO:+0200");
    w.line("TZNAME:CEST");
    w.line("DTSTART:19700329T020000");
    w.line("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU");
    w.line("END:DAYLIGHT");
    w.line("BEGIN:STANDARD");
    w.line("TZOFFSETFROM:+0200");
    w.line("TZOFFSETTO:+0100");
    w.line("TZNAME:CET");
    w.line("DTSTART:19701025T030000");
    w.line("RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU");
    w.line("END:STANDARD");
    w.line("END:VTIMEZONE");
}

void writeNewYorkZone(auto& w) {
    w.line("BEGIN:VTIMEZONE");
    w.line("TZID:America/New_York");
    w.line("X-LIC-LOCATION:America/New_York");
    w.line("BEGIN:DAYLIGHT");
    w.line("TZOFFSETFROM:-0500");
    w.line("TZOFFSETTO:-0400");
    w.line("TZNAME:EDT");
    w.line("DTSTART:19700308T020000");
    w.line("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU");
    w.line("END:DAYLIGHT");
    w.line("BEGIN:STANDARD");
    w.line("TZOFFSETFROM:-0400");
    w.line("TZOFFSETTO:-0500");
    w.line("TZNAME:EST");
    w.line("DTSTART:19701101T020000");
    w.line("RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU");
    w.line("END:STANDARD");
    w.line("END:VTIMEZONE");
}

// When and how long one event is: ten busy years from 2015 on.
struct When {
    int64_t day;
    int startMinute;
    int lengthMinutes;
    bool allDay;
    int64_t createdDay;
    int createdMinute;
    int64_t modifiedDay;
    int modifiedMinute;
};

When pickWhen(Rng& rng, unsigned allDayPercent) {
    static const int64_t firstDay = daysFromCivil(2015, 1, 1);
    When w{};
    w.day = firstDay + static_cast<int64_t>(rng.below(3652));
    w.allDay = rng.percent(allDayPercent);
    w.startMinute = static_cast<int>(7 * 60 + rng.below(12 * 4) * 15);
    std::string_view len = rng.pick(kDurationsMinutes);
    w.lengthMinutes = 0;
    std::from_chars(len.data(), len.data() + len.size(), w.lengthMinutes);
    w.createdDay = w.day - 1 - static_cast<int64_t>(rng.below(120));
    w.createdMinute = static_cast<int>(rng.below(24 * 60));
    w.modifiedDay = w.createdDay + static_cast<int64_t>(rng.below(30));
    w.modifiedMinute = static_cast<int>(rng.below(24 * 60));
    return w;
}

std::string endStamp(const When& w, bool utc) {
    int end = w.startMinute + w.lengthMinutes;
    return stamp(w.day + end / (24 * 60), end % (24 * 60), true, utc);
}

constexpr std::string_view kExportStamp = "20250102T083000Z";

template <class W>
void writeGoogleEvent(W& w, Rng& rng) {
    const When when = pickWhen(rng, 10);
    w.line("BEGIN:VEVENT");
    if (when.allDay) {
        w.prop("DTSTART;VALUE=DATE", stamp(when.day, 0, false, false));
        w.prop("DTEND;VALUE=DATE", stamp(when.day + 1 + (rng.percent(20) ? 1 : 0), 0, false, false));
    } else {
        const unsigned zoneRoll = static_cast<unsigned>(rng.below(100));
        if (zoneRoll < 80) {
            w.prop("DTSTART;TZID=Europe/Berlin", stamp(when.day, when.startMinute, true, false));
            w.prop("DTEND;TZID=Europe/Berlin", endStamp(when, false));
        } else if (zoneRoll < 92) {
            w.prop("DTSTART;TZID=America/New_York", stamp(when.day, when.startMinute, true, false));
            w.prop("DTEND;TZID=America/New_York", endStamp(when, false));
        } else {
            w.prop("DTSTART", stamp(when.day, when.startMinute, true, true));
            w.prop("DTEND", endStamp(when, true));
        }
    }
    if (rng.percent(8)) w.prop("RRULE", rng.pick(kGoogleRrules));
    w.prop("DTSTAMP", kExportStamp);
    const bool meeting = rng.percent(60);
    const Person& organizer = rng.pick(kPeople);
    const std::string_view domain = rng.pick(kDomains);
    if (meeting) {
        w.prop("ORGANIZER;CN=" + std::string(organizer.name), "mailto:" + mailAddress(organizer, domain));
    }
    w.prop("UID", hex(rng, 26, false) + "@google.com");
    if (meeting) {
        const size_t attendees = 1 + rng.below(5);
        for (size_t i = 0; i < attendees; ++i) {
            const Person& p = i == 0 ? organizer : rng.pick(kPeople);
            std::string params = "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=";
            params.append(i == 0 ? "ACCEPTED" : rng.pick(kPartstat));
            params.append(i == 0 ? "" : ";RSVP=TRUE");
            params.append(";CN=");
            params.append(p.name);
            params.append(";X-NUM-GUESTS=0");
            w.prop(params, "mailto:" + mailAddress(p, i == 0 ? domain : rng.pick(kDomains)));
        }
    }
    const bool meet = meeting && rng.percent(50);
    if (meet) {
        const std::string code = hex(rng, 3, false) + "-" + hex(rng, 4, false) + "-" + hex(rng, 3, false);
        w.prop("X-GOOGLE-CONFERENCE", "https://meet.google.com/" + code);
    }
    w.prop("CREATED", stamp(when.createdDay, when.createdMinute, true, true));
    std::string desc;
    if (rng.percent(45)) desc = description(rng, 5);
    if (meet) {
        if (!desc.empty()) desc.append("\\n\\n");
        desc.append(
            "-::~:~::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~::~:~::-\\n"
            "Join with Google Meet: https://meet.google.com/abc-defg-hij\\n\\n"
            "Learn more about Meet at: https://support.google.com/a/users/answer/9282720\\n\\n"
            "Please do not edit this section.\\n"
            "-::~:~::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~::~:~::-");
    }
    w.prop("DESCRIPTION", desc);
    w.prop("LAST-MODIFIED", stamp(when.modifiedDay, when.modifiedMinute, true, true));
    w.prop("LOCATION", rng.percent(50) ? escaped(rng.pick(kLocations)) : std::string());
    w.prop("SEQUENCE", rng.percent(80) ? "0" : "1");
    w.prop("STATUS", rng.percent(95) ? "CONFIRMED" : "TENTATIVE");
    w.prop("SUMMARY", escaped(rng.pick(kSummaries)));
    w.prop("TRANSP", when.allDay || rng.percent(5) ? "TRANSPARENT" : "OPAQUE");
    if (rng.percent(60)) {
        w.line("BEGIN:VALARM");
        w.line("ACTION:DISPLAY");
        w.line("DESCRIPTION:This is an event reminder");
        w.prop("TRIGGER", rng.percent(70) ? "-P0DT0H10M0S" : "-P0DT0H30M0S");
        w.line("END:VALARM");
    }
    w.line("END:VEVENT");
}

template <class W>
void writeOutlookEvent(W& w, Rng& rng) {
    const When when = pickWhen(rng, 10);
    const WindowsZone& zone = kWindowsZones[rng.percent(75) ? 0 : 1 + rng.below(3)];
    // Some writers quote the zone name, most do not; both must read alike.
    const std::string tzParam = rng.percent(20) ? ";TZID=\"" + std::string(zone.windowsName) + "\""
                                                : ";TZID=" + std::string(zone.windowsName);
    const bool teams = rng.percent(30);
    w.line("BEGIN:VEVENT");
    std::string desc;
    if (rng.percent(50)) desc = description(rng, 5);
    if (teams) {
        if (!desc.empty()) desc.append("\\n");
        desc.append(
            "_________________________________________________________________________________\\n"
            "Microsoft Teams meeting\\nJoin on your computer\\, mobile app or room device\\n"
            "Click here to join the meeting<https://teams.microsoft.com/l/meetup-join/19%3ameeting_"
            "NjA2ZTc4YzQtYjE5Ni00NmQ2LTk1YzMtNzE3ZDc5NjY3MzY1%40thread.v2/0>\\n"
            "Meeting ID: 123 456 789 012\\nPasscode: aBc12D\\n"
            "Learn More<https://aka.ms/JoinTeamsMeeting> | Meeting options\\n"
            "_________________________________________________________________________________");
    }
    w.prop("DESCRIPTION;LANGUAGE=en-US", desc);
    if (rng.percent(8)) w.prop("RRULE", "FREQ=WEEKLY;UNTIL=20251231T090000Z;INTERVAL=1;BYDAY=TU;WKST=MO");
    w.prop("UID", "040000008200E00074C5B7101A82E00800000000" + hex(rng, 72, true));
    w.prop("SUMMARY;LANGUAGE=en-US", escaped(rng.pick(kSummaries)));
    if (when.allDay) {
        w.prop("DTSTART;VALUE=DATE", stamp(when.day, 0, false, false));
        w.prop("DTEND;VALUE=DATE", stamp(when.day + 1, 0, false, false));
    } else {
        w.prop("DTSTART" + tzParam, stamp(when.day, when.startMinute, true, false));
        w.prop("DTEND" + tzParam, endStamp(when, false));
    }
    w.line("CLASS:PUBLIC");
    w.line("PRIORITY:5");
    w.prop("DTSTAMP", kExportStamp);
    w.prop("TRANSP", when.allDay ? "TRANSPARENT" : "OPAQUE");
    w.line("STATUS:CONFIRMED");
    w.prop("SEQUENCE", "0");
    const std::string_view location = rng.pick(kLocations);
    w.prop("LOCATION;LANGUAGE=en-US", teams ? "Microsoft Teams Meeting" : escaped(location));
    if (rng.percent(55)) {
        const Person& organizer = rng.pick(kPeople);
        w.prop("ORGANIZER;CN=\"" + std::string(organizer.name) + "\"",
               "mailto:" + mailAddress(organizer, "contoso.com"));
        const size_t attendees = 1 + rng.below(6);
        for (size_t i = 0; i < attendees; ++i) {
            const Person& p = rng.pick(kPeople);
            w.prop("ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=\"" +
                       std::string(p.name) + "\"",
                   "mailto:" + mailAddress(p, "contoso.com"));
        }
    }
    w.prop("X-MICROSOFT-CDO-APPT-SEQUENCE", "0");
    w.prop("X-MICROSOFT-CDO-BUSYSTATUS", when.allDay ? "FREE" : "BUSY");
    w.prop("X-MICROSOFT-CDO-INTENDEDSTATUS", when.allDay ? "FREE" : "BUSY");
    w.prop("X-MICROSOFT-CDO-ALLDAYEVENT", when.allDay ? "TRUE" : "FALSE");
    w.prop("X-MICROSOFT-CDO-IMPORTANCE", "1");
    w.prop("X-MICROSOFT-CDO-INSTTYPE", "0");
    if (teams) {
        w.prop("X-MICROSOFT-SKYPETEAMSMEETINGURL", "https://teams.microsoft.com/l/meetup-join/19%3ameeting_" +
                                                       hex(rng, 48, false) + "%40thread.v2/0");
        w.prop("X-MICROSOFT-ONLINEMEETINGINFORMATION",
               "{\"OnlineMeetingChannelId\":null\\,\"OnlineMeetingProvider\":3}");
    }
    w.prop("X-MICROSOFT-DONOTFORWARDMEETING", "FALSE");
    w.prop("X-MICROSOFT-DISALLOW-COUNTER", "FALSE");
    w.prop("X-MICROSOFT-LOCATIONDISPLAYNAME", teams ? "Microsoft Teams Meeting" : escaped(location));
    if (rng.percent(70)) {
        w.line("BEGIN:VALARM");
        w.line("DESCRIPTION:REMINDER");
        w.prop("TRIGGER;RELATED=START", rng.percent(80) ? "-PT15M" : "-PT18H");
        w.line("ACTION:DISPLAY");
        w.line("END:VALARM");
    }
    w.line("END:VEVENT");
}

template <class W>
void writeAppleEvent(W& w, Rng& rng) {
    const When when = pickWhen(rng, 12);
    w.line("BEGIN:VEVENT");
    w.prop("TRANSP", when.allDay ? "TRANSPARENT" : "OPAQUE");
    if (when.allDay) {
        w.prop("DTEND;VALUE=DATE", stamp(when.day + 1, 0, false, false));
    } else {
        w.prop("DTEND;TZID=Europe/Berlin", endStamp(when, false));
    }
    const std::string eventUid = uuid(rng);
    w.prop("UID", eventUid);
    w.prop("DTSTAMP", kExportStamp);
    const bool located = rng.percent(55);
    const std::string_view location = rng.pick(kLocations);
    if (located) w.prop("LOCATION", escaped(location));
    w.line("X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC");
    if (rng.percent(60)) w.prop("DESCRIPTION", description(rng, 7));
    w.prop("SEQUENCE", std::to_string(rng.below(4)));
    if (located) {
        // Parameter values with commas or colons are quoted, as the writer of these files does.
        w.prop("X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-ADDRESS=\"" + std::string(location) +
                   "\";X-APPLE-MAPKIT-HANDLE=CAESvAEIrk0Q" + hex(rng, 40, false) +
                   ";X-APPLE-RADIUS=70.59;X-APPLE-REFERENCEFRAME=1;X-TITLE=\"" + std::string(location) + "\"",
               "geo:52.50" + std::to_string(rng.below(1000)) + ",13.35" + std::to_string(rng.below(1000)));
    }
    w.prop("SUMMARY", escaped(rng.pick(kSummaries)));
    w.prop("LAST-MODIFIED", stamp(when.modifiedDay, when.modifiedMinute, true, true));
    w.prop("CREATED", stamp(when.createdDay, when.createdMinute, true, true));
    if (when.allDay) {
        w.prop("DTSTART;VALUE=DATE", stamp(when.day, 0, false, false));
    } else {
        w.prop("DTSTART;TZID=Europe/Berlin", stamp(when.day, when.startMinute, true, false));
    }
    if (rng.percent(10)) w.prop("RRULE", rng.percent(50) ? "FREQ=YEARLY" : "FREQ=WEEKLY;INTERVAL=1;BYDAY=SA");
    if (rng.percent(30)) {
        const Person& organizer = rng.pick(kPeople);
        const std::string orgMail = mailAddress(organizer, "icloud.com");
        w.prop("ORGANIZER;CN=\"" + std::string(organizer.name) + "\";EMAIL=\"" + orgMail + "\"",
               "mailto:" + orgMail);
        const size_t attendees = 1 + rng.below(5);
        for (size_t i = 0; i < attendees; ++i) {
            const Person& p = rng.pick(kPeople);
            const std::string mail = mailAddress(p, rng.pick(kDomains));
            w.prop("ATTENDEE;CN=\"" + std::string(p.name) + "\";CUTYPE=INDIVIDUAL;EMAIL=\"" + mail +
                       "\";PARTSTAT=" + std::string(rng.pick(kPartstat)) + ";ROLE=REQ-PARTICIPANT",
                   "mailto:" + mail);
        }
    }
    if (rng.percent(65)) {
        const std::string alarmUid = uuid(rng);
        w.line("BEGIN:VALARM");
        w.prop("X-WR-ALARMUID", alarmUid);
        w.prop("UID", alarmUid);
        w.prop("TRIGGER", when.allDay ? "-PT15H" : "-PT30M");
        w.line("ATTACH;VALUE=URI:Chord");
        w.line("ACTION:AUDIO");
        if (rng.percent(40)) w.line("X-APPLE-DEFAULT-ALARM:TRUE");
        w.prop("ACKNOWLEDGED", stamp(when.day, when.startMinute, true, true));
        w.line("END:VALARM");
    }
    w.line("END:VEVENT");
}

}  // namespace

template <class Sink>
void IcsGenerator::_write(Sink& sink) const {
    LineWriter<Sink> w(sink);
    Rng rng(_options.seed);
    w.line("BEGIN:VCALENDAR");
    switch (_options.style) {
        case Style::Google:
            w.line("PRODID:-//Google Inc//Google Calendar 70.9054//EN");
            w.line("VERSION:2.0");
            w.line("CALSCALE:GREGORIAN");
            w.line("METHOD:PUBLISH");
            w.line("X-WR-CALNAME:Team Calendar");
            w.line("X-WR-TIMEZONE:Europe/Berlin");
            w.line("X-WR-CALDESC:Shared calendar of the platform team\\, all offices");
            writeEuropeBerlinZone(w, "Europe/Berlin");
            writeNewYorkZone(w);
            for (size_t i = 0; i < _options.events; ++i) writeGoogleEvent(w, rng);
            break;
        case Style::Outlook:
            w.line("METHOD:PUBLISH");
            w.line("PRODID:Microsoft Exchange Server 2010");
            w.line("VERSION:2.0");
            w.line("X-WR-CALNAME:Calendar");
            for (const WindowsZone& zone : kWindowsZones) {
                w.line("BEGIN:VTIMEZONE");
                w.prop("TZID", zone.windowsName);
                w.line("BEGIN:STANDARD");
                w.line("DTSTART:16010101T030000");
                w.prop("TZOFFSETFROM", zone.daylightOffset);
                w.prop("TZOFFSETTO", zone.standardOffset);
                w.line("RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10");
                w.line("END:STANDARD");
                w.line("BEGIN:DAYLIGHT");
                w.line("DTSTART:16010101T020000");
                w.prop("TZOFFSETFROM", zone.standardOffset);
                w.prop("TZOFFSETTO", zone.daylightOffset);
                w.line("RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3");
                w.line("END:DAYLIGHT");
                w.line("END:VTIMEZONE");
            }
            for (size_t i = 0; i < _options.events; ++i) writeOutlookEvent(w, rng);
            break;
        case Style::Apple:
            w.line("METHOD:PUBLISH");
            w.line("VERSION:2.0");
            w.line("X-WR-CALNAME:Home");
            w.line("PRODID:-//Apple Inc.//macOS 14.2.1//EN");
            w.line("X-APPLE-CALENDAR-COLOR:#1BADF8");
            w.line("X-WR-TIMEZONE:Europe/Berlin");
            w.line("CALSCALE:GREGORIAN");
            writeEuropeBerlinZone(w, "Europe/Berlin");
            for (size_t i = 0; i < _options.events; ++i) writeAppleEvent(w, rng);
            break;
    }
    w.line("END:VCALENDAR");
}

bool IcsGenerator::writeFile(const std::string& path, std::string& error) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    FileSink sink{file};
    _write(sink);
    const bool closed = std::fclose(file) == 0;
    if (sink.failed || !closed) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

std::string IcsGenerator::generate() const {
    std::string out;
    StringSink sink{&out};
    _write(sink);
    return out;
}

std::optional<IcsGenerator::Style> IcsGenerator::styleFromName(std::string_view name) {
    if (name == "google") return Style::Google;
    if (name == "outlook") return Style::Outlook;
    if (name == "apple") return Style::Apple;
    return std::nullopt;
}

std::string_view IcsGenerator::styleName(Style style) {
    switch (style) {
        case Style::Google:
            return "google";
        case Style::Outlook:
            return "outlook";
        case Style::Apple:
            return "apple";
    }
    return "google";
}

std::optional<size_t> IcsGenerator::parseCount(std::string_view text) {
    size_t multiplier = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        multiplier = 1000;
        text.remove_suffix(1);
    } else if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) {
        multiplier = 1000000;
        text.remove_suffix(1);
    }
    size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n * multiplier;
}

std::string IcsGenerator::countLabel(size_t count) {
    if (count >= 1000000 && count % 1000000 == 0) return std::to_string(count / 1000000) + "M";
    if (count >= 1000 && count % 1000 == 0) return std::to_string(count / 1000) + "k";
    return std::to_string(count);
}

}  // namespace zentrova::bench
