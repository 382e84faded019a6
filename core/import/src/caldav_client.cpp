/*
 * Finds the calendars behind a WebDAV address and fetches their events as iCalendar text. Each
 * request is an XML string sent through the client's fetcher with its credentials; a 207 reply is
 * parsed into DavResponse records, from which discover() picks calendar addresses and query()
 * joins calendar data. An address not known to be a calendar goes through discover() first, since
 * query() expects a calendar collection. A wrong status or unreadable XML surfaces as FetchError,
 * while speaksDav() turns such replies into false unless given credentials were refused.
 */
#include "zentrova/caldav_client.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zentrova/date_time.h"
#include "zentrova/link_address.h"

namespace zentrova {

namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";

// Compares the namespace address, not the prefix, because servers choose their own: D:href and a
// plain href under a default DAV: namespace both match. A null node gives false, so callers can
// pass the result of a lookup unchecked.
bool is(const xmlNode* node, const char* ns, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Searches direct children only and returns the first match. A null parent gives null, so lookups
// can be nested.
const xmlNode* child(const xmlNode* node, const char* ns, const char* name) {
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}

std::string textOf(const xmlNode* node) {
    if (!node) return {};
    // libxml2 hands over an allocated copy of the text of the node and all its descendants; it has
    // to be released with xmlFree once copied into the string.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string trimmed(std::string text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Past this check a non-blank character exists, so the search from the end cannot fail.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "HTTP/1.1 200 OK" -> 200
long statusOf(const xmlNode* propstat) {
    const std::string line = textOf(child(propstat, kDav, "status"));
    const size_t space = line.find(' ');
    // atol stops at the blank after the digits. A missing or odd status line gives 0, which the
    // caller's test for 2xx rejects.
    return space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
}

// Runs once for each successful propstat of a response, so values add up across them: components
// are appended, while a repeated single value replaces the earlier one.
void readProps(const xmlNode* prop, DavResponse& response) {
    for (const xmlNode* p = prop->children; p; p = p->next) {
        if (is(p, kDav, "resourcetype")) {
            response.isCollection = child(p, kDav, "collection") != nullptr;
            response.isCalendar = child(p, kCalDav, "calendar") != nullptr;
        } else if (is(p, kDav, "displayname")) {
            response.displayName = trimmed(textOf(p));
        } else if (is(p, kDav, "current-user-principal")) {
            response.principalHref = trimmed(textOf(child(p, kDav, "href")));
        } else if (is(p, kCalDav, "calendar-home-set")) {
            response.homeHref = trimmed(textOf(child(p, kDav, "href")));
        } else if (is(p, kCalDav, "supported-calendar-component-set")) {
            for (const xmlNode* comp = p->children; comp; comp = comp->next) {
                if (!is(comp, kCalDav, "comp")) continue;
                xmlChar* name = xmlGetProp(comp, reinterpret_cast<const xmlChar*>("name"));
                if (name) response.components.emplace_back(reinterpret_cast<const char*>(name));
                xmlFree(name);
            }
        } else if (is(p, kCalDav, "calendar-data")) {
            // Left untrimmed, since line ends are part of iCalendar text.
            response.calendarData = textOf(p);
        }
    }
}

// "https://host:8443" of an address.
std::string originOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    // Starts after the three characters of "://", whose slashes would otherwise pass for the start
    // of the path.
    const size_t path = url.find_first_of("/?#", scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

std::vector<DavResponse> parseDavMultistatus(std::string_view xml) {
    // xmlReadMemory takes the length as an int, so a longer text must be refused before the cast.
    if (xml.size() > static_cast<size_t>(INT32_MAX)) throw FetchError("The server's answer is too large.");
    // No network access and no entity expansion: the reply comes from a server, not from us.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "reply.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!doc) throw FetchError("The server's answer is not valid XML.");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!is(root, kDav, "multistatus")) throw FetchError("The server's answer is not a WebDAV multistatus.");
    std::vector<DavResponse> responses;
    for (const xmlNode* r = root->children; r; r = r->next) {
        if (!is(r, kDav, "response")) continue;
        DavResponse response;
        response.href = trimmed(textOf(child(r, kDav, "href")));
        for (const xmlNode* ps = r->children; ps; ps = ps->next) {
            // A server groups properties by status, and a 404 group lists those it lacks as empty
            // elements. Reading it could overwrite good values, so only groups such as 200 / 100
            // == 2 count.
            if (!is(ps, kDav, "propstat") || statusOf(ps) / 100 != 2) continue;
            if (const xmlNode* prop = child(ps, kDav, "prop")) readProps(prop, response);
        }
        // A response without a successful group is kept too, with just its href filled in.
        responses.push_back(std::move(response));
    }
    return responses;
}

// An href with a scheme stands as it is, one starting with a slash replaces the whole path, and
// any other replaces what follows the last slash: cal/ against /dav/user gives /dav/cal/, but
// against /dav/user/ it gives /dav/user/cal/.
std::string resolveHref(const std::string& base, const std::string& href) {
    if (href.find("://") != std::string::npos) return href;
    if (!href.empty() && href.front() == '/') return originOf(base) + href;
    // The query is cut off first, as a slash inside it would mislead the search for the last one.
    // Without a query, npos keeps the whole base.
    const size_t query = base.find_first_of("?#", originOf(base).size());
    const std::string path = base.substr(0, query);
    return path.substr(0, path.rfind('/') + 1) + href;
}

// Writes the UTC form that a CalDAV time-range takes: 5 March 2024, 07:08:09 becomes
// 20240305T070809Z.
std::string utcStamp(int64_t micros) {
    const CivilDateTime c = civilFromUtcMicros(micros);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", static_cast<int>(c.year), c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

// `props` goes into the body unescaped, so it must be well-formed elements using just the prefixes
// d and c declared here. Depth 0 asks about the address itself, 1 about its direct members as
// well.
std::vector<DavResponse> CalDavClient::_propfind(const std::string& url, int depth, std::string_view props) {
    FetchRequest request;
    request.url = url;
    request.method = "PROPFIND";
    request.headers = {"Depth: " + std::to_string(depth), "Content-Type: application/xml; charset=utf-8"};
    request.body = std::string(R"(<?xml version="1.0" encoding="utf-8"?>)") +
                   R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop>)" +
                   std::string(props) + "</d:prop></d:propfind>";
    request.credentials = _credentials;
    const FetchResponse response = _fetcher.fetch(request, _maxBytes, _cancel);
    if (response.status != 207) throw FetchError(httpStatusText(response.status));
    return parseDavMultistatus(response.body);
}

bool CalDavClient::speaksDav(const std::string& url) {
    FetchRequest request;
    request.url = url;
    request.method = "PROPFIND";
    request.headers = {"Depth: 0", "Content-Type: application/xml; charset=utf-8"};
    request.body =
        R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/>)"
        R"(</d:prop></d:propfind>)";
    request.credentials = _credentials;
    // A probe needs little, so its answer is capped at 1,048,576 bytes instead of _maxBytes.
    // Errors thrown by the fetch itself reach the caller.
    const FetchResponse response = _fetcher.fetch(request, uint64_t{1} << 20, _cancel);
    // A refusal of the user matters only when a user was given; a link that carries its own token may
    // refuse PROPFIND and still answer GET.
    if ((response.status == 401 || response.status == 403) && !_credentials.empty())
        throw FetchError(httpStatusText(response.status));
    if (response.status != 207) return false;
    try {
        parseDavMultistatus(response.body);
        return true;
    } catch (const FetchError&) {
        return false;
    }
}

std::vector<CalDavCalendar> CalDavClient::discover(const std::string& url) {
    constexpr std::string_view kFirst =
        "<d:resourcetype/><d:displayname/><d:current-user-principal/><c:calendar-home-set/>";
    std::vector<DavResponse> self = _propfind(url, 0, kFirst);
    if (self.empty()) throw FetchError("The server gave no answer for " + url + ".");
    auto nameFor = [](const DavResponse& r, const std::string& address) {
        return r.displayName.empty() ? linkName(address) : r.displayName;
    };
    // A calendar's own address ends the search after one request.
    if (self.front().isCalendar) return {{url, nameFor(self.front(), url)}};
    std::string home = self.front().homeHref;
    if (home.empty() && !self.front().principalHref.empty()) {
        const std::string principal = resolveHref(url, self.front().principalHref);
        std::vector<DavResponse> found = _propfind(principal, 0, "<c:calendar-home-set/>");
        if (!found.empty()) home = found.front().homeHref;
        // A relative home belongs to the reply that named it, hence the principal's address as
        // base and not `url`.
        if (!home.empty()) home = resolveHref(principal, home);
    } else if (!home.empty()) {
        home = resolveHref(url, home);
    }
    // A plain collection (no principal, no home) is searched for calendars itself.
    if (home.empty()) home = url;
    std::vector<CalDavCalendar> calendars;
    for (const DavResponse& r :
         _propfind(home, 1, "<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/>")) {
        // A depth 1 reply also describes the home itself and plain folders; they drop out here.
        if (!r.isCalendar) continue;
        // A calendar of tasks or journal entries only has no events to give.
        const bool events = r.components.empty() || std::find(r.components.begin(), r.components.end(),
                                                              "VEVENT") != r.components.end();
        // A server that names no component set is taken to offer events.
        if (!events) continue;
        const std::string address = resolveHref(home, r.href);
        calendars.push_back({address, nameFor(r, address)});
    }
    return calendars;
}

// Returns the matching calendar objects one after another in a single text, empty when nothing
// matches. No expansion is requested, so a recurring event arrives with its rules.
std::string CalDavClient::query(const std::string& collectionUrl, int64_t start, int64_t end) {
    FetchRequest request;
    request.url = collectionUrl;
    request.method = "REPORT";
    request.headers = {"Depth: 1", "Content-Type: application/xml; charset=utf-8"};
    request.body = std::string(R"(<?xml version="1.0" encoding="utf-8"?>)") +
                   R"(<c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
                   R"(<d:prop><c:calendar-data/></d:prop><c:filter><c:comp-filter name="VCALENDAR">)"
                   R"(<c:comp-filter name="VEVENT"><c:time-range start=")" +
                   utcStamp(start) + R"(" end=")" + utcStamp(end) +
                   R"("/></c:comp-filter></c:comp-filter></c:filter></c:calendar-query>)";
    request.credentials = _credentials;
    const FetchResponse response = _fetcher.fetch(request, _maxBytes, _cancel);
    if (response.status != 207) throw FetchError(httpStatusText(response.status));
    std::string text;
    for (const DavResponse& r : parseDavMultistatus(response.body)) {
        // Also guards text.back() below, which needs a non-empty text.
        if (r.calendarData.empty()) continue;
        text += r.calendarData;
        // Keeps one object's END:VCALENDAR and the next one's BEGIN:VCALENDAR on separate lines.
        if (text.back() != '\n') text += "\r\n";
    }
    return text;
}

}  // namespace zentrova
