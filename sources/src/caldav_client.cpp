/*
 * Talks to a CalDAV server: finds the calendars behind an address and opens one of them as a
 * stream of iCalendar text. Short answers (PROPFIND) are parsed whole into one DavResponse per
 * resource, and discover() follows their hrefs from the typed address to the principal, the
 * calendar home and its calendars. The long answer (REPORT) is pulled through libxml2's reader
 * piece by piece, as the importer asks for bytes. discover() first fixes the origin the password
 * belongs to; each href that it follows or returns must then resolve to that origin. Failures
 * leave as exceptions, chiefly FetchError with a sentence for the user.
 */
#include "zentrova/caldav_client.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "zentrova/date_time.h"
#include "zentrova/link_address.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// Elements are told apart by these namespace URIs, not by their prefixes: a server may write
// D:href, d:href or plain href with a default namespace.
constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";
constexpr const char* kCardDav = "urn:ietf:params:xml:ns:carddav";

// False for null and for text nodes, so callers can pass the result of a lookup, or walk all
// children, without checks of their own.
bool is(const xmlNode* node, const char* ns, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children only and gives the first match. A null node gives null, so lookups can
// be chained through elements that may be absent.
const xmlNode* child(const xmlNode* node, const char* ns, const char* name) {
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}

// The text of the node and everything below it, CDATA included. libxml2 hands over a copy, which
// has to be freed here; a missing node and an empty one both give "".
std::string textOf(const xmlNode* node) {
    if (!node) return {};
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Servers often indent their XML, so hrefs and names can come with line breaks around them. Text
// of blanks alone must leave early: there is no first character to count from.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "HTTP/1.1 200 OK" -> 200
long statusOf(const std::string& line) {
    // 0 stands for "no status": for a line without a space, and for one with no number after it.
    // atol stops by itself at the blank before the reason phrase.
    const size_t space = line.find(' ');
    return space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
}

// A propstat without a status gives 0, which is not in the 2xx range, so its properties are
// skipped.
long statusOf(const xmlNode* propstat) {
    return statusOf(textOf(child(propstat, kDav, "status")));
}

// Adds to what the response already holds: a response may have several successful propstats, and
// each is read into the same object. Properties that are absent leave their fields alone.
void readProps(const xmlNode* prop, DavResponse& response) {
    for (const xmlNode* p = prop->children; p; p = p->next) {
        if (is(p, kDav, "resourcetype")) {
            // These are independent flags, since a resource has several types at once: a calendar
            // is normally listed as a collection and a calendar.
            response.isCollection = child(p, kDav, "collection") != nullptr;
            response.isCalendar = child(p, kCalDav, "calendar") != nullptr;
            response.isAddressBook = child(p, kCardDav, "addressbook") != nullptr;
            response.isInvitationBox = child(p, kCalDav, "schedule-inbox") != nullptr ||
                                       child(p, kCalDav, "schedule-outbox") != nullptr;
        } else if (is(p, kDav, "getcontenttype")) {
            response.contentType = trimmed(textOf(p));
        } else if (is(p, kDav, "displayname")) {
            response.displayName = trimmed(textOf(p));
        } else if (is(p, kDav, "current-user-principal")) {
            // The address sits in an href inside the property. Without one (a server may answer
            // "unauthenticated" instead) the field stays empty, which discover() takes as no
            // principal.
            response.principalHref = trimmed(textOf(child(p, kDav, "href")));
        } else if (is(p, kCalDav, "calendar-home-set")) {
            response.homeHref = trimmed(textOf(child(p, kDav, "href")));
        } else if (is(p, kCalDav, "supported-calendar-component-set")) {
            for (const xmlNode* comp = p->children; comp; comp = comp->next) {
                if (!is(comp, kCalDav, "comp")) continue;
                // xmlGetProp returns a copy that this code must free. A comp without a name is
                // passed over, so components stays empty if none has one, and discover() then
                // takes the calendar to hold events.
                xmlChar* name = xmlGetProp(comp, reinterpret_cast<const xmlChar*>("name"));
                if (name) response.components.emplace_back(reinterpret_cast<const char*>(name));
                xmlFree(name);
            }
        } else if (is(p, kCalDav, "calendar-data")) {
            // Not trimmed like the others: line breaks are part of the iCalendar format.
            response.calendarData = textOf(p);
        }
    }
}

// "https://host:8443" of an address, as written ("scheme://authority").
std::string prefixOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const size_t path = url.find_first_of("/?#", scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

// Whether the reference names its scheme ("https:", "file:", "xyz:").
bool hasScheme(const std::string& href) {
    // A colon counts only if nothing but scheme characters came before it: "a/b:c" is a relative
    // path, because the slash ends the search first.
    if (href.empty() || !std::isalpha(static_cast<unsigned char>(href.front()))) return false;
    for (const char c : href) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// A path without its "." and ".." segments (RFC 3986, 5.2.4).
std::string withoutDotSegments(std::string in) {
    // Moves the path from `in` to `out` one segment at a time. "/a/b/../c": "/a" and "/b" move
    // over, "/../c" becomes "/c" and drops "/b" from `out`, then "/c" follows, giving "/a/c".
    std::string out;
    // With nothing left to drop `out` stays empty, so a path cannot climb above the root: "/../x"
    // gives "/x".
    const auto dropLastSegment = [&out] {
        const size_t slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0) {
            in.replace(0, 4, "/");
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Searching from 1 keeps the leading slash with its segment. At least one character
            // moves each time, so the loop ends.
            const size_t next = in.find('/', 1);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

// Where an address is, for a message: "http://localhost:8081", or "file:" for another scheme.
std::string whereOf(const std::string& address) {
    if (!originOf(address).empty()) {
        std::string where = maskedLink(prefixOf(address));
        const size_t scheme = where.find("://");
        if (const size_t at = where.rfind('@'); at != std::string::npos && at > scheme)
            where.erase(scheme + 3, at - scheme - 2);
        return where;
    }
    // Only the scheme is shown, so a message never repeats the path of a file: address.
    const size_t colon = address.find(':');
    return colon == std::string::npos ? maskedLink(address) : address.substr(0, colon + 1);
}

// The same resource, whatever a trailing slash says.
bool sameAddress(std::string a, std::string b) {
    while (!a.empty() && a.back() == '/') a.pop_back();
    while (!b.empty() && b.back() == '/') b.pop_back();
    // Nothing but trailing slashes is evened out; addresses that differ in letter case or
    // percent-encoding count as different.
    return a == b;
}

// Whether `to` is `from` upgraded from http:// to https:// on the same host.
bool isUpgrade(const std::string& from, const std::string& to) {
    const std::string a = originOf(from), b = originOf(to);
    if (a.rfind("http://", 0) != 0 || b.rfind("https://", 0) != 0) return false;
    const std::string hostA = a.substr(7, a.rfind(':') - 7), hostB = b.substr(8, b.rfind(':') - 8);
    return hostA == hostB;
}

// libxml2's own messages name lines of the user's calendar; they go nowhere.
void quiet(void*, const char*, ...) {}
void quietStructured(void*, xmlErrorPtr) {}

// The calendar-data of a calendar-query's answer, one object after another, read from the answer while it
// arrives: neither the answer nor its tree is ever held whole, only the calendar-data being passed on.
// A response that marks the answer as partial (a status for the collection itself, 507 anywhere) ends the
// read with a FetchError, however much was passed on before: the parse that reads it fails whole.
class CalendarDataSource : public ByteSource {
public:
    // `collection` is the address that was queried, which the hrefs in the answer are resolved
    // against and compared with; `name` is used in messages only and may be empty.
    CalendarDataSource(std::unique_ptr<ByteSource> body, std::string collection, std::string name)
        : _body(std::move(body)), _collection(std::move(collection)), _name(std::move(name)) {
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
        // No network access and no entity expansion; one text may exceed libxml2's default 10 MB.
        _reader = xmlReaderForIO(&CalendarDataSource::pull, nullptr, this, "reply.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        if (!_reader) throw std::bad_alloc();
        // Set on this reader so that the code of an error reaches _fail(), which picks the
        // sentence by it. The silent handlers above only stop libxml2 from printing.
        xmlTextReaderSetStructuredErrorHandler(_reader, &CalendarDataSource::onError, this);
    }
    // The reader holds `this` as the context of both callbacks, so the object has to stay where it
    // was made.
    CalendarDataSource(const CalendarDataSource&) = delete;
    CalendarDataSource& operator=(const CalendarDataSource&) = delete;
    // The reader goes first, while _body, which it pulls from, is still there.
    ~CalendarDataSource() override { xmlFreeTextReader(_reader); }

    // Copies from the current piece and calls _next() for another only while nothing has been
    // copied. So a call may return fewer bytes than asked for, and 0 for a non-zero size means the
    // end. An error found further on is thrown by the next call, after the bytes before it were
    // handed over.
    size_t read(char* data, size_t size) override {
        size_t n = 0;
        while (n < size) {
            if (_pos < _text.size()) {
                const size_t count = std::min(size - n, _text.size() - _pos);
                std::memcpy(data + n, _text.data() + _pos, count);
                _pos += count;
                n += count;
                continue;
            }
            // After the line break comes the piece it was put before. Both can go out in one call:
            // "\r\n" and a piece of 5 bytes fill 7 bytes of a larger buffer.
            if (!_after.empty()) {
                _text = std::exchange(_after, {});
                _pos = 0;
                continue;
            }
            if (n > 0 || !_next()) break;
        }
        return n;
    }

private:
    // Other stands for every element not needed here; it still takes a place in _path, so that
    // depths stay right.
    enum class Name { Other, Multistatus, Response, Href, Status, CalendarData };

    static int pull(void* context, char* buffer, int length) {
        auto* self = static_cast<CalendarDataSource*>(context);
        // Nothing may be thrown through libxml2's frames: the failure is kept and thrown after it.
        try {
            // A return of 0 tells libxml2 that the input has ended, -1 that reading failed.
            return static_cast<int>(self->_body->read(buffer, static_cast<size_t>(length)));
        } catch (...) {
            self->_failure = std::current_exception();
            return -1;
        }
    }
    static void onError(void* context, xmlErrorPtr error) {
        auto* self = static_cast<CalendarDataSource*>(context);
        // The first error is kept, as later ones tend to follow from it. Warnings do not count.
        if (error && error->level >= XML_ERR_ERROR && self->_errorCode == 0) self->_errorCode = error->code;
    }
    static Name nameOf(xmlTextReaderPtr reader) {
        const auto* ns = reinterpret_cast<const char*>(xmlTextReaderConstNamespaceUri(reader));
        const auto* local = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
        // An element in no namespace has a null URI. These strings belong to the reader and are
        // not freed.
        if (!ns || !local) return Name::Other;
        if (std::strcmp(ns, kDav) == 0) {
            if (std::strcmp(local, "multistatus") == 0) return Name::Multistatus;
            if (std::strcmp(local, "response") == 0) return Name::Response;
            if (std::strcmp(local, "href") == 0) return Name::Href;
            if (std::strcmp(local, "status") == 0) return Name::Status;
        } else if (std::strcmp(ns, kCalDav) == 0 && std::strcmp(local, "calendar-data") == 0) {
            return Name::CalendarData;
        }
        return Name::Other;
    }

    // Reads on to the next piece of calendar-data; false at the end of the answer.
    bool _next() {
        // The views point into the reader's current node, which the next xmlTextReaderRead may
        // free, so they are dropped before reading on.
        _text = {};
        _after = {};
        _pos = 0;
        while (true) {
            const int step = xmlTextReaderRead(_reader);
            if (step == 0) {
                if (!_sawRoot) throw FetchError("The server's answer is not a WebDAV multistatus.");
                return false;
            }
            if (step < 0) _fail();
            const int type = xmlTextReaderNodeType(_reader);
            // The root has depth 0, a response 1, its href 2 and the text in that href 3.
            // Calendar-data normally lies at 4, below propstat and prop, with its text at 5.
            const int depth = xmlTextReaderDepth(_reader);
            if (depth < 0) _fail();
            const size_t d = static_cast<size_t>(depth);
            if (type == XML_READER_TYPE_ELEMENT) {
                const Name name = nameOf(_reader);
                if (d == 0) {
                    // Checked at the first element, so a web page sent in place of an answer fails
                    // before anything is passed on.
                    if (name != Name::Multistatus)
                        throw FetchError("The server's answer is not a WebDAV multistatus.");
                    _sawRoot = true;
                }
                // Drops what is left of an earlier sibling and its descendants, so that _path[d]
                // is this element. Empty elements need this, as the reader reports no end for
                // them.
                _path.resize(d);
                _path.push_back(name);
                if (d == 1 && name == Name::Response) {
                    _href.clear();
                    _status.clear();
                    // No end element will follow, so the response is closed here.
                    if (xmlTextReaderIsEmptyElement(_reader)) _endResponse();
                }
            } else if (type == XML_READER_TYPE_END_ELEMENT) {
                // Judged at its end, when both href and status have been read.
                if (d == 1 && d < _path.size() && _path[d] == Name::Response) _endResponse();
                _path.resize(d);
            } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                        type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) &&
                       d >= 1 && d <= _path.size()) {
                // A text lies one level below the element it belongs to.
                const Name parent = _path[d - 1];
                const auto* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(_reader));
                if (!value) continue;
                // Depth 3 admits only the href and status of the response itself. The status of a
                // propstat has its text at depth 4, so a property reported as 404 is not taken for
                // a failed response. Text may come in several pieces, hence the appending.
                if (d == 3 && parent == Name::Href) _href += value;
                if (d == 3 && parent == Name::Status) _status += value;
                if (parent == Name::CalendarData) {
                    const std::string_view piece = value;
                    if (piece.empty()) continue;
                    // One object after another, each on lines of its own.
                    _text = piece;
                    // If one object ends in "END:VCALENDAR" without a line break, the next one's
                    // "BEGIN:VCALENDAR" would join that line and spoil both. The break goes out
                    // first and the piece waits in _after. The first piece of all needs none.
                    if (_needsBreak && piece.front() != '\r' && piece.front() != '\n') {
                        _text = "\r\n";
                        _after = piece;
                    }
                    _needsBreak = piece.back() != '\n';
                    return true;
                }
            }
        }
    }
    void _endResponse() {
        const std::string line = trimmed(_status);
        const long status = statusOf(line);
        // No status is the normal case of a response that carries properties. Any other failure is
        // let pass unless it concerns the collection or is a 507: one item that is gone does not
        // spoil the rest.
        if (status == 0 || status / 100 == 2) return;
        // Servers mostly send a bare path here, which has to become a full address before it can
        // be compared with the collection's.
        const std::string href = resolveHref(_collection, trimmed(_href));
        if (status == 507 || sameAddress(href, _collection)) {
            // "HTTP/1.1 507 Insufficient Storage" is shown as "507 Insufficient Storage".
            const size_t space = line.find(' ');
            throw FetchError("The server returned only part of " +
                             (_name.empty() ? linkName(_collection) : _name) + " (" +
                             (space == std::string::npos ? line : line.substr(space + 1)) +
                             "); nothing of it was imported.");
        }
    }
    [[noreturn]] void _fail() {
        // Comes first: after a failed pull() libxml2 reports an error of its own, which would hide
        // the real cause, such as a broken connection or a cancelled transfer.
        if (_failure) std::rethrow_exception(_failure);
        // What remains is libxml2's limit of 1,000,000,000 bytes for one text (XML_MAX_HUGE_LENGTH), which
        // it reports as memory running out.
        if (_errorCode == XML_ERR_NO_MEMORY)
            throw FetchError(
                "The server's answer is too large to read: one item is over 1 GB, or memory ran out.");
        throw FetchError("The server's answer is not valid XML.");
    }

    std::unique_ptr<ByteSource> _body;
    std::string _collection;
    std::string _name;
    xmlTextReaderPtr _reader = nullptr;
    std::exception_ptr _failure;
    // The first error libxml2 reported; 0 for none.
    int _errorCode = 0;
    bool _sawRoot = false;
    std::vector<Name> _path;  // the names of the elements the reader is in, by depth
    std::string _href;
    std::string _status;
    // The calendar-data being passed on, in the reader's node (valid until it reads on), and what follows a
    // line break put before it.
    std::string_view _text;
    // Both views are empty between pieces; _pos counts the bytes of _text already copied.
    std::string_view _after;
    size_t _pos = 0;
    bool _needsBreak = false;
};

}  // namespace

std::vector<DavResponse> parseDavMultistatus(std::string_view xml) {
    // libxml2 takes the length as an int.
    if (xml.size() > static_cast<size_t>(INT32_MAX)) throw FetchError("The server's answer is too large.");
    // No network access and no entity expansion: the reply comes from a server, not from us. A calendar of
    // many events is one text node far above libxml2's default limit of 10 MB; the reply itself is capped.
    xmlSetGenericErrorFunc(nullptr, quiet);
    xmlSetStructuredErrorFunc(nullptr, quietStructured);
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(),
                                                                        &xmlFreeParserCtxt);
    if (!parser) throw std::bad_alloc();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlCtxtReadMemory(parser.get(), xml.data(), static_cast<int>(xml.size()), "reply.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
        &xmlFreeDoc);
    if (!doc || !parser->wellFormed) {
        // What remains is libxml2's limit of 1,000,000,000 bytes for one text (XML_MAX_HUGE_LENGTH), which
        // it reports as memory running out.
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        // The context may hold no error at all, so null is checked before the code is read.
        if (error && error->code == XML_ERR_NO_MEMORY)
            throw FetchError(
                "The server's answer is too large to read: one item is over 1 GB, or memory ran out.");
        throw FetchError("The server's answer is not valid XML.");
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!is(root, kDav, "multistatus")) throw FetchError("The server's answer is not a WebDAV multistatus.");
    std::vector<DavResponse> responses;
    // The server's order is kept; discover() takes the first response as the one for the address
    // it asked about.
    for (const xmlNode* r = root->children; r; r = r->next) {
        if (!is(r, kDav, "response")) continue;
        DavResponse response;
        response.href = trimmed(textOf(child(r, kDav, "href")));
        // A status directly in the response speaks for the whole resource; "HTTP/1.1 404 Not
        // Found" gives 404 and the text "404 Not Found". Without one, status keeps its default.
        if (const xmlNode* status = child(r, kDav, "status")) {
            const std::string line = trimmed(textOf(status));
            response.status = statusOf(line);
            const size_t space = line.find(' ');
            response.statusText = space == std::string::npos ? line : line.substr(space + 1);
        }
        for (const xmlNode* ps = r->children; ps; ps = ps->next) {
            // Properties the server does not have come back as empty elements in a propstat of
            // their own, usually with 404. Reading those would overwrite good values with empty
            // ones.
            if (!is(ps, kDav, "propstat") || statusOf(ps) / 100 != 2) continue;
            if (const xmlNode* prop = child(ps, kDav, "prop")) readProps(prop, response);
        }
        responses.push_back(std::move(response));
    }
    return responses;
}

std::string resolveHref(const std::string& base, const std::string& href) {
    if (hasScheme(href)) return href;
    const std::string prefix = prefixOf(base);
    if (href.rfind("//", 0) == 0) return base.substr(0, base.find("://") + 1) + href;
    // The base's query and fragment play no part in resolving a path. Without either, the count
    // wraps to a very large number and substr takes all that is left.
    const size_t baseQuery = base.find_first_of("?#", prefix.size());
    const std::string basePath = base.substr(prefix.size(), baseQuery - prefix.size());
    // The same document: the base with its query, but without its fragment.
    if (href.empty() || href.front() == '#') return base.substr(0, base.find('#'));
    if (href.front() == '?') return prefix + basePath + href;
    // Split off first, so that dots and slashes in a query are left as they are.
    const size_t query = href.find_first_of("?#");
    const std::string path = href.substr(0, query);
    const std::string rest = query == std::string::npos ? std::string() : href.substr(query);
    // `path` cannot be empty here: an empty reference and those starting with ? or # have returned
    // above.
    if (path.front() == '/') return prefix + withoutDotSegments(path) + rest;
    const std::string directory = basePath.empty() ? "/" : basePath.substr(0, basePath.rfind('/') + 1);
    return prefix + withoutDotSegments(directory + path) + rest;
}

// The UTC form that a CalDAV time-range takes: 9 March 2024, 07:05:00 gives "20240309T070500Z".
std::string utcStamp(int64_t micros) {
    const CivilDateTime c = civilFromUtcMicros(micros);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", static_cast<int>(c.year), c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

// Depth 0 asks about the resource itself, 1 also about its direct members. `props` is XML put in
// as it is, and must use the prefixes d and c declared around it.
std::vector<DavResponse> CalDavClient::_propfind(const std::string& url, int depth, std::string_view props,
                                                 std::string* answeredBy) {
    FetchRequest request;
    request.url = url;
    request.method = "PROPFIND";
    request.headers = {"Depth: " + std::to_string(depth), "Content-Type: application/xml; charset=utf-8"};
    request.body = std::string(R"(<?xml version="1.0" encoding="utf-8"?>)") +
                   R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop>)" +
                   std::string(props) + "</d:prop></d:propfind>";
    request.credentials = _credentials;
    const FetchResponse response = _fetcher.fetch(request, _maxBytes, _cancel);
    // Only 207 carries a multistatus, so even a plain 200 is refused, with the words for its
    // status.
    if (response.status != 207) throw FetchError(httpStatusText(response.status));
    // The address after redirects, which relative hrefs have to be resolved against.
    if (answeredBy) *answeredBy = response.url.empty() ? url : response.url;
    return parseDavMultistatus(response.body);
}

// The gate between an href and a request with the password: empty for an address of another
// origin, and for every address until discover() has set _origin.
std::string CalDavClient::_onServer(const std::string& base, const std::string& href) const {
    const std::string address = resolveHref(base, href);
    return !_origin.empty() && originOf(address) == _origin ? address : std::string();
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
    // One resource with one property makes a short answer, so 1 MiB is enough. The fetch is
    // outside the try: a failed connection is thrown to the caller and does not count as "no
    // WebDAV".
    const FetchResponse response = _fetcher.fetch(request, uint64_t{1} << 20, _cancel);
    // A refusal of the user matters only when a user was given; a link that carries its own token may
    // refuse PROPFIND and still answer GET.
    if ((response.status == 401 || response.status == 403) && !_credentials.empty())
        throw FetchError(httpStatusText(response.status));
    if (response.status != 207) return false;
    // A 207 alone does not settle it; the body has to be a multistatus as well.
    try {
        parseDavMultistatus(response.body);
        return true;
    } catch (const FetchError&) {
        return false;
    }
}

// Gives the calendar itself if the address is one, otherwise those listed in the user's calendar
// home. The list may be empty, which is no error here; calendars left out for being on another
// server are told in `refused`, if given.
std::vector<CalDavCalendar> CalDavClient::discover(const std::string& url,
                                                   std::vector<std::string>* refused) {
    // All asked for at once: if the first answer already names the calendar home, the request to
    // the principal is saved.
    constexpr std::string_view kFirst =
        "<d:resourcetype/><d:displayname/><d:current-user-principal/><c:calendar-home-set/><d:getcontenttype/"
        ">";
    std::string answered;
    std::vector<DavResponse> self = _propfind(url, 0, kFirst, &answered);
    if (self.empty()) throw FetchError("The server gave no answer for " + maskedLink(url) + ".");
    // The password goes to the server it was typed for; the one redirect that keeps it is http:// to
    // https:// of the same host, which only makes the connection safer.
    _origin = originOf(url);
    if (isUpgrade(url, answered)) _origin = originOf(answered);
    // What the server names is resolved against the address that answered; one that a redirect put on
    // another server gets no request with the password.
    const std::string base = answered;
    if (originOf(base) != _origin)
        throw FetchError(maskedLink(url) + " redirected to another server (" + whereOf(base) +
                         "); the password was not sent there.");
    // A calendar without a display name is called by its address.
    auto nameFor = [](const DavResponse& r, const std::string& address) {
        return r.displayName.empty() ? linkName(address) : r.displayName;
    };
    auto elsewhere = [](const std::string& what, const std::string& address) {
        return FetchError(what + " is on another server (" + whereOf(address) + ") and was not fetched.");
    };
    const DavResponse& me = self.front();
    // The address that answered is returned, not the typed one, so that later requests need no
    // redirect.
    if (me.isCalendar) return {{base, nameFor(me, base)}};
    // Not a place calendars are found from: importing every calendar of the user instead would be a
    // surprise.
    if (me.isAddressBook)
        throw NotACalendarError(maskedLink(url) + " is an address book, not a calendar.", false);
    if (me.isInvitationBox)
        throw NotACalendarError(maskedLink(url) + " is a mailbox of invitations, not a calendar.", false);
    // A server's root may be no collection either; one event is a calendar resource.
    if (!me.isCollection && asciiLower(me.contentType).rfind("text/calendar", 0) == 0)
        throw NotACalendarError(maskedLink(url) + " is one event: import it as a link.", true);
    std::string home;
    // The principal is asked only when the home is not known yet. If it names no home either,
    // `home` stays empty and the address itself is searched.
    if (me.homeHref.empty() && !me.principalHref.empty()) {
        const std::string principal = _onServer(base, me.principalHref);
        if (principal.empty()) throw elsewhere("The user's principal", resolveHref(base, me.principalHref));
        std::vector<DavResponse> found = _propfind(principal, 0, "<c:calendar-home-set/>");
        if (!found.empty() && !found.front().homeHref.empty()) {
            // Resolved against the principal's address, since that is the resource that named it.
            home = _onServer(principal, found.front().homeHref);
            if (home.empty())
                throw elsewhere("The calendar home", resolveHref(principal, found.front().homeHref));
        }
    } else if (!me.homeHref.empty()) {
        home = _onServer(base, me.homeHref);
        if (home.empty()) throw elsewhere("The calendar home", resolveHref(base, me.homeHref));
    }
    // A plain collection (no principal, no home) is searched for calendars itself.
    if (home.empty()) home = base;
    std::vector<CalDavCalendar> calendars;
    // The listing includes the home itself, which drops out with everything else that is not a
    // calendar.
    for (const DavResponse& r :
         _propfind(home, 1, "<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/>")) {
        if (!r.isCalendar) continue;
        // A calendar of tasks or journal entries only has no events to give.
        const bool events = r.components.empty() || std::find(r.components.begin(), r.components.end(),
                                                              "VEVENT") != r.components.end();
        if (!events) continue;
        const std::string address = _onServer(home, r.href);
        if (address.empty()) {
            // Resolved again for the message only, as _onServer() gave back nothing. Unlike a
            // principal or home elsewhere, one such calendar does not end the search: its sentence
            // is noted and the others are still returned.
            const std::string named = resolveHref(home, r.href);
            if (refused)
                refused->push_back(
                    elsewhere("The calendar \u201C" + nameFor(r, named) + "\u201D", named).what());
            continue;
        }
        calendars.push_back({address, nameFor(r, address)});
    }
    return calendars;
}

// Asks for the events that fall within [start, end) and returns their text as one stream. The body
// is wrapped, not collected, so errors in it show up while the caller reads.
std::unique_ptr<ByteSource> CalDavClient::open(const std::string& collectionUrl, int64_t start, int64_t end,
                                               const std::string& name, FetchProgress progress) {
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
    // The progress callback and the cancel flag go with the transfer itself, so they stay in use
    // after this method has returned.
    std::unique_ptr<ByteSource> body = _fetcher.openAnswer(request, _maxBytes, _cancel, std::move(progress));
    return std::make_unique<CalendarDataSource>(std::move(body), collectionUrl, name);
}

}  // namespace zentrova
