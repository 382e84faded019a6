#include "link_sources.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "console_ports.h"
#include "option_parsing.h"
#include "zentrova/caldav_client.h"
#include "zentrova/calendar_source.h"
#include "zentrova/date_time.h"
#include "zentrova/link_address.h"

namespace zentrova::cli {

namespace {

// Each server's calendars, in the order the servers were given; on a failure the status to end with.
std::optional<int> probeServers(const ExportOptions& o, Fetcher& fetcher, const Credentials& credentials,
                                std::vector<CalDavCalendar>& found, bool& refused) {
    for (const std::string& typed : o.caldav) {
        std::string error;
        const std::string url = normalizeLink(typed, error).value_or(typed);
        // --caldav names a server: it is not asked first whether it is one.
        LinkProbe probe = LinkImport::probe(fetcher, url, credentials, false);
        if (probe.kind == LinkProbe::Kind::Failed) {
            std::cerr << "zentrova-export: " << CommandLineContext::oneLine(probe.error) << "\n";
            return kExitUnreadableInput;
        }
        if (probe.kind == LinkProbe::Kind::Link) {
            // --caldav asks for a server's calendars: one event's address is refused, not read, so that
            // a script is told it named the wrong thing (the window reads it as the link it is).
            std::cerr << "zentrova-export: " << probe.error << "\n";
            return kExitUnreadableInput;
        }
        // A calendar the server puts on another server is not read: the password stays here.
        if (probe.calendars.empty()) {
            std::istringstream lines(LinkImport::noCalendarsText(url, probe.refused));
            for (std::string line; std::getline(lines, line);)
                std::cerr << "zentrova-export: " << line << "\n";
        } else {
            for (const std::string& text : probe.refused) std::cerr << "zentrova-export: " << text << "\n";
        }
        refused = refused || !probe.refused.empty();
        found.insert(found.end(), probe.calendars.begin(), probe.calendars.end());
    }
    return std::nullopt;
}

// --calendars against the servers' calendars when no file is given besides them.
std::optional<int> checkCalendarNames(const ExportOptions& o, const std::vector<CalDavCalendar>& found) {
    if (!o.calendars) return std::nullopt;
    for (const auto& name : *o.calendars) {
        const bool known = std::any_of(found.begin(), found.end(),
                                       [&name](const CalDavCalendar& c) { return c.displayName == name; });
        // A name may also be one of the files' calendars; it is checked with them after the import.
        if (!known && o.inputs.empty()) {
            std::cerr << "zentrova-export: unknown calendar \"" << name << "\". Calendars on the server:";
            for (const CalDavCalendar& c : found) std::cerr << "\n  " << c.displayName;
            std::cerr << "\n";
            return kExitUsage;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> readCredentials(const ExportOptions& o, Credentials& credentials) {
    if (o.user) credentials.user = *o.user;
    if (o.passwordEnv) {
        const char* value = std::getenv(o.passwordEnv->c_str());
        if (!value) {
            std::cerr << "zentrova-export: the environment variable " << *o.passwordEnv << " is not set\n";
            return kExitUsage;
        }
        credentials.password = value;
    } else if (o.passwordStdin) {
        std::getline(std::cin, credentials.password);
        if (!credentials.password.empty() && credentials.password.back() == '\r')
            credentials.password.pop_back();
    }
    return std::nullopt;
}

// The calendar can be read and changed on the way, with or without a password.
void warnOfPlainLinks(const ExportOptions& o) {
    std::vector<std::string> addresses = o.caldav;
    for (const std::string& input : o.inputs)
        if (looksLikeLink(input)) addresses.push_back(input);
    for (const std::string& address : addresses) {
        if (isPlainHttp(address))
            std::cerr << "zentrova-export: warning: " << maskedLink(address)
                      << " is not encrypted (http://): the connection is not private\n";
    }
}

std::optional<int> addCalDavCalendars(const ExportOptions& o, Fetcher& fetcher,
                                      const Credentials& credentials, int64_t now, LinkImport& links,
                                      std::vector<std::string>& discoveredNames, bool& refused) {
    InstantRange range = defaultCalendarRange(now);
    int64_t y;
    int m, d;
    if (o.start && parseDay(*o.start, y, m, d)) range.start = fromLocalCivil({y, m, d, 0, 0, 0, 0});
    if (o.end && parseDay(*o.end, y, m, d)) range.end = fromLocalCivil({y, m, d, 23, 59, 59, 999999});
    std::vector<CalDavCalendar> found;
    if (const auto status = probeServers(o, fetcher, credentials, found, refused)) return status;
    if (const auto status = checkCalendarNames(o, found)) return status;
    for (const CalDavCalendar& calendar : found) {
        if (o.calendars &&
            std::find(o.calendars->begin(), o.calendars->end(), calendar.displayName) == o.calendars->end())
            continue;
        // Listing names needs discovery alone, not every calendar's events.
        if (o.listCalendars) {
            discoveredNames.push_back(calendar.displayName);
            continue;
        }
        links.addCalendar(calendar, range.start, range.end);
    }
    return std::nullopt;
}

}  // namespace zentrova::cli
